/*
 * Converts between IP addresses held as IpAddress, their text forms, ADDRESS:PORT endpoint texts
 * and the socket library's sockaddr structures. IpAddress keeps 16 bytes, and is_v6 says whether
 * all 16 or only the first 4 are meaningful. ParseEndpoint splits the text with SplitEndpoint,
 * then reads the host with ParseIpAddress and the port with ParsePort, and it writes *out only
 * when every part is valid. ToSockaddr and FromSockaddr carry endpoints to and from system calls,
 * with ports in network byte order.
 */
#include "platform/ip_address.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/socket_os.h"

namespace spr {

bool IpAddress::IsUnspecified() const {
  // Only the bytes the family uses are checked, so bytes past the fourth do not affect an IPv4
  // address.
  const int size = is_v6 ? 16 : 4;
  return std::all_of(bytes.begin(), bytes.begin() + size,
                     [](uint8_t b) { return b == 0; });
}

IpAddress IpAddress::LoopbackV4() {
  IpAddress ip;
  ip.bytes[0] = 127;
  ip.bytes[3] = 1;
  return ip;
}

IpAddress IpAddress::LoopbackV6() {
  IpAddress ip;
  ip.is_v6 = true;
  ip.bytes[15] = 1;
  return ip;
}

IpAddress IpAddress::AnyV4() { return IpAddress{}; }

IpAddress IpAddress::AnyV6() {
  IpAddress ip;
  ip.is_v6 = true;
  return ip;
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

std::string FormatEndpoint(const Endpoint& endpoint) {
  const std::string host = FormatIpAddress(endpoint.ip);
  return (endpoint.ip.is_v6 ? "[" + host + "]" : host) + ":" +
         std::to_string(endpoint.port);
}

namespace {

bool ParsePort(std::string_view text, uint16_t* port) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign or blanks; "80x" leaves stop short of end, and "65536" is out of
  // range.
  if (text.empty() || failure != std::errc() || stop != end || value > 65535)
    return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Splits TEXT into its host and port parts; `port` stays empty when the
// text has none.
bool SplitEndpoint(std::string_view text, std::string_view* host,
                   std::string_view* port, bool* bracketed) {
  *bracketed = !text.empty() && text.front() == '[';
  // "[::1]:80" gives host "::1" and port "80", and "[::1]" gives no port; "[::1]:" and "[::1]x"
  // fail.
  if (*bracketed) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    *host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) {
      *port = {};
      return true;
    }
    if (rest.front() != ':') return false;
    *port = rest.substr(1);
    return !port->empty();
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos ||
      text.find(':', colon + 1) != std::string_view::npos) {
    *host = text;  // no port, or a bare IPv6 address
    *port = {};
    return true;
  }
  *host = text.substr(0, colon);
  *port = text.substr(colon + 1);
  return !port->empty();
}

}  // namespace

bool ParseEndpoint(std::string_view text, uint16_t default_port, Endpoint* out,
                   std::string* error) {
  // Appended, not added up: g++ 12 warns falsely (-Wrestrict) at -O3 about
  // a literal + a temporary string.
  std::string quoted(1, '\'');
  quoted.append(text) += '\'';
  std::string_view host, port;
  bool bracketed = false;
  if (!SplitEndpoint(text, &host, &port, &bracketed)) {
    *error = quoted + " is not ADDRESS:PORT";
    return false;
  }
  Endpoint parsed;
  if (!ParseIpAddress(host, &parsed.ip) || (bracketed && !parsed.ip.is_v6)) {
    *error = quoted + ": '" + std::string(host) +
             "' is not a numeric IPv4 address or an IPv6 address";
    return false;
  }
  if (port.empty()) {
    // A default port of 0 means the text must carry its own port; a bare "::1" with a default port
    // gets that port.
    if (default_port == 0) {
      *error = quoted + " has no port (ADDRESS:PORT, [IPV6]:PORT)";
      return false;
    }
    parsed.port = default_port;
  } else if (!ParsePort(port, &parsed.port)) {
    *error = quoted + ": the port is not a number from 0 to 65535";
    return false;
  } else if (!bracketed && parsed.ip.is_v6) {
    *error = quoted + ": write an IPv6 address in brackets, [ADDRESS]:PORT";
    return false;
  }
  *out = parsed;
  return true;
}

int ToSockaddr(const Endpoint& endpoint, sockaddr_storage* out) {
  // Zeroing first leaves the unset fields such as the IPv6 flow info and scope id at 0; the
  // returned length is that of the family's own struct.
  std::memset(out, 0, sizeof *out);
  if (endpoint.ip.is_v6) {
    sockaddr_in6* sa = reinterpret_cast<sockaddr_in6*>(out);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(endpoint.port);
    std::memcpy(&sa->sin6_addr, endpoint.ip.bytes.data(), 16);
    return static_cast<int>(sizeof *sa);
  }
  sockaddr_in* sa = reinterpret_cast<sockaddr_in*>(out);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(endpoint.port);
  std::memcpy(&sa->sin_addr, endpoint.ip.bytes.data(), 4);
  return static_cast<int>(sizeof *sa);
}

bool FromSockaddr(const sockaddr_storage& sa, Endpoint* out) {
  Endpoint parsed;
  if (sa.ss_family == AF_INET6) {
    const sockaddr_in6& v6 = reinterpret_cast<const sockaddr_in6&>(sa);
    parsed.ip.is_v6 = true;
    std::memcpy(parsed.ip.bytes.data(), &v6.sin6_addr, 16);
    parsed.port = ntohs(v6.sin6_port);
  } else if (sa.ss_family == AF_INET) {
    const sockaddr_in& v4 = reinterpret_cast<const sockaddr_in&>(sa);
    // Only the first four bytes are filled for IPv4; the rest keep their default values.
    std::memcpy(parsed.ip.bytes.data(), &v4.sin_addr, 4);
    parsed.port = ntohs(v4.sin_port);
  } else {
    return false;
  }
  *out = parsed;
  return true;
}

bool EndpointOfSockaddr(const void* sockaddr, Endpoint* out) {
  // Only as many bytes as the family says are read.
  const auto* any = static_cast<const struct sockaddr*>(sockaddr);
  sockaddr_storage sa{};
  // Unknown families give false and leave *out alone.
  if (any->sa_family == AF_INET6)
    std::memcpy(&sa, sockaddr, sizeof(sockaddr_in6));
  else if (any->sa_family == AF_INET)
    std::memcpy(&sa, sockaddr, sizeof(sockaddr_in));
  else
    return false;
  return FromSockaddr(sa, out);
}

}  // namespace spr
