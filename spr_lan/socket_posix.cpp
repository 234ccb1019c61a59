// POSIX sockets for the checker network library.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "spr_lan/sockaddr.h"
#include "spr_lan/socket.h"

namespace spr_lan {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a broken connection: no SIGPIPE
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// A SocketHandle here holds a plain file descriptor, so narrowing it back to int loses nothing for
// any handle this file made.
int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// The setsockopt result is ignored, so a refused option leaves the socket as the system made it.
void SetIntOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// generic_category turns an errno value into the C library's message text.
std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// These errno values mean the address itself cannot be taken (in use, needs privileges, not on
// this machine), which OpenListener reports as kStartCannotBind rather than a network error.
bool IsBindRefusal(int error) {
  return error == EADDRINUSE || error == EACCES || error == EPERM ||
         error == EADDRNOTAVAIL;
}

std::string AddressText(const IpAddress& ip, uint16_t port) {
  const std::string host = FormatIpAddress(ip);
  return (ip.is_v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Creates, binds and listens; on failure *error_number says why socket()
// failed (for the fall-back to IPv4) or is 0.
int32_t ListenOn(const IpAddress& ip, uint16_t port, SocketHandle* out,
                 int* socket_errno, std::string* error) {
  *socket_errno = 0;
  // SOCK_CLOEXEC keeps the listener out of child processes, and SOCK_NONBLOCK makes accept4 on it
  // return at once when no client waits.
  const int fd = socket(ip.is_v6 ? AF_INET6 : AF_INET,
                        SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // errno is copied before ErrnoText and the string building run, since they may overwrite it; an
  // EAFNOSUPPORT kept here is what lets OpenListener retry on IPv4.
  if (fd < 0) {
    *socket_errno = errno;
    *error = "cannot create a socket: " + ErrnoText(errno);
    return kStartNetworkError;
  }
  SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);  // restart despite TIME_WAIT
  // On the wildcard IPv6 address, clearing IPV6_V6ONLY lets this one socket take IPv4 clients too,
  // as IPv4-mapped addresses.
  if (ip.is_v6 && ip.IsUnspecified())
    SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);  // IPv4 clients too
  sockaddr_storage sa;
  const socklen_t size = static_cast<socklen_t>(ToSockaddr(ip, port, &sa));
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&sa), size) == 0;
  if (!bound || listen(fd, SOMAXCONN) != 0) {
    // Captured before close(), which may set errno itself; the failure may come from bind or from
    // listen.
    const int failure = errno;
    close(fd);
    *error =
        "cannot listen on " + AddressText(ip, port) + ": " + ErrnoText(failure);
    return IsBindRefusal(failure) ? kStartCannotBind : kStartNetworkError;
  }
  *out = fd;
  return kStartListening;
}

// No Nagle delay, so each short answer leaves at once; keepalive lets the kernel notice a peer
// that vanished silently; SO_NOSIGPIPE covers systems without MSG_NOSIGNAL.
void SetUpClient(int fd) {
  SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef SO_NOSIGPIPE
  SetIntOption(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
}

// EAGAIN and EWOULDBLOCK may be the same value or differ by system, so both are checked.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// False when getsockname fails or the bound family is neither IPv4 nor IPv6.
bool GetLocal(SocketHandle socket, IpAddress* ip, uint16_t* port) {
  sockaddr_storage sa{};
  socklen_t size = sizeof sa;
  return getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&sa), &size) ==
             0 &&
         FromSockaddr(sa, ip, port);
}

}  // namespace

int32_t OpenListener(const ListenAddress& address, SocketHandle* out,
                     std::string* error) {
  int socket_errno = 0;
  // A single address is bound as given; all_interfaces tries the dual-stack IPv6 wildcard first.
  if (!address.all_interfaces)
    return ListenOn(address.ip, address.port, out, &socket_errno, error);
  IpAddress any_v6;
  any_v6.is_v6 = true;
  const int32_t result =
      ListenOn(any_v6, address.port, out, &socket_errno, error);
  // Only a socket() refused for its address family (a system without IPv6) falls back to a default
  // IpAddress; a bind or listen failure on IPv6 is returned as it is.
  if (socket_errno != EAFNOSUPPORT) return result;
  return ListenOn(IpAddress{}, address.port, out, &socket_errno, error);
}

