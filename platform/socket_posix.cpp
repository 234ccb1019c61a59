// POSIX sockets.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/socket.h"
#include "platform/socket_os.h"

namespace spr {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a broken connection: no SIGPIPE
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// The value is always an int, passed by address; callers here mostly ignore the result, so a
// refused option leaves the system's default.
bool SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Turns an errno value into the system's message through std::generic_category; every error text
// in this file ends with it.
std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// These bind failures mean the address or port cannot be had here, because it is taken, forbidden
// or not the machine's. BindOrClose reports them as kCannotBind, and IsInterfaceAddress treats
// only this status as "not ours".
bool IsBindRefusal(int error) {
  return error == EADDRINUSE || error == EACCES || error == EPERM ||
         error == EADDRNOTAVAIL;
}

// EAGAIN and EWOULDBLOCK may be equal or differ by system, so both are checked.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A new socket of the endpoint's family, non-blocking and not inherited.
int NewSocket(const Endpoint& endpoint, int type, std::string* error) {
  // SOCK_CLOEXEC and SOCK_NONBLOCK are set in the creating call itself, leaving no moment when a
  // fork could inherit the descriptor or a call on it could block. The family follows the
  // endpoint, so later binds and connects must use the same family.
  const int fd = socket(endpoint.ip.is_v6 ? AF_INET6 : AF_INET,
                        type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) *error = "cannot create a socket: " + ErrnoText(errno);
#ifdef SO_NOSIGPIPE
  // Where MSG_NOSIGNAL is missing, this option keeps a send to a vanished peer from raising
  // SIGPIPE.
  if (fd >= 0) SetIntOption(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
  return fd;
}

// Binds `fd` to `at`; closes it and says why when it cannot.
OpenStatus BindOrClose(int fd, const Endpoint& at, const char* what,
                       std::string* error) {
  sockaddr_storage sa;
  const socklen_t size = static_cast<socklen_t>(ToSockaddr(at, &sa));
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), size) == 0)
    return OpenStatus::kOpen;
  // errno is saved before close, which may overwrite it, so both the message and the kCannotBind
  // choice reflect the bind's own failure.
  const int failure = errno;
  close(fd);
  *error = std::string("cannot ") + what + " " + FormatEndpoint(at) + ": " +
           ErrnoText(failure);
  return IsBindRefusal(failure) ? OpenStatus::kCannotBind : OpenStatus::kFailed;
}

// Used for accepted and outgoing connections alike. TCP_NODELAY sends small writes at once, and
// SO_KEEPALIVE runs with the system's default timing until SetKeepAlive tunes it.
void SetUpConnection(int fd) {
  SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

std::string ConnectFailure(const Endpoint& to, int error) {
  return FormatEndpoint(to) + ": " + ErrnoText(error);
}

}  // namespace

OpenStatus ListenTcp(const Endpoint& at, Socket* out, std::string* error) {
  const int fd = NewSocket(at, SOCK_STREAM, error);
  if (fd < 0) return OpenStatus::kFailed;
  SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);  // restart despite TIME_WAIT
  if (at.ip.is_v6 && at.ip.IsUnspecified())
    SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);  // IPv4 clients too
  // On failure BindOrClose has already closed fd and filled the error, so the status is passed on
  // as it is.
  const OpenStatus bound = BindOrClose(fd, at, "listen on", error);
  if (bound != OpenStatus::kOpen) return bound;
  // The error text is built before close(fd), so errno still holds listen's failure.
  if (listen(fd, SOMAXCONN) != 0) {
    *error = "cannot listen on " + FormatEndpoint(at) + ": " + ErrnoText(errno);
    close(fd);
    return OpenStatus::kFailed;
  }
  *out = Socket(fd);
  return OpenStatus::kOpen;
}

