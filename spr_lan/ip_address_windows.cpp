// Address text conversion through Winsock's inet_pton / inet_ntop.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "spr_lan/ip_address.h"

namespace spr_lan {

bool ParseIpAddress(std::string_view text, IpAddress* out) {
  const std::string z(text);  // inet_pton wants a NUL-terminated text
  IpAddress parsed;
  // IPv4 goes first, so a dotted quad stays IPv4. When neither family parses, *out keeps its old
  // value.
  if (inet_pton(AF_INET, z.c_str(), parsed.bytes.data()) == 1) {
    parsed.is_v6 = false;
  } else if (inet_pton(AF_INET6, z.c_str(), parsed.bytes.data()) == 1) {
    parsed.is_v6 = true;
  } else {
    return false;
  }
  *out = parsed;
  return true;
}

std::string FormatIpAddress(const IpAddress& address) {
  // INET6_ADDRSTRLEN fits the longest IPv6 text and so any IPv4 one. The zeroed buffer keeps the
  // result terminated even if inet_ntop fails.
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.is_v6 ? AF_INET6 : AF_INET, address.bytes.data(), text,
            sizeof text);
  return text;
}

}  // namespace spr_lan
