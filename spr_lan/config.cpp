/*
 * Turns the text of spr_lan.ini and a listen address from the environment into a Config. ParseIni
 * cuts the text into lines, ParseIniLine splits each at its first '=' and records the key's line,
 * and the pair then passes down ApplyKey, ApplyNumberKey and ApplyTerminalKey until one of them
 * owns the key, the last reporting it unknown. Keys that need a partner key are checked by
 * CheckKeysTogether once the whole file is read. LoadConfig fills a local Config and hands it out
 * only when every step succeeded.
 */
#include "spr_lan/config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "spr_lan/text.h"

namespace spr_lan {
namespace {

// Port 0 passes here; ParseListenAddress keeps it as any free port.
bool ParsePort(std::string_view text, uint16_t* port) {
  int value = 0;
  if (!ParseDecimal(text, 0, 65535, &value)) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Splits "[v6]:port" or "v4:port" into host and port texts.
bool SplitHostPort(std::string_view text, std::string_view* host,
                   std::string_view* port) {
  // The bracket form is '[', host, ']', ':' and a port: "[::1]:9200" gives host "::1" and port
  // "9200"; a ']' that ends the text or is not followed by ':' is refused.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() ||
        text[close + 1] != ':')
      return false;
    *host = text.substr(1, close - 1);
    *port = text.substr(close + 2);
    return host->find(':') != std::string_view::npos;  // IPv6 only
  }
  // Without brackets exactly one colon is allowed, so "::1:9101" is refused: an IPv6 host needs
  // its brackets.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos ||
      text.find(':', colon + 1) != std::string_view::npos)
    return false;
  *host = text.substr(0, colon);
  *port = text.substr(colon + 1);
  return true;
}

bool ParseYesNo(std::string_view key, std::string_view value, bool* out,
                std::string* error) {
  if (value == "yes" || value == "no") {
    *out = value == "yes";
    return true;
  }
  *error = std::string(key) + " must be yes or no, not " + Quoted(value);
  return false;
}

// "HOST[:PORT], ..." with numeric hosts, separated by commas and/or blanks.
bool ParseTerminals(std::string_view text, std::vector<Endpoint>* out,
                    std::string* error) {
  std::vector<Endpoint> terminals;
  while (!text.empty()) {
    // Items end at a comma, space or tab; runs of separators leave empty items that are skipped,
    // so "a, b" names two terminals and "," names none and is refused below.
    const size_t end = text.find_first_of(", \t");
    const std::string_view item = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (item.empty()) continue;
    Endpoint terminal;
    std::string why;
    // A missing port becomes kDefaultPort; an explicit port 0 is refused.
    if (!spr::ParseEndpoint(item, kDefaultPort, &terminal, &why) ||
        terminal.port == 0) {
      *error =
          "terminals must be ADDRESS[:PORT], ... (numeric addresses; "
          "IPv6 in brackets with a port), not " +
          Quoted(item);
      return false;
    }
    if (std::find(terminals.begin(), terminals.end(), terminal) !=
        terminals.end()) {
      *error = "terminal " + Quoted(item) + " named twice";
      return false;
    }
    terminals.push_back(terminal);
  }
  if (terminals.empty() || terminals.size() > kMaxTerminals) {
    *error = "terminals must name 1.." + std::to_string(kMaxTerminals) +
             " terminals";
    return false;
  }
  *out = std::move(terminals);
  return true;
}

// The keys of the terminals' protocol and of UDP.
bool ApplyTerminalKey(std::string_view key, std::string_view value,
                      Config* config, std::string* error) {
  if (key == "protocol") {
    if (value == "line" || value == "terminal") {
      config->protocol =
          value == "line" ? Protocol::kLine : Protocol::kTerminal;
      return true;
    }
    *error = "protocol must be line or terminal, not " + Quoted(value);
    return false;
  }
  if (key == "terminals")
    return ParseTerminals(value, &config->terminals, error);
  if (key == "udp_listen") {
    Endpoint at;
    if (spr::ParseEndpoint(value, 0, &at, error)) {
      config->udp_listen = at;
      return true;
    }
    *error =
        "udp_listen must be IPV4:PORT or [IPV6]:PORT, not " + Quoted(value);
    return false;
  }
  if (key == "udp_answer_port") {
    int port = 0;
    // "source" leaves port at 0, which is kAnswerSourcePortOnly; a number must be 1..65535, so a
    // written 0 is refused.
    if (value == "source" || ParseDecimal(value, 1, 65535, &port)) {
      config->udp_answer_port = static_cast<uint16_t>(port);
      return true;
    }
    *error = "udp_answer_port must be 1..65535 or source, not " + Quoted(value);
    return false;
  }
  if (key == "terminal_codepage") {
    if (ParseCodePage(value, &config->terminal_codepage)) return true;
    *error =
        "terminal_codepage must be cp852, cp1250, iso-8859-2, utf-8 or "
        "ascii, not " +
        Quoted(value);
    return false;
  }
  if (key == "terminal_prefixes")
    return ParseYesNo(key, value, &config->terminal_rules.prefixes, error);
  if (key == "terminal_tag")
    return ParseYesNo(key, value, &config->terminal_rules.tag, error);
  if (key == "terminal_answer") {
    config->custom_answer_layout = true;
    // The parser's own error is kept, with the key's name put in front.
    if (config->answer_layout.Parse(value, error)) return true;
    *error = "terminal_answer: " + *error;
    return false;
  }
  *error = "unknown key " + Quoted(key);
  return false;
}

