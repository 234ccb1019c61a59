// Winsock for the checker network library.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "spr_lan/sockaddr.h"
#include "spr_lan/socket.h"

namespace spr_lan {
namespace {

// A SocketHandle holds the SOCKET value as an intptr_t.
SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock does not promise that shutdown() wakes a thread already blocked
// in select() or recv() on the socket (wine's does not), so ShutdownSocket
// also notes the socket here and cancels its pending I/O; waits look at
// this list at least every kShutdownCheckMs.
constexpr int kShutdownCheckMs = 100;
std::mutex shut_mu;
// A heap set that is never destroyed stays usable by threads still shutting sockets down while
// static destructors run at exit.
std::set<SOCKET>& ShutSockets() {
  static std::set<SOCKET>* shut = new std::set<SOCKET>;  // never destroyed
  return *shut;
}
// Taken for every Receive and each slice of WaitReadable; the lock is held only for the lookup.
bool IsShut(SOCKET s) {
  std::lock_guard<std::mutex> lock(shut_mu);
  return ShutSockets().count(s) != 0;
}

// Winsock is started once, by the first socket the library opens, and
// stays up for the life of the process.
bool StartWinsock(std::string* error) {
  // A function-local static runs WSAStartup once, thread-safely, and keeps its result, so a
  // failure is never retried.
  static int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // With a null error only the result is returned.
  if (result != 0 && error != nullptr)
    *error = "cannot start Winsock: " + std::system_category().message(result);
  return result == 0;
}

void SetIntOption(SOCKET s, int level, int name, int value) {
  setsockopt(s, level, name, reinterpret_cast<const char*>(&value),
             sizeof value);
}

// The system's message text followed by the numeric code in parentheses.
std::string ErrorText(int error) {
  return std::system_category().message(error) + " (" + std::to_string(error) +
         ")";
}

// These three mean the address itself cannot be taken and give kStartCannotBind; anything else is
// a network error.
bool IsBindRefusal(int error) {
  return error == WSAEADDRINUSE || error == WSAEACCES ||
         error == WSAEADDRNOTAVAIL;
}

std::string AddressText(const IpAddress& ip, uint16_t port) {
  const std::string host = FormatIpAddress(ip);
  return (ip.is_v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// FIONBIO takes the non-blocking flag, so blocking maps to 0.
bool SetBlocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// Creates, binds and listens; on failure *socket_error says why socket()
// failed (for the fall-back to IPv4) or is 0.
int32_t ListenOn(const IpAddress& ip, uint16_t port, SocketHandle* out,
                 int* socket_error, std::string* error) {
  *socket_error = 0;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the listener out of child processes; WSA_FLAG_OVERLAPPED
  // makes it overlapped, as socket() does by default.
  const SOCKET s =
      WSASocketW(ip.is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP,
                 nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    *socket_error = WSAGetLastError();
    *error = "cannot create a socket: " + ErrorText(*socket_error);
    return kStartNetworkError;
  }
  // Another program may not take the port over while we listen on it.
  SetIntOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
  // On the wildcard IPv6 address, clearing IPV6_V6ONLY lets the one socket take IPv4 clients as
  // IPv4-mapped addresses.
  if (ip.is_v6 && ip.IsUnspecified())
    SetIntOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 0);  // IPv4 clients too
  sockaddr_storage sa;
  const int size = ToSockaddr(ip, port, &sa);
  // The listener is made non-blocking last, so accept returns WSAEWOULDBLOCK instead of waiting
  // when no client is queued; any of the three steps failing closes the socket.
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&sa), size) == 0 &&
                  listen(s, SOMAXCONN) == 0 && SetBlocking(s, false);
  if (!ok) {
    // Read before closesocket, which may change the last error.
    const int failure = WSAGetLastError();
    closesocket(s);
    *error =
        "cannot listen on " + AddressText(ip, port) + ": " + ErrorText(failure);
    return IsBindRefusal(failure) ? kStartCannotBind : kStartNetworkError;
  }
  *out = static_cast<SocketHandle>(s);
  return kStartListening;
}

// Each client is set non-blocking here, with no Nagle delay and with keepalive; Winsock raises no
// SIGPIPE, so no send flag is needed.
void SetUpClient(SOCKET s) {
  SetBlocking(s, false);
  SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
}

// A connection the peer reset, or that ShutdownSocket ended, is an end of
// stream like any other.
bool IsEndOfStream(int error) {
  // WSAEINTR and ERROR_OPERATION_ABORTED come from a blocked call that ShutdownSocket cancelled.
  return error == WSAECONNRESET || error == WSAESHUTDOWN ||
         error == WSAECONNABORTED || error == WSAEINTR ||
         error == ERROR_OPERATION_ABORTED;
}

bool GetLocal(SocketHandle socket, IpAddress* ip, uint16_t* port) {
  sockaddr_storage sa{};
  int size = sizeof sa;
  return getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&sa), &size) ==
             0 &&
         FromSockaddr(sa, ip, port);
}

}  // namespace

