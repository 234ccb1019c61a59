// Conversions between our addresses and the sockets API's sockaddr
// structures, the same on every system.
#pragma once

#include <cstdint>

#include "spr_lan/ip_address.h"
#include "spr_lan/os_sockets.h"

namespace spr_lan {

// Fills `out` with `ip` and `port`; returns the size of what it filled.
int ToSockaddr(const IpAddress& ip, uint16_t port, sockaddr_storage* out);
// False for an address family other than IPv4 and IPv6.
bool FromSockaddr(const sockaddr_storage& sa, IpAddress* ip, uint16_t* port);

}  // namespace spr_lan
