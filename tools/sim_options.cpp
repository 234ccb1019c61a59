/*
 * Parses checker-sim's command line into SimOptions, and holds its usage, version and
 * code-checking texts. ParseSimOptions seeds host and port from the SPR_LAN_LISTEN value, then
 * walks the arguments. Bare words and everything after "--" become codes, flags are set at once,
 * and options with a value go through ApplyValue. Finish then runs the checks that need the whole
 * line: --discover's limits, the switch to terminal mode, and the --udp/--wait-for-server and
 * --prefix/--no-prefix conflicts. On any error it returns false with a message and leaves *out
 * unchanged.
 */
#include "tools/sim_options.h"

#include "checkerlib/checker_library.h"

namespace spr_tools {
namespace {

// A decimal number in [min, max], digits only.
bool ParseNumber(std::string_view text, int min, int max, int* out) {
  // The limit of nine digits keeps the running value within an int of 32 bits until the range
  // check.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

// Takes host and port from an SPR_LAN_LISTEN value.
void ApplyListenAddress(std::string_view text, SimOptions* options) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find("]:");
    // A malformed value is ignored without an error, and the defaults stay.
    if (close == std::string_view::npos) return;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int number = 0;
  if (host.empty() || !ParseNumber(port, 1, 65535, &number)) return;
  options->port = number;
  // A wildcard listen address gives only the port, and the host keeps its default.
  if (host != "0.0.0.0" && host != "::") options->host = std::string(host);
}

// Options that make the emulator a terminal.
bool IsTerminalOption(const std::string& arg) {
  // Any of these switches the emulator to terminal mode in Finish; several of them also take a
  // value.
  for (const char* name :
       {"--terminal", "--udp", "--no-prefix", "--wait-for-server",
        "--answer-port", "--prefix", "--tag", "--source", "--discoverable",
        "--screen", "--codepage"})
    if (arg == name) return true;
  return false;
}

// Each of these takes the next argument as its value, even when that argument starts with '-'.
bool TakesValue(const std::string& arg) {
  for (const char* name :
       {"--host", "--port", "--timeout", "--wait-for-server", "--answer-port",
        "--prefix", "--tag", "--source", "--discoverable", "--discovery-port",
        "--screen", "--codepage"})
    if (arg == name) return true;
  return false;
}

bool ParsePort(const std::string& name, const std::string& value, int* out,
               std::string* error) {
  if (ParseNumber(value, 1, 65535, out)) return true;
  *error = name + " must be 1..65535, not '" + value + "'";
  return false;
}

// Applies one option with its value.
bool ApplyValue(const std::string& name, const std::string& value,
                SimOptions* options, std::string* error) {
  if (name == "--port") return ParsePort(name, value, &options->port, error);
  if (name == "--wait-for-server") {
    // The transport is set before the port is checked; a bad port fails the whole parse anyway.
    options->transport = Transport::kTcpServer;
    return ParsePort(name, value, &options->server_port, error);
  }
  if (name == "--answer-port")
    return ParsePort(name, value, &options->answer_port, error);
  if (name == "--discovery-port")
    return ParsePort(name, value, &options->discovery_port, error);
  if (name == "--timeout") {
    if (ParseNumber(value, 1, 3600, &options->timeout_seconds)) return true;
    *error = "--timeout must be 1..3600 seconds, not '" + value + "'";
    return false;
  }
  if (name == "--tag") {
    options->form.tag = value;
    return true;
  }
  if (name == "--screen") {
    if (ParseScreenModel(value, &options->screen)) return true;
    *error = "--screen must be 128x64, 240x128 or 320x240, not '" + value + "'";
    return false;
  }
  if (name == "--codepage") {
    if (ParseTerminalCodePage(value, &options->code_page)) return true;
    *error =
        "--codepage must be cp852, cp1250, iso-8859-2, utf-8 or ascii, not '" +
        value + "'";
    return false;
  }
  // The options left (--host, --prefix, --source, --discoverable) need a non-empty value, and a
  // prefix must also pass CodeProblem.
  if (value.empty() || (name == "--prefix" && !CodeProblem(value).empty())) {
    *error = name + " needs a value" +
             (value.empty() ? "" : " of printable ASCII bytes");
    return false;
  }
  if (name == "--host") options->host = value;
  if (name == "--prefix") options->form.prefix = value;
  if (name == "--source") options->source = value;
  if (name == "--discoverable") options->discoverable = value;
  return true;
}

// The checks that need the whole command line.
bool Finish(const std::string& terminal_option, bool udp, bool timeout_given,
            SimOptions* options, std::string* error) {
  // Discovery takes no terminal options, and its one optional positional argument becomes the
  // address to ask.
  if (options->mode == SimMode::kDiscover) {
    if (!terminal_option.empty()) {
      *error = terminal_option + " is a terminal's option, not --discover's";
      return false;
    }
    if (options->codes.size() > 1) {
      *error = "--discover takes one ADDRESS at most";
      return false;
    }
    if (!options->codes.empty()) options->discover_address = options->codes[0];
    options->codes.clear();
    // The discovery default replaces the general timeout only when --timeout was not given.
    if (!timeout_given) options->timeout_seconds = kDefaultDiscoverSeconds;
    return true;
  }
  // Discovery has already returned above, so a terminal option can never override it.
  if (!terminal_option.empty()) options->mode = SimMode::kTerminal;
  if (udp && options->transport == Transport::kTcpServer) {
    *error =
        "--udp and --wait-for-server are two ways to reach the server; "
        "choose one";
    return false;
  }
  // This is the one place where --udp meets a transport already set by --wait-for-server, hence
  // the conflict check first.
  if (udp) options->transport = Transport::kUdp;
  if (!options->form.with_prefix && !options->form.prefix.empty()) {
    *error = "--prefix and --no-prefix contradict each other";
    return false;
  }
  return true;
}

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args,
                     const char* listen_env, SimOptions* out,
                     std::string* error) {
  SimOptions options;
  if (listen_env != nullptr) ApplyListenAddress(listen_env, &options);
  bool only_codes = false;
  bool udp = false;
  bool timeout_given = false;
  std::string terminal_option;  // the first one given
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are taken as codes, and after "--" every argument is.
    if (only_codes || arg.empty() || arg[0] != '-' || arg == "-") {
      options.codes.push_back(arg);
      continue;
    }
    // Only the first terminal option is kept, for the error message when --discover is also given.
    if (IsTerminalOption(arg) && terminal_option.empty()) terminal_option = arg;
    if (arg == "--") {
      only_codes = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--discover") {
      options.mode = SimMode::kDiscover;
    } else if (arg == "--udp") {
      udp = true;
    } else if (arg == "--no-prefix") {
      options.form.with_prefix = false;
    } else if (arg == "--terminal") {
    } else if (TakesValue(arg)) {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      timeout_given = timeout_given || arg == "--timeout";
      // The pre-increment consumes the value, so the loop skips over it.
      if (!ApplyValue(arg, args[++i], &options, error)) return false;
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (!Finish(terminal_option, udp, timeout_given, &options, error))
    return false;
  *out = std::move(options);
  return true;
}

// Returns an empty string for an acceptable code, otherwise a phrase that describes the problem;
// the length is checked before the bytes.
std::string CodeProblem(std::string_view code) {
  if (code.empty()) return "an empty code";
  if (code.size() > static_cast<size_t>(kMaxCodeBytes))
    return "longer than " + std::to_string(kMaxCodeBytes) + " bytes";
  for (const char ch : code) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte > 0x7E)
      return "holds a byte that is not printable ASCII";
  }
  return "";
}

