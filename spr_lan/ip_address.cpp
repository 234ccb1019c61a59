/*
 * Checks, converts and formats numeric IPv4 and IPv6 addresses held as a byte array with an is_v6
 * flag. An IPv4 address uses only the first four bytes. ParseIpAddress and FormatIpAddress go
 * through the socket API's text conversion, and Unmapped turns an IPv4-mapped IPv6 address back
 * into a plain IPv4 one.
 */
#include "spr_lan/ip_address.h"

#include <algorithm>
#include <string>

#include "spr_lan/os_sockets.h"

namespace spr_lan {

bool IpAddress::IsUnspecified() const {
  // Only the bytes the family uses count, so leftover bytes past the fourth never make an IPv4
  // address look specified.
  const int size = is_v6 ? 16 : 4;
  return std::all_of(bytes.begin(), bytes.begin() + size,
                     [](uint8_t b) { return b == 0; });
}

IpAddress Unmapped(const IpAddress& address) {
  static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                0, 0, 0, 0, 0xFF, 0xFF};
  if (!address.is_v6 ||
      !std::equal(kMappedPrefix, kMappedPrefix + 12, address.bytes.begin()))
    return address;
  IpAddress v4;
  std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
  return v4;
}

// Address texts through inet_pton / inet_ntop, which both systems have.
bool ParseIpAddress(std::string_view text, IpAddress* out) {
  const std::string z(text);  // inet_pton wants a NUL-terminated text
  IpAddress parsed;
  // IPv4 is tried first, so a dotted quad is never taken as IPv6. When both fail, *out is left
  // untouched.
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
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.is_v6 ? AF_INET6 : AF_INET, address.bytes.data(), text,
            sizeof text);
  return text;
}

}  // namespace spr_lan
