/*
 * Reads the service's settings text to fit its registration. A TillDir is resolved against the
 * service folder and normalised, then tested against /tmp and /var/tmp. spr_lan.ini's text goes
 * through IniValue, which yields a key's last value, and HostOf or PortOf then split that value.
 * Each call parses the text afresh and keeps no state.
 */
#include "service/install_options.h"

#include <charconv>
#include <filesystem>
#include <string_view>

namespace spr {
namespace {

// Matches whole path components only: "/tmp/kasa" is under "/tmp", but "/tmpfiles/kasa" is not.
bool IsUnder(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

std::string_view Trimmed(std::string_view text) {
  const char* kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The host part of "HOST:PORT" or "[IPV6]:PORT".
std::string_view HostOf(std::string_view address) {
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    return close == std::string_view::npos ? address.substr(1)
                                           : address.substr(1, close - 1);
  }
  const size_t colon = address.rfind(':');
  return colon == std::string_view::npos ? address : address.substr(0, colon);
}

// The last value of `key` in spr_lan.ini's text; empty when it has none.
std::string_view IniValue(std::string_view ini_text, std::string_view key) {
  // The result points into ini_text, which must outlive it.
  std::string_view rest(ini_text);
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";  // Notepad's
  if (rest.substr(0, kUtf8Bom.size()) == kUtf8Bom)
    rest.remove_prefix(kUtf8Bom.size());
  std::string_view value;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // Trimming drops the CR of CRLF lines. A last line without an LF is read too, because find
    // gives npos and substr takes the rest.
    std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // Each matching line overwrites value, so the last one wins.
    if (Trimmed(line.substr(0, equals)) == key)
      value = Trimmed(line.substr(equals + 1));
  }
  return value;
}

// The port of "HOST:PORT", "[IPV6]:PORT" or ":PORT"; 0 when there is none
// or it is no port number.
uint16_t PortOf(std::string_view address) {
  const size_t colon = address.rfind(':');
  const size_t close = address.rfind(']');
  // A ']' after the last colon means that colon is inside the brackets and no port follows, as in
  // "[fe80::1]".
  if (colon == std::string_view::npos ||
      (close != std::string_view::npos && close > colon))
    return 0;
  const std::string_view digits = address.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Empty digits, trailing text and values over 65535, such as "99999", give 0, as does an
  // explicit port 0.
  if (ec != std::errc() || end != digits.data() + digits.size() || port > 65535)
    return 0;
  return static_cast<uint16_t>(port);
}

}  // namespace

std::string TillDirHiddenByPrivateTmp(const std::string& till_dir,
                                      const std::string& service_dir) {
  if (till_dir.empty() || till_dir == "0") return "";
  namespace fs = std::filesystem;
  fs::path path(till_dir);
  if (path.is_relative()) path = fs::path(service_dir) / path;
  // For example, "../../tmp/kasa" with "/opt/sprawdzarka" normalises to "/tmp/kasa". A trailing
  // slash survives normalising, hence the loop below, which keeps a lone "/".
  std::string normal = path.lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (IsUnder(normal, "/tmp") || IsUnder(normal, "/var/tmp")) return normal;
  return "";
}

bool ListenNamesAddress(const std::string& ini_text) {
  const std::string_view host = HostOf(IniValue(ini_text, "listen"));
  return !host.empty() && host != "0.0.0.0" && host != "::";
}

std::vector<InboundPort> InboundPorts(const std::string& ini_text) {
  std::vector<InboundPort> ports;
  const std::string_view listen = IniValue(ini_text, "listen");
  // An unset listen means the library's default port. A listen set without a valid port opens no
  // TCP port at all.
  const uint16_t tcp = listen.empty() ? kCheckerPort : PortOf(listen);
  if (tcp != 0) ports.push_back({"TCP", tcp});
  const uint16_t udp = PortOf(IniValue(ini_text, "udp_listen"));
  if (udp != 0) ports.push_back({"UDP", udp});
  const uint16_t http = PortOf(IniValue(ini_text, "http_listen"));
  // The HTTP port is skipped when it equals the listen port, so the same TCP port is not listed
  // twice.
  if (http != 0 && http != tcp) ports.push_back({"TCP", http});
  return ports;
}

}  // namespace spr