// The whole number keys, each in [min, max].
struct NumberKey {
  const char* key;
  int min;
  int max;
  int Config::*field;
};
// Each entry writes through a pointer to an int member of Config, so a new whole number key takes
// one row here and no new branch; `config->*number.field` below picks that member.
constexpr NumberKey kNumberKeys[] = {
    {"max_connections", 1, kMaxMaxConnections, &Config::max_connections},
    {"network_threads", 1, kMaxNetworkThreads, &Config::network_threads},
    {"line_timeout_ms", 1, kMaxLineTimeoutMs, &Config::line_timeout_ms},
    {"idle_timeout_s", 0, kMaxIdleTimeoutS, &Config::idle_timeout_s},
    {"max_connections_per_address", 1, kMaxMaxConnections,
     &Config::max_connections_per_address},
    {"max_queries_per_second", 0, kMaxMaxQueriesPerSecond,
     &Config::max_queries_per_second},
    {"http_answer_seconds", 1, kMaxHttpAnswerSeconds,
     &Config::http_answer_seconds},
};

// The whole number keys, then the terminals' keys.
bool ApplyNumberKey(std::string_view key, std::string_view value,
                    Config* config, std::string* error) {
  for (const NumberKey& number : kNumberKeys) {
    if (key != number.key) continue;
    if (ParseDecimal(value, number.min, number.max, &(config->*number.field)))
      return true;
    *error = std::string(number.key) + " must be " +
             std::to_string(number.min) + ".." + std::to_string(number.max) +
             ", not " + Quoted(value);
    return false;
  }
  // Any key that is no number key goes on to the terminals' keys, where a key nobody owns becomes
  // "unknown key".
  return ApplyTerminalKey(key, value, config, error);
}

bool ApplyKey(std::string_view key, std::string_view value, Config* config,
              std::string* error) {
  if (key == "listen") return ParseListenAddress(value, &config->listen, error);
  if (key == "allow") return ParseNetworkList(value, &config->allow, error);
  if (key == "http_listen") {
    ListenAddress at;
    // http_listen is optional, so it is parsed into a local and becomes set only on success.
    if (ParseListenAddress(value, &at, error)) {
      config->http_listen = at;
      return true;
    }
    *error =
        "http_listen must be IPV4:PORT or [IPV6]:PORT, not " + Quoted(value);
    return false;
  }
  if (key == "status_allow")
    return ParseNetworkList(value, &config->status_allow, error);
  return ApplyNumberKey(key, value, config, error);
}

// Keys that mean nothing without another: most likely a line forgotten.
// `seen` maps each key to its line.
bool CheckKeysTogether(const std::map<std::string, int>& seen,
                       const Config& config, std::string* error) {
  const auto refuse = [&](const char* key, const char* needs) {
    *error =
        "line " + std::to_string(seen.at(key)) + ": " + key + " needs " + needs;
    return false;
  };
  for (const char* key : {"terminal_prefixes", "terminal_tag",
                          "terminal_answer", "terminal_codepage"}) {
    // Checked against the final protocol, so "terminal_prefixes=yes" then "protocol=line" fails,
    // while the same key with "protocol=terminal" passes in either order.
    if (seen.count(key) != 0 && config.protocol != Protocol::kTerminal)
      return refuse(key, "protocol = terminal");
  }
  if (seen.count("udp_answer_port") != 0 && !config.udp_listen)
    return refuse("udp_answer_port", "udp_listen");
  for (const char* key : {"http_answer_seconds", "status_allow"}) {
    if (seen.count(key) != 0 && !config.http_listen)
      return refuse(key, "http_listen");
  }
  return true;
}