AcceptStatus Accept(SocketHandle listener, Socket* client, Endpoint* peer,
                    std::string* error) {
  sockaddr_storage sa{};
  socklen_t size = sizeof sa;
  // accept4 sets close-on-exec and non-blocking on the new descriptor in the same call, matching
  // what NewSocket gives the sockets made here.
  const int fd = accept4(Fd(listener), reinterpret_cast<sockaddr*>(&sa), &size,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    const int failure = errno;
    // Failures of the listener itself or of process resources become kFailed with a message.
    // Anything else, such as a client that reset before being accepted, is kNothing, and the
    // caller just waits for the next connection.
    if (failure == EMFILE || failure == ENFILE || failure == ENOBUFS ||
        failure == ENOMEM || failure == EBADF || failure == EINVAL ||
        failure == ENOTSOCK) {
      *error = "cannot accept a connection: " + ErrnoText(failure);
      return AcceptStatus::kFailed;
    }
    return AcceptStatus::kNothing;  // EAGAIN, EINTR, network errors of one
  }
  // A peer of a family FromSockaddr does not know is dropped and counted as nothing accepted.
  if (!FromSockaddr(sa, peer)) {
    close(fd);
    return AcceptStatus::kNothing;
  }
#ifdef SO_NOSIGPIPE
  SetIntOption(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
  SetUpConnection(fd);
  *client = Socket(fd);
  return AcceptStatus::kAccepted;
}

ConnectStatus StartConnect(const Endpoint& to, const SocketOptions& options,
                           Socket* out, std::string* error) {
  const int fd = NewSocket(to, SOCK_STREAM, error);
  if (fd < 0) return ConnectStatus::kFailed;
  // From here `socket` holds the descriptor, and only the successful ends move it into `out`;
  // every early return leaves `out` untouched.
  Socket socket(fd);
  if (options.receive_buffer_bytes > 0)
    SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, options.receive_buffer_bytes);
  if (options.source.has_value()) {
    sockaddr_storage sa;
    const socklen_t size =
        static_cast<socklen_t>(ToSockaddr(*options.source, &sa));
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), size) != 0) {
      *error = FormatEndpoint(to) + ": cannot connect from " +
               FormatEndpoint(*options.source) + ": " + ErrnoText(errno);
      return ConnectStatus::kFailed;
    }
  }
  SetUpConnection(fd);
  sockaddr_storage sa;
  const socklen_t size = static_cast<socklen_t>(ToSockaddr(to, &sa));
  int result;
  // Interrupted connects are retried. On this non-blocking socket the usual result is EINPROGRESS,
  // which is returned as kInProgress with the socket already in `out`; FinishConnect later tells
  // how the connect ended.
  while ((result = connect(fd, reinterpret_cast<sockaddr*>(&sa), size)) != 0 &&
         errno == EINTR) {
  }
  if (result != 0 && errno != EINPROGRESS) {
    *error = ConnectFailure(to, errno);
    return ConnectStatus::kFailed;
  }
  *out = std::move(socket);
  return result == 0 ? ConnectStatus::kConnected : ConnectStatus::kInProgress;
}

bool FinishConnect(SocketHandle socket, std::string* error) {
  int failure = 0;
  socklen_t size = sizeof failure;
  if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
    failure = errno;
  Endpoint peer;
  // SO_ERROR holds the connect's pending error, and a zero there is confirmed by PeerEndpoint. A
  // socket that reports no error but has no peer fails with ENOTCONN's text instead of passing as
  // connected.
  if (failure == 0 && PeerEndpoint(socket, &peer)) return true;
  *error = ErrnoText(failure != 0 ? failure : ENOTCONN);
  return false;
}

bool SetKeepAlive(SocketHandle socket, int idle_s, int interval_s) {
  // Each later option is still attempted after a failure, since its call comes before `&& ok`; the
  // result is true only if all of them succeeded.
  bool ok = SetIntOption(Fd(socket), SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
  ok = SetIntOption(Fd(socket), IPPROTO_TCP, TCP_KEEPIDLE, idle_s) && ok;
  ok = SetIntOption(Fd(socket), IPPROTO_TCP, TCP_KEEPINTVL, interval_s) && ok;
  // Five unanswered probes end the connection. With idle_s 60 and interval_s 10, a silent peer is
  // dropped about 60 + 5 × 10 = 110 seconds after the last traffic.
  ok = SetIntOption(Fd(socket), IPPROTO_TCP, TCP_KEEPCNT, 5) && ok;
#else
  (void)idle_s;
  (void)interval_s;
#endif
  return ok;
}

OpenStatus BindUdp(const Endpoint& at, const SocketOptions& options,
                   Socket* out, std::string* error) {
  const int fd = NewSocket(at, SOCK_DGRAM, error);
  if (fd < 0) return OpenStatus::kFailed;
  if (options.reuse_address) SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (options.receive_buffer_bytes > 0)
    SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, options.receive_buffer_bytes);
  if (at.ip.is_v6 && at.ip.IsUnspecified())
    SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
  const OpenStatus bound = BindOrClose(fd, at, "bind UDP", error);
  if (bound == OpenStatus::kOpen) *out = Socket(fd);
  return bound;
}

// Returns the byte count, 0 at the end of stream (also after a reset), kWouldBlock when nothing is
// queued, or kSocketFailed; EINTR is retried.
int64_t Receive(SocketHandle socket, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = recv(Fd(socket), buffer, size, 0);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return kWouldBlock;
    return errno == ECONNRESET ? 0 : kSocketFailed;
  }
}

// Unlike Receive, 0 here means the send buffer is full and nothing was taken, so the caller tries
// again later. A partial count is returned as is.
int64_t SendSome(SocketHandle socket, const char* data, size_t size) {
  for (;;) {
    const ssize_t sent = send(Fd(socket), data, size, kSendFlags);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? 0 : kSocketFailed;
  }
}

int64_t ReceiveFrom(SocketHandle socket, char* buffer, size_t size,
                    Endpoint* from) {
  for (;;) {
    sockaddr_storage sa{};
    socklen_t sa_size = sizeof sa;
    const ssize_t got = recvfrom(Fd(socket), buffer, size, 0,
                                 reinterpret_cast<sockaddr*>(&sa), &sa_size);
    if (got >= 0) {
      // A source of unknown family leaves an empty Endpoint, but the datagram's length is still
      // returned; a zero-length datagram returns 0.
      if (!FromSockaddr(sa, from)) *from = Endpoint{};
      return got;
    }
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? kWouldBlock : kSocketFailed;
  }
}

