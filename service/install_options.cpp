#include "service/install_options.h"

#include <filesystem>
#include <string_view>

namespace spr {
namespace {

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

}  // namespace

std::string TillDirHiddenByPrivateTmp(const std::string& till_dir,
                                      const std::string& service_dir) {
  if (till_dir.empty() || till_dir == "0") return "";
  namespace fs = std::filesystem;
  fs::path path(till_dir);
  if (path.is_relative()) path = fs::path(service_dir) / path;
  std::string normal = path.lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (IsUnder(normal, "/tmp") || IsUnder(normal, "/var/tmp")) return normal;
  return "";
}

bool ListenNamesAddress(const std::string& ini_text) {
  std::string_view rest(ini_text);
  std::string_view listen;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (Trimmed(line.substr(0, equals)) == "listen")
      listen = Trimmed(line.substr(equals + 1));
  }
  const std::string_view host = HostOf(listen);
  return !host.empty() && host != "0.0.0.0" && host != "::";
}

}  // namespace spr
