// The socket layer's parts that are built on its own calls, the same on
// every system.
#include "platform/socket.h"

#include <cstring>

#include "platform/socket_os.h"

namespace spr {

// Close releases whatever this socket owned before it takes the other's handle, and the self check
// keeps a self-move from closing the very handle it would take.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

SocketHandle Socket::Release() {
  const SocketHandle handle = handle_;
  handle_ = kNoSocket;
  return handle;
}

// Release empties handle_ before CloseSocket runs, so a second Close, or the destructor, does
// nothing.
void Socket::Close() {
  if (handle_ != kNoSocket) CloseSocket(Release());
}

OpenStatus ListenTcpEverywhere(uint16_t port, Socket* out, std::string* error) {
  const OpenStatus status = ListenTcp({IpAddress::AnyV6(), port}, out, error);
  if (status != OpenStatus::kFailed) return status;
  // A machine without IPv6 cannot make the socket at all.
  return ListenTcp({IpAddress::AnyV4(), port}, out, error);
}

// A connection still in progress is waited for until it is writable, and then FinishConnect tells
// success from failure. *out is set only on success; otherwise the local socket closes the
// half-open connection when it goes out of scope.
bool ConnectTcp(const Endpoint& to, const SocketOptions& options,
                int timeout_ms, Socket* out, std::string* error) {
  Socket socket;
  switch (StartConnect(to, options, &socket, error)) {
    case ConnectStatus::kConnected:
      *out = std::move(socket);
      return true;
    case ConnectStatus::kFailed:
      return false;
    case ConnectStatus::kInProgress:
      break;
  }
  std::vector<PollItem> items = {{socket.handle(), kPollWrite, 0}};
  const WaitStatus status = Poll(&items, nullptr, timeout_ms);
  if (status == WaitStatus::kTimeout) {
    *error = FormatEndpoint(to) + ": no answer within " +
             std::to_string(timeout_ms) + " ms";
    return false;
  }
  if (status != WaitStatus::kReady) {
    *error = FormatEndpoint(to) + ": " + LastSocketError();
    return false;
  }
  std::string why;
  if (!FinishConnect(socket.handle(), &why)) {
    *error = FormatEndpoint(to) + ": " + why;
    return false;
  }
  *out = std::move(socket);
  return true;
}

// The first Receive spares a poll when data is already there. After a ready wait, the second
// Receive answers as Receive does, which may again be kWouldBlock.
int64_t ReceiveWithin(SocketHandle socket, char* buffer, size_t size,
                      int timeout_ms) {
  const int64_t got = Receive(socket, buffer, size);
  if (got != kWouldBlock) return got;
  const WaitStatus status = WaitReadable(socket, nullptr, timeout_ms);
  if (status == WaitStatus::kTimeout) return kWouldBlock;
  if (status != WaitStatus::kReady) return kSocketFailed;
  return Receive(socket, buffer, size);
}

bool SendAll(SocketHandle socket, const char* data, size_t size,
             int timeout_ms) {
  size_t done = 0;
  // A zero size sends nothing and returns true. SendSome returning 0 means that nothing fit, and
  // the poll then waits for room; a timeout or failure ends with false.
  while (done < size) {
    const int64_t sent = SendSome(socket, data + done, size - done);
    if (sent < 0) return false;
    done += static_cast<size_t>(sent);
    // No wait after the last bytes went out.
    if (done == size) break;
    std::vector<PollItem> items = {{socket, kPollWrite, 0}};
    if (Poll(&items, nullptr, timeout_ms) != WaitStatus::kReady) return false;
  }
  return true;
}

WaitStatus WaitReadable(SocketHandle socket, const Waker* waker,
                        int timeout_ms) {
  std::vector<PollItem> items = {{socket, kPollRead, 0}};
  return Poll(&items, waker, timeout_ms);
}

bool SetBroadcast(SocketHandle socket, bool on, std::string* error) {
  if (SetOption(socket, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0)) return true;
  *error = "cannot allow broadcasts: " + LastSocketError();
  return false;
}

bool SetMulticastInterface(SocketHandle socket, const IpAddress& interface,
                           std::string* error) {
  in_addr address;
  // Only the first four bytes, the IPv4 form, are copied.
  std::memcpy(&address, interface.bytes.data(), 4);
  if (SetOption(socket, IPPROTO_IP, IP_MULTICAST_IF, address)) return true;
  *error = "cannot send multicast from " + FormatIpAddress(interface) + ": " +
           LastSocketError();
  return false;
}

bool SetMulticastLoopback(SocketHandle socket, bool on, std::string* error) {
  // An int: Windows wants one, Linux takes one.
  if (SetOption(socket, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0)) return true;
  *error = "cannot set the multicast loopback: " + LastSocketError();
  return false;
}

bool JoinMulticastGroup(SocketHandle socket, const IpAddress& group,
                        const IpAddress& interface, std::string* error) {
  ip_mreq request{};
  std::memcpy(&request.imr_multiaddr, group.bytes.data(), 4);
  std::memcpy(&request.imr_interface, interface.bytes.data(), 4);
  if (SetOption(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, request)) return true;
  *error = "cannot join " + FormatIpAddress(group) + ": " + LastSocketError();
  return false;
}

namespace {

// getsockname or getpeername as an endpoint.
template <typename GetName>
bool NameOf(SocketHandle socket, GetName get_name, Endpoint* out) {
  // The storage fits either family; FromSockaddr turns down any other.
  sockaddr_storage sa{};
  SockLen size = sizeof sa;
  return get_name(Os(socket), reinterpret_cast<sockaddr*>(&sa), &size) == 0 &&
         FromSockaddr(sa, out);
}

}  // namespace

bool LocalEndpoint(SocketHandle socket, Endpoint* out) {
  return NameOf(socket, getsockname, out);
}

bool PeerEndpoint(SocketHandle socket, Endpoint* out) {
  return NameOf(socket, getpeername, out);
}

bool IsMachineAddress(const IpAddress& ip) {
  const IpAddress plain = Unmapped(ip);
  if (plain.IsUnspecified() || plain == IpAddress::LoopbackV6() ||
      (!plain.is_v6 && plain.bytes[0] == 127))
    return true;
  return IsInterfaceAddress(plain);
}

void AbortSocket(Socket* socket) {
  if (!socket->valid()) return;
  // Lingering on with a zero timeout makes the close send a reset and drop unsent data.
  const linger hard{1, 0};
  SetOption(socket->handle(), SOL_SOCKET, SO_LINGER, hard);
  socket->Close();
}

bool ResolveHost(const std::string& host, uint16_t port,
                 std::vector<Endpoint>* out, std::string* error) {
  // StartSockets comes before getaddrinfo, which on Windows needs Winsock started.
  if (!StartSockets(error)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // No service is asked for; the port goes into each endpoint afterwards, and SOCK_STREAM gives
  // one entry per address instead of one per socket type.
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    *error = host + ": " + ResolveErrorText(rc);
    return false;
  }
  out->clear();
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    sockaddr_storage sa{};
    std::memcpy(&sa, a->ai_addr, a->ai_addrlen);
    Endpoint endpoint;
    // Addresses of families FromSockaddr does not take are skipped.
    if (!FromSockaddr(sa, &endpoint)) continue;
    endpoint.port = port;
    out->push_back(endpoint);
  }
  freeaddrinfo(found);
  // An answer with no usable address fails as well, leaving *out empty.
  if (out->empty()) *error = host + ": no IPv4 or IPv6 address";
  return !out->empty();
}

}  // namespace spr
