// Numeric IPv4 and IPv6 addresses and endpoints (address and port), as the
// checker network, the emulator and the tests write and read them. No host
// names: those go through ResolveHost (platform/socket.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace spr {

struct IpAddress {
  bool is_v6 = false;
  // Network byte order; an IPv4 address uses the first 4 bytes.
  std::array<uint8_t, 16> bytes{};

  int BitCount() const { return is_v6 ? 128 : 32; }
  bool IsUnspecified() const;  // 0.0.0.0 or ::
  bool operator==(const IpAddress&) const = default;

  // 127.0.0.1, ::1, 0.0.0.0 and ::.
  static IpAddress LoopbackV4();
  static IpAddress LoopbackV6();
  static IpAddress AnyV4();
  static IpAddress AnyV6();
};

// Parses a numeric address: dotted IPv4 or IPv6 without brackets.
bool ParseIpAddress(std::string_view text, IpAddress* out);

// The usual text form: 192.168.1.23, fe80::1.
std::string FormatIpAddress(const IpAddress& address);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it
// stands for; any other address unchanged.
IpAddress Unmapped(const IpAddress& address);

// An address and a port.
struct Endpoint {
  IpAddress ip;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// "192.168.1.23:9101", "[fe80::1]:9101".
std::string FormatEndpoint(const Endpoint& endpoint);

// Parses "ADDRESS:PORT", "[IPV6]:PORT", and, when `default_port` is not 0,
// also "ADDRESS", "[IPV6]" or a bare IPv6 address with that port. Ports
// are 0..65535 in decimal. False, with *error, otherwise.
bool ParseEndpoint(std::string_view text, uint16_t default_port, Endpoint* out,
                   std::string* error);

}  // namespace spr
