// The system's socket headers and the conversions to and from its sockaddr
// structures, for the socket layer's own files only.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "platform/ip_address.h"

namespace spr {

// Fills `out` with `endpoint`; returns the size of what it filled.
int ToSockaddr(const Endpoint& endpoint, sockaddr_storage* out);
// False for an address family other than IPv4 and IPv6.
bool FromSockaddr(const sockaddr_storage& sa, Endpoint* out);

}  // namespace spr