// One line of the ini, without its line end; `seen` holds the keys so far
// and their lines.
bool ParseIniLine(std::string_view line, int line_number,
                  std::map<std::string, int>* seen, Config* config,
                  std::string* error) {
  // Blanks are trimmed first, so an indented '#' or ';' still starts a comment; only whole lines
  // are comments, and a '#' after a value stays part of it.
  line = TrimBlanks(line);
  if (line.empty() || line.front() == '#' || line.front() == ';') return true;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    *error = "expected key=value, not " + Quoted(line);
    return false;
  }
  const std::string_view key = TrimBlanks(line.substr(0, equals));
  // The key is recorded before its value is applied, so a repeated key fails on its second line
  // even when the first value was valid. Keys match exactly: "Listen" is unknown.
  if (!seen->emplace(std::string(key), line_number).second) {
    *error = Quoted(key) + " given twice";
    return false;
  }
  return ApplyKey(key, TrimBlanks(line.substr(equals + 1)), config, error);
}

// A path as the OS takes it: the text is UTF-8 on Windows (ModuleFolder),
// where the file is then opened through the wide-character API, whatever
// the ANSI code page; bytes elsewhere.
std::filesystem::path OsPath(const std::string& path) {
  // Building the path from a u8string makes std::filesystem take the bytes as UTF-8 rather than in
  // the narrow code page.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool ReadIniFile(const std::string& path, std::string* text,
                 std::string* error) {
  std::ifstream in(OsPath(path), std::ios::binary);
  if (!in) {
    *error = "cannot read " + EscapedAscii(path);
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  // The whole file is read before its size is checked, so a file over kMaxIniBytes is read in full
  // and then refused.
  if (in.bad() || text->size() > kMaxIniBytes) {
    *error = EscapedAscii(path) + ": cannot read it or larger than " +
             std::to_string(kMaxIniBytes) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

bool ParseListenAddress(std::string_view text, ListenAddress* out,
                        std::string* error) {
  std::string_view host, port_text;
  ListenAddress address;
  if (!SplitHostPort(text, &host, &port_text) ||
      !ParseIpAddress(host, &address.ip) ||
      !ParsePort(port_text, &address.port)) {
    *error =
        "listen address must be IPV4:PORT or [IPV6]:PORT, not " + Quoted(text);
    return false;
  }
  // A parsed address names one interface; only ListenAddress's default means every interface.
  address.all_interfaces = false;
  *out = address;
  return true;
}

bool ParseIni(std::string_view text, Config* config, std::string* error) {
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  // A leading UTF-8 byte order mark is dropped so it does not become part of the first key.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
    text.remove_prefix(kUtf8Bom.size());
  std::map<std::string, int> seen;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    std::string line_error;
    if (!ParseIniLine(text.substr(0, end), line_number, &seen, config,
                      &line_error)) {
      *error = "line " + std::to_string(line_number) + ": " + line_error;
      return false;
    }
    // A CR LF pair is stepped over as one line end, so no empty line is counted between them.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
      ++end;
    // When the last line has no line end, end equals text.size() and the text is emptied, ending
    // the loop.
    text.remove_prefix(end < text.size() ? end + 1 : end);
  }
  // Run once after all lines, so a key's partner may stand before or after it.
  return CheckKeysTogether(seen, *config, error);
}

bool LoadConfig(const std::string& ini_path, const char* env_listen,
                Config* config, std::string* error) {
  // Everything goes into `loaded`, so a failure at any step leaves *config as it was.
  Config loaded;
  std::error_code ec;
  // A missing file means the defaults; when existence cannot be determined (ec set) the file is
  // read anyway, so ReadIniFile reports the failure.
  if (std::filesystem::exists(OsPath(ini_path), ec) || ec) {
    std::string text;
    if (!ReadIniFile(ini_path, &text, error)) return false;
    std::string ini_error;
    if (!ParseIni(text, &loaded, &ini_error)) {
      *error = EscapedAscii(ini_path) + " " + ini_error;
      return false;
    }
  }
  // An empty variable counts as unset; a set one replaces the ini's listen= while every other ini
  // key stays.
  if (env_listen != nullptr && *env_listen != '\0') {
    std::string env_error;
    if (!ParseListenAddress(env_listen, &loaded.listen, &env_error)) {
      *error = std::string(kListenEnvVar) + ": " + env_error;
      return false;
    }
  }
  *config = std::move(loaded);
  return true;
}

}  // namespace spr_lan
