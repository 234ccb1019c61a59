// Numeric IPv4 and IPv6 addresses as the checker network library handles
// them: listen addresses, client networks and checkers' addresses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace spr_lan {

struct IpAddress {
  bool is_v6 = false;
  // Network byte order; an IPv4 address uses the first 4 bytes.
  std::array<uint8_t, 16> bytes{};

  int BitCount() const { return is_v6 ? 128 : 32; }
  bool IsUnspecified() const;  // 0.0.0.0 or ::
  bool operator==(const IpAddress&) const = default;
};

// Parses a numeric address: dotted IPv4 or IPv6 without brackets. Host
// names are not resolved. (OS-backed: ip_address_posix.cpp.)
bool ParseIpAddress(std::string_view text, IpAddress* out);

// The usual text form: 192.168.1.23, fe80::1. (OS-backed.)
std::string FormatIpAddress(const IpAddress& address);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it
// stands for; any other address unchanged.
IpAddress Unmapped(const IpAddress& address);

}  // namespace spr_lan
