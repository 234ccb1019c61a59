// The system's socket headers and the conversions to and from its sockaddr
// structures, for the socket layer's own files only.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

#include "platform/ip_address.h"
#include "platform/socket.h"

namespace spr {

#if defined(_WIN32)
using OsSocket = SOCKET;
using SockLen = int;
#else
using OsSocket = int;
using SockLen = socklen_t;
#endif

inline OsSocket Os(SocketHandle socket) {
  return static_cast<OsSocket>(socket);
}

// setsockopt with a value of any type.
template <typename T>
bool SetOption(SocketHandle socket, int level, int name, const T& value) {
  return setsockopt(Os(socket), level, name,
                    reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// Starts the system's sockets where they need it (Winsock), once.
bool StartSockets(std::string* error);
// The text of getaddrinfo's result `code`.
std::string ResolveErrorText(int code);

// Whether one of the machine's interfaces has `ip` (not mapped, not a
// loopback address); true when the system cannot tell.
bool IsInterfaceAddress(const IpAddress& ip);

// Fills `out` with `endpoint`; returns the size of what it filled.
int ToSockaddr(const Endpoint& endpoint, sockaddr_storage* out);
// False for an address family other than IPv4 and IPv6.
bool FromSockaddr(const sockaddr_storage& sa, Endpoint* out);

}  // namespace spr
