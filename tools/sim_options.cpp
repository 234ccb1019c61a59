#include "tools/sim_options.h"

#include "checkerlib/checker_library.h"

namespace spr_tools {
namespace {

// A decimal number in [min, max], digits only.
bool ParseNumber(std::string_view text, int min, int max, int* out) {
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
  if (host != "0.0.0.0" && host != "::") options->host = std::string(host);
}

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args,
                     const char* listen_env, SimOptions* out,
                     std::string* error) {
  SimOptions options;
  if (listen_env != nullptr) ApplyListenAddress(listen_env, &options);
  bool only_codes = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_codes || arg.empty() || arg[0] != '-' || arg == "-") {
      options.codes.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_codes = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--host" || arg == "--port" || arg == "--timeout") {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (arg == "--host") {
        if (value.empty()) {
          *error = "--host needs a value";
          return false;
        }
        options.host = value;
      } else if (arg == "--port") {
        if (!ParseNumber(value, 1, 65535, &options.port)) {
          *error = "--port must be 1..65535, not '" + value + "'";
          return false;
        }
      } else if (!ParseNumber(value, 1, 3600, &options.timeout_seconds)) {
        *error = "--timeout must be 1..3600 seconds, not '" + value + "'";
        return false;
      }
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  *out = std::move(options);
  return true;
}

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
         "Sends each CODE (or each line of standard input) to the price "
         "checker service\nas a checker does, and prints each answer as the "
         "checker's two lines.\n"
         "  --host H     service address (default 127.0.0.1)\n"
         "  --port P     service port (default 9101)\n"
         "               SPR_LAN_LISTEN=HOST:PORT, when set, gives both "
         "defaults\n"
         "  --timeout S  seconds to wait for each answer (default 5)\n"
         "  --raw        print each answer's bytes unchanged (CP852), one "
         "line each\n";
}

}  // namespace spr_tools