std::string UsageText() {
  return "usage: checker-sim [--host H] [--port P] [--timeout S] [--raw] "
         "[CODE...]\n"
         "       checker-sim --terminal [--udp | --wait-for-server PORT] "
         "[options] [CODE...]\n"
         "       checker-sim --discover [ADDRESS] [--timeout S]\n"
         "       checker-sim --help | --version\n"
         "Sends each CODE (or each line of standard input) to the price "
         "checker service\nas a checker does, and prints each answer as the "
         "checker's display shows it.\n"
         "  --host H     service address (default 127.0.0.1)\n"
         "  --port P     service port (default 9101)\n"
         "               SPR_LAN_LISTEN=HOST:PORT, when set, gives both "
         "defaults\n"
         "  --timeout S  seconds to wait for each answer (default 5)\n"
         "  --raw        print each answer's bytes unchanged (CP852), one "
         "line each\n"
         "As a terminal of the escape-code protocol (--terminal; each option "
         "below\nimplies it), it sends each code with its symbology prefix "
         "and LF, draws the\nanswer on its screen and prints the "
         "screen's lines:\n"
         "  --screen WxH           the screen: 128x64 (older terminals), "
         "240x128 (the\n"
         "                         default) or 320x240\n"
         "  --codepage C           the terminal's code page: cp852 (the "
         "default), cp1250,\n"
         "                         iso-8859-2, utf-8 or ascii\n"
         "  --wait-for-server PORT  listen on PORT and wait for the service "
         "to connect\n"
         "                         (the terminal's TCP server mode)\n"
         "  --udp                  send datagrams to --host/--port, wait for "
         "the answer\n"
         "                         on --answer-port and on the port it sends "
         "from\n"
         "  --answer-port P        the terminal's UDP port (default 9000)\n"
         "  --prefix P             send P before every code (default: F for "
         "13 digits,\n"
         "                         FF for 8, A for 12, # otherwise)\n"
         "  --no-prefix            send the bare codes\n"
         "  --tag T                send T before the prefix, such as "
         "EI0123456RW:\n"
         "  --source A             the terminal's own address: sends from it, "
         "listens on it\n"
         "  --discoverable A       answer discovery requests on address A, "
         "UDP port 19200;\n"
         "                         until stopped (with no CODE, only that)\n"
         "Finding terminals:\n"
         "  --discover [ADDRESS]   ask the terminals on the network (the "
         "group\n"
         "                         239.255.255.250, or ADDRESS: one terminal "
         "or a\n"
         "                         broadcast address), wait S seconds "
         "(default 3), print\n"
         "                         each that answered and the spr_lan.ini "
         "line for them\n"
         "  --discovery-port P     discovery's UDP port (default 19200)\n";
}

std::string ProgramVersion() {
  // The build gives the version as a string or as bare text.
#define SPR_TOOLS_TEXT(x) #x
#define SPR_TOOLS_EXPAND(x) SPR_TOOLS_TEXT(x)
  std::string_view version = SPR_TOOLS_EXPAND(SPRAWDZARKA_VERSION);
  // Strips the quotes a quoted build value keeps, taking the last character for the closing quote.
  if (version.size() >= 2 && version.front() == '"') {
    version.remove_prefix(1);
    version.remove_suffix(1);
  }
  return std::string(version);
}

// The program's name, its version and a newline, for --version.
std::string VersionText() { return "checker-sim " + ProgramVersion() + "\n"; }

}  // namespace spr_tools
