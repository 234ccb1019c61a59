/*
 * Converts between IpAddress and sockaddr_in or sockaddr_in6 by copying the raw address bytes and
 * swapping the port to and from network byte order; is_v6 picks the family going out, ss_family
 * coming back.
 */
#include "spr_lan/sockaddr.h"

#include <cstring>

namespace spr_lan {

int ToSockaddr(const IpAddress& ip, uint16_t port, sockaddr_storage* out) {
  // Zeroing first leaves sin_zero, sin6_flowinfo and sin6_scope_id at 0, so no stack garbage
  // reaches bind.
  std::memset(out, 0, sizeof *out);
  if (ip.is_v6) {
    sockaddr_in6* sa = reinterpret_cast<sockaddr_in6*>(out);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(port);
    std::memcpy(&sa->sin6_addr, ip.bytes.data(), 16);
    return static_cast<int>(sizeof *sa);
  }
  sockaddr_in* sa = reinterpret_cast<sockaddr_in*>(out);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  std::memcpy(&sa->sin_addr, ip.bytes.data(), 4);
  return static_cast<int>(sizeof *sa);
}

bool FromSockaddr(const sockaddr_storage& sa, IpAddress* ip, uint16_t* port) {
  if (sa.ss_family == AF_INET6) {
    const sockaddr_in6& v6 = reinterpret_cast<const sockaddr_in6&>(sa);
    ip->is_v6 = true;
    std::memcpy(ip->bytes.data(), &v6.sin6_addr, 16);
    *port = ntohs(v6.sin6_port);
    return true;
  }
  if (sa.ss_family == AF_INET) {
    const sockaddr_in& v4 = reinterpret_cast<const sockaddr_in&>(sa);
    ip->is_v6 = false;
    std::memcpy(ip->bytes.data(), &v4.sin_addr, 4);
    *port = ntohs(v4.sin_port);
    return true;
  }
  // Any other family, such as AF_UNIX, leaves *ip and *port untouched.
  return false;
}

}  // namespace spr_lan