int32_t OpenListener(const ListenAddress& address, SocketHandle* out,
                     std::string* error) {
  // Winsock must be up before the first socket call; a failure to start it is reported as a
  // network error.
  if (!StartWinsock(error)) return kStartNetworkError;
  int socket_error = 0;
  if (!address.all_interfaces)
    return ListenOn(address.ip, address.port, out, &socket_error, error);
  IpAddress any_v6;
  any_v6.is_v6 = true;
  const int32_t result =
      ListenOn(any_v6, address.port, out, &socket_error, error);
  // Only a socket() refused for its address family falls back to a default IpAddress; other IPv6
  // failures are returned as they are.
  if (socket_error != WSAEAFNOSUPPORT) return result;
  return ListenOn(IpAddress{}, address.port, out, &socket_error, error);
}

std::string LocalAddressText(SocketHandle socket) {
  IpAddress ip;
  uint16_t port = 0;
  if (!GetLocal(socket, &ip, &port)) return "?";
  return AddressText(ip, port);
}

uint16_t LocalPort(SocketHandle socket) {
  IpAddress ip;
  uint16_t port = 0;
  return GetLocal(socket, &ip, &port) ? port : 0;
}

AcceptStatus AcceptClient(SocketHandle listener, SocketHandle* client,
                          IpAddress* peer, std::string* error) {
  sockaddr_storage sa{};
  int size = sizeof sa;
  // Plain accept takes no flags, so inheritance and blocking mode are set on the client
  // afterwards.
  const SOCKET s =
      accept(Sock(listener), reinterpret_cast<sockaddr*>(&sa), &size);
  if (s == INVALID_SOCKET) {
    const int failure = WSAGetLastError();
    if (failure == WSAEMFILE || failure == WSAENOBUFS ||
        failure == WSAENOTSOCK || failure == WSAEINVAL ||
        failure == WSANOTINITIALISED) {
      *error = "cannot accept a checker: " + ErrorText(failure);
      return AcceptStatus::kFailed;
    }
    return AcceptStatus::kNothing;  // WSAEWOULDBLOCK, a client gone, ...
  }
  // Keeps the client socket out of child processes, like the listener.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  uint16_t port = 0;
  // A peer of another family is closed and reported as nothing to accept.
  if (!FromSockaddr(sa, peer, &port)) {
    closesocket(s);
    return AcceptStatus::kNothing;
  }
  SetUpClient(s);
  *client = static_cast<SocketHandle>(s);
  return AcceptStatus::kAccepted;
}

// Winsock waits on sockets only, so the waker is a UDP socket on the
// loopback address that sends itself one datagram; the datagram is read
// only by Reset, so until then the socket stays readable for every waiter.
Waker::~Waker() {
  // write_end_ is the same socket, so one closesocket frees both ends.
  if (read_end_ != -1) closesocket(static_cast<SOCKET>(read_end_));
}

bool Waker::Open(std::string* error) {
  if (!StartWinsock(error)) return false;
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                              WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    *error =
        "cannot create the wake-up socket: " + ErrorText(WSAGetLastError());
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof sa;
  // Binding to port 0 lets the system pick a free port, getsockname reads it back, and connect
  // aims the socket's sends at itself.
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&sa), &size) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    *error =
        "cannot set up the wake-up socket: " + ErrorText(WSAGetLastError());
    closesocket(s);
    return false;
  }
  read_end_ = static_cast<intptr_t>(s);
  write_end_ = read_end_;
  return true;
}

void Waker::Wake() {
  const char byte = 1;
  // The send result is ignored.
  send(static_cast<SOCKET>(write_end_), &byte, 1, 0);
}

void Waker::Reset() {
  const SOCKET s = static_cast<SOCKET>(read_end_);
  u_long waiting = 0;
  char bytes[64];
  // The waker socket is left blocking, so FIONREAD is checked first to keep recv from waiting on
  // an empty queue; each recv takes one datagram.
  while (ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting > 0 &&
         recv(s, bytes, sizeof bytes, 0) > 0) {
  }
}