std::string LocalAddressText(SocketHandle socket) {
  IpAddress ip;
  uint16_t port = 0;
  // "?" stands for an address that cannot be read, so callers still get text to print.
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
  socklen_t size = sizeof sa;
  // accept4 sets the new socket non-blocking and close-on-exec in the same call, so there is no
  // moment where a fork in another thread could inherit it.
  const int fd = accept4(Fd(listener), reinterpret_cast<sockaddr*>(&sa), &size,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    const int failure = errno;
    // These failures belong to the process or the listener (out of descriptors or memory, a bad
    // listener) and would repeat on the next try, so the caller is told to back off.
    if (failure == EMFILE || failure == ENFILE || failure == ENOBUFS ||
        failure == ENOMEM || failure == EBADF || failure == EINVAL ||
        failure == ENOTSOCK) {
      *error = "cannot accept a checker: " + ErrnoText(failure);
      return AcceptStatus::kFailed;
    }
    return AcceptStatus::kNothing;  // EAGAIN, EINTR, network errors of one
  }
  uint16_t port = 0;
  // A peer of another family is closed and reported as nothing to accept, so the caller simply
  // moves on.
  if (!FromSockaddr(sa, peer, &port)) {
    close(fd);
    return AcceptStatus::kNothing;
  }
  SetUpClient(fd);
  *client = fd;
  return AcceptStatus::kAccepted;
}

Waker::~Waker() {
  // Each end is closed only if Open got it, so destroying a Waker that was never opened closes
  // nothing.
  if (read_end_ >= 0) close(static_cast<int>(read_end_));
  if (write_end_ >= 0) close(static_cast<int>(write_end_));
}

bool Waker::Open(std::string* error) {
  int ends[2];
  // Both ends are non-blocking: Wake never stalls on a full pipe, and Reset's read loop stops once
  // the pipe is empty.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "cannot create a pipe: " + ErrnoText(errno);
    return false;
  }
  read_end_ = ends[0];
  write_end_ = ends[1];
  return true;
}

void Waker::Wake() {
  const char byte = 1;
  // The byte is read only by Reset, so until then the pipe stays readable
  // for every waiter.
  while (write(static_cast<int>(write_end_), &byte, 1) < 0 && errno == EINTR) {
  }
}

void Waker::Reset() {
  char bytes[64];
  // Reads until read returns 0 or fails with EAGAIN on the empty pipe, taking every byte all Wakes
  // wrote.
  while (read(static_cast<int>(read_end_), bytes, sizeof bytes) > 0) {
  }
}

WaitStatus WaitReadable(SocketHandle socket, const Waker* waker,
                        int timeout_ms) {
  // With kNoSocket the first slot is -1, which poll ignores, leaving only the waker and the
  // timeout; without a waker the count passed to poll leaves out its slot.
  pollfd fds[2] = {{Fd(socket), POLLIN, 0}, {-1, POLLIN, 0}};
  if (waker != nullptr) fds[1].fd = static_cast<int>(waker->handle());
  for (;;) {
    const int ready = poll(fds, waker != nullptr ? 2 : 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WaitStatus::kFailed;
    if (ready == 0) return WaitStatus::kTimeout;
    // The waker is checked first, so a wake wins when both are ready.
    if (fds[1].revents != 0) return WaitStatus::kWoken;
    return WaitStatus::kReadable;
  }
}

WaitStatus WaitForAny(std::vector<PollItem>* items, const Waker& waker,
                      int timeout_ms) {
  // thread_local keeps one vector per thread, so a wait allocates only when the set grows; the
  // waker always sits at index 0 and item i at i + 1.
  thread_local std::vector<pollfd> fds;
  fds.clear();
  fds.push_back({static_cast<int>(waker.handle()), POLLIN, 0});
  for (const PollItem& item : *items)
    fds.push_back({Fd(item.socket),
                   static_cast<short>(item.want_write ? POLLOUT : POLLIN), 0});
  int ready;
  while ((ready = poll(fds.data(), fds.size(), timeout_ms)) < 0 &&
         errno == EINTR) {
  }
  if (ready < 0) return WaitStatus::kFailed;
  // Every ready flag is written, even on a timeout, clearing those left from the last wait.
  for (size_t i = 0; i < items->size(); ++i)
    (*items)[i].ready = fds[i + 1].revents != 0;
  if (ready == 0) return WaitStatus::kTimeout;
  return fds[0].revents != 0 ? WaitStatus::kWoken : WaitStatus::kReadable;
}

int64_t Receive(SocketHandle socket, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = recv(Fd(socket), buffer, size, 0);
    // A 0 at the end of the stream passes through as it is.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? kWouldBlock : -1;
  }
}

int64_t SendSome(SocketHandle socket, const char* data, size_t size) {
  for (;;) {
    const ssize_t sent = send(Fd(socket), data, size, kSendFlags);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    // A full send buffer reads as 0 bytes sent, not as an error.
    return WouldBlock(errno) ? 0 : -1;
  }
}

// shutdown makes a poll or recv already waiting on the socket see the end of the stream, while the
// descriptor stays valid for the thread still using it.
void ShutdownSocket(SocketHandle socket) { shutdown(Fd(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) { close(Fd(socket)); }

std::string LastSocketError() { return ErrnoText(errno); }

}  // namespace spr_lan