bool SendTo(SocketHandle socket, const char* data, size_t size,
            const Endpoint& to, std::string* error) {
  sockaddr_storage sa;
  const socklen_t sa_size = static_cast<socklen_t>(ToSockaddr(to, &sa));
  for (;;) {
    const ssize_t sent = sendto(Fd(socket), data, size, kSendFlags,
                                reinterpret_cast<sockaddr*>(&sa), sa_size);
    // A datagram goes whole or not at all, so a non-negative count short of `size` is reported as
    // a cut datagram.
    if (sent == static_cast<ssize_t>(size)) return true;
    if (sent < 0 && errno == EINTR) continue;
    *error = "cannot send to " + FormatEndpoint(to) + ": " +
             (sent < 0 ? ErrnoText(errno) : std::string("datagram cut"));
    return false;
  }
}

// Ends both directions while keeping the descriptor, so the handle stays valid until CloseSocket.
void ShutdownSocket(SocketHandle socket) { shutdown(Fd(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) { close(Fd(socket)); }

Waker::~Waker() {
  if (read_end_ != kNoSocket) close(Fd(read_end_));
  if (write_end_ != kNoSocket) close(Fd(write_end_));
}

bool Waker::Open(std::string* error) {
  int ends[2];
  // Both ends are non-blocking, so Wake cannot stall on a full pipe and Reset stops once the pipe
  // is empty.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "cannot create a pipe: " + ErrnoText(errno);
    return false;
  }
  read_end_ = ends[0];
  write_end_ = ends[1];
  return true;
}

// Only EINTR is retried. A write refused because the pipe is full leaves the pipe readable
// already, which is all a waiter needs.
void Waker::Wake() {
  const char byte = 1;
  // The byte is read only by Reset, so until then the pipe stays readable
  // for every waiter.
  while (write(Fd(write_end_), &byte, 1) < 0 && errno == EINTR) {
  }
}

void Waker::Reset() {
  char bytes[64];
  // Reads in 64-byte chunks until read returns 0 or fails with EAGAIN, clearing any number of
  // earlier Wake calls at once.
  while (read(Fd(read_end_), bytes, sizeof bytes) > 0) {
  }
}

WaitStatus Poll(std::vector<PollItem>* items, const Waker* waker,
                int timeout_ms) {
  // Kept per thread, so Polls on different threads never share the array and a warm thread
  // allocates nothing.
  thread_local std::vector<pollfd> fds;
  fds.clear();
  // Slot 0 is the waker, or -1 without one. poll ignores negative descriptors, as it does items
  // holding kNoSocket, so items[i] always sits at fds[i + 1].
  fds.push_back({waker != nullptr ? Fd(waker->handle()) : -1, POLLIN, 0});
  for (const PollItem& item : *items) {
    short events = 0;
    if (item.want & kPollRead) events |= POLLIN;
    if (item.want & kPollWrite) events |= POLLOUT;
    fds.push_back({item.socket == kNoSocket ? -1 : Fd(item.socket), events, 0});
  }
  int ready;
  while ((ready = poll(fds.data(), fds.size(), timeout_ms)) < 0 &&
         errno == EINTR) {
  }
  if (ready < 0) return WaitStatus::kFailed;
  for (size_t i = 0; i < items->size(); ++i) {
    const short got = fds[i + 1].revents;
    unsigned found = 0;
    // A hang-up counts as readable, so the reader meets the end of stream. On any error the wanted
    // directions are set too, so the caller's next read or write meets the failure; for want
    // kPollWrite and revents POLLERR, found is kPollError | kPollWrite.
    if (got & (POLLIN | POLLHUP)) found |= kPollRead;
    if (got & POLLOUT) found |= kPollWrite;
    if (got & (POLLERR | POLLHUP | POLLNVAL))
      found |= kPollError | ((*items)[i].want & (kPollRead | kPollWrite));
    (*items)[i].found = found;
  }
  if (ready == 0) return WaitStatus::kTimeout;
  // kWoken wins whenever the waker fired, even if items are ready too, so callers still need to
  // look at each item's found.
  return fds[0].revents != 0 ? WaitStatus::kWoken : WaitStatus::kReady;
}

std::string LastSocketError() { return ErrnoText(errno); }

// An address the machine has is one a socket can be bound to.
bool IsInterfaceAddress(const IpAddress& ip) {
  Socket probe;
  std::string error;
  // Port 0 lets the system pick any free port, so only the address matters. Only kCannotBind
  // answers false; any other failure answers true.
  return BindUdp({ip, 0}, {}, &probe, &error) != OpenStatus::kCannotBind;
}

// POSIX sockets need no start-up.
bool StartSockets(std::string*) { return true; }

std::string ResolveErrorText(int code) { return gai_strerror(code); }

}  // namespace spr