WaitStatus WaitReadable(SocketHandle socket, const Waker* waker,
                        int timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  // kNoSocket is not added, so only the waker and the time count.
  if (socket != kNoSocket) FD_SET(Sock(socket), &readable);
  const SOCKET wake =
      waker != nullptr ? static_cast<SOCKET>(waker->handle()) : INVALID_SOCKET;
  if (wake != INVALID_SOCKET) FD_SET(wake, &readable);
  // select refuses a wait with every set empty, so a wait with nothing to watch just sleeps the
  // whole timeout.
  if (readable.fd_count == 0) {  // nothing to wait on but the time
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return WaitStatus::kTimeout;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  const fd_set wanted = readable;
  // Waits in slices of at most kShutdownCheckMs and checks the shut list between them, so a socket
  // another thread shut is seen within about one slice even if select misses it.
  for (;;) {
    // A socket that ShutdownSocket ended reads as its end of stream.
    if (socket != kNoSocket && IsShut(Sock(socket)))
      return WaitStatus::kReadable;
    int slice_ms = kShutdownCheckMs;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now())
                            .count();
      // Clamped to 0..kShutdownCheckMs: 250 ms left gives slices of 100, 100 and 50 ms.
      slice_ms = static_cast<int>(
          std::max<long long>(0, std::min<long long>(left, slice_ms)));
    }
    // select overwrites its set, so each slice starts again from the saved copy.
    readable = wanted;
    // Splits milliseconds into seconds and microseconds: 100 ms becomes 0 s and 100000 µs.
    timeval limit{slice_ms / 1000, (slice_ms % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (ready == SOCKET_ERROR) return WaitStatus::kFailed;
    if (ready > 0) {
      if (wake != INVALID_SOCKET && FD_ISSET(wake, &readable))
        return WaitStatus::kWoken;
      return WaitStatus::kReadable;
    }
    // A slice that ended with time still left loops again; only a passed deadline counts as a
    // timeout.
    if (timeout_ms >= 0 && Clock::now() >= deadline)
      return WaitStatus::kTimeout;
  }
}

WaitStatus WaitForAny(std::vector<PollItem>* items, const Waker& waker,
                      int timeout_ms) {
  // thread_local keeps one vector per thread; the waker sits at index 0 and item i at i + 1.
  thread_local std::vector<WSAPOLLFD> fds;
  fds.clear();
  fds.push_back({static_cast<SOCKET>(waker.handle()), POLLRDNORM, 0});
  for (const PollItem& item : *items)
    fds.push_back(
        {Sock(item.socket),
         static_cast<SHORT>(item.want_write ? POLLWRNORM : POLLRDNORM), 0});
  // POLLRDNORM and POLLWRNORM are the WSAPoll flags for data to read and room to send.
  const int ready =
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  if (ready == SOCKET_ERROR) return WaitStatus::kFailed;
  // Every ready flag is written, even on a timeout, clearing those left from the last wait.
  for (size_t i = 0; i < items->size(); ++i)
    (*items)[i].ready = fds[i + 1].revents != 0;
  if (ready == 0) return WaitStatus::kTimeout;
  return fds[0].revents != 0 ? WaitStatus::kWoken : WaitStatus::kReadable;
}

int64_t Receive(SocketHandle socket, char* buffer, size_t size) {
  // A socket in the shut list reads as the end of the stream before recv is tried.
  if (IsShut(Sock(socket))) return 0;
  // recv takes an int length, so a request is capped at 1 << 30 bytes; callers already accept
  // reads shorter than asked.
  const int got = recv(Sock(socket), buffer,
                       static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (got != SOCKET_ERROR) return got;
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return kWouldBlock;
  // Resets and cancelled calls count as the end of the stream; other errors give -1.
  return IsEndOfStream(failure) ? 0 : -1;
}

int64_t SendSome(SocketHandle socket, const char* data, size_t size) {
  const int sent = send(Sock(socket), data,
                        static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (sent != SOCKET_ERROR) return sent;
  // WSAEWOULDBLOCK means nothing fits now and is returned as 0 bytes sent.
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

void ShutdownSocket(SocketHandle socket) {
  {
    std::lock_guard<std::mutex> lock(shut_mu);
    // Noted before shutdown, so a waiter that wakes from the shutdown already finds the socket in
    // the list.
    ShutSockets().insert(Sock(socket));
  }
  shutdown(Sock(socket), SD_BOTH);
  // A recv() already blocked on it returns now.
  CancelIoEx(reinterpret_cast<HANDLE>(Sock(socket)), nullptr);
}

void CloseSocket(SocketHandle socket) {
  {
    std::lock_guard<std::mutex> lock(shut_mu);
    // Removed before closesocket, since a later socket may get the same SOCKET value and must not
    // read as shut.
    ShutSockets().erase(Sock(socket));
  }
  closesocket(Sock(socket));
}

std::string LastSocketError() { return ErrorText(WSAGetLastError()); }

}  // namespace spr_lan
