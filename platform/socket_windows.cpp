// Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses:
#include <mstcpip.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/socket.h"
#include "platform/socket_os.h"
// After socket.h: it defines `interface` as a word, which socket.h uses as
// a name.
#include <iphlpapi.h>

#ifndef SIO_UDP_CONNRESET  // not in mingw-w64's headers
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace spr {
namespace {

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock is started once, by the first socket opened, and stays up for
// the life of the process.
bool StartWinsock(std::string* error) {
  // A function-local static is initialized once even across threads, so WSAStartup runs at most
  // once and its result is kept. A failed start is reported again on every call but never retried.
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // `error` may be null, so callers can test the start-up without wanting a message.
  if (result != 0 && error != nullptr)
    *error = "cannot start Winsock: " + std::system_category().message(result);
  return result == 0;
}

bool SetIntOption(SOCKET s, int level, int name, int value) {
  return setsockopt(s, level, name, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

// The system message is followed by the numeric code in parentheses, so a log shows both.
std::string ErrorText(int error) {
  return std::system_category().message(error) + " (" + std::to_string(error) +
         ")";
}

// Bind failures that mean this address or port cannot be had here; BindOrClose reports them as
// kCannotBind rather than kFailed.
bool IsBindRefusal(int error) {
  return error == WSAEADDRINUSE || error == WSAEACCES ||
         error == WSAEADDRNOTAVAIL;
}

bool SetNonBlocking(SOCKET s) {
  u_long non_blocking = 1;
  return ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// A new socket of the endpoint's family, non-blocking and not inherited.
SOCKET NewSocket(const Endpoint& endpoint, int type, std::string* error) {
  // Winsock is started here, on the way to the first socket, so no caller has to start it first.
  if (!StartWinsock(error)) return INVALID_SOCKET;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes from creation on, and the
  // protocol is chosen from the type: TCP for streams, UDP otherwise.
  const SOCKET s = WSASocketW(endpoint.ip.is_v6 ? AF_INET6 : AF_INET, type,
                              type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP,
                              nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    *error = "cannot create a socket: " + ErrorText(WSAGetLastError());
    return INVALID_SOCKET;
  }
  // Non-blocking is set after creation; its result is not checked.
  SetNonBlocking(s);
  return s;
}

// Binds `s` to `at`; closes it and says why when it cannot.
OpenStatus BindOrClose(SOCKET s, const Endpoint& at, const char* what,
                       std::string* error) {
  sockaddr_storage sa;
  const int size = ToSockaddr(at, &sa);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), size) == 0)
    return OpenStatus::kOpen;
  // The error code is read before closesocket, which could replace it.
  const int failure = WSAGetLastError();
  closesocket(s);
  *error = std::string("cannot ") + what + " " + FormatEndpoint(at) + ": " +
           ErrorText(failure);
  return IsBindRefusal(failure) ? OpenStatus::kCannotBind : OpenStatus::kFailed;
}

void SetUpConnection(SOCKET s) {
  SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
}

// A connection the peer reset or aborted is an end of stream like any
// other.
bool IsEndOfStream(int error) {
  return error == WSAECONNRESET || error == WSAESHUTDOWN ||
         error == WSAECONNABORTED;
}

}  // namespace

OpenStatus ListenTcp(const Endpoint& at, Socket* out, std::string* error) {
  const SOCKET s = NewSocket(at, SOCK_STREAM, error);
  if (s == INVALID_SOCKET) return OpenStatus::kFailed;
  // Another program may not take the port over while we listen on it.
  SetIntOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
  if (at.ip.is_v6 && at.ip.IsUnspecified())
    SetIntOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 0);  // IPv4 clients too
  const OpenStatus bound = BindOrClose(s, at, "listen on", error);
  if (bound != OpenStatus::kOpen) return bound;
  if (listen(s, SOMAXCONN) != 0) {
    *error = "cannot listen on " + FormatEndpoint(at) + ": " +
             ErrorText(WSAGetLastError());
    // The message is built before closesocket, so WSAGetLastError still holds listen's failure.
    closesocket(s);
    return OpenStatus::kFailed;
  }
  *out = Socket(static_cast<SocketHandle>(s));
  return OpenStatus::kOpen;
}

AcceptStatus Accept(SocketHandle listener, Socket* client, Endpoint* peer,
                    std::string* error) {
  sockaddr_storage sa{};
  int size = sizeof sa;
  const SOCKET s =
      accept(Sock(listener), reinterpret_cast<sockaddr*>(&sa), &size);
  if (s == INVALID_SOCKET) {
    const int failure = WSAGetLastError();
    // Failures of the listener or of Winsock itself are kFailed; anything else, such as a client
    // that left first, is kNothing.
    if (failure == WSAEMFILE || failure == WSAENOBUFS ||
        failure == WSAENOTSOCK || failure == WSAEINVAL ||
        failure == WSANOTINITIALISED) {
      *error = "cannot accept a connection: " + ErrorText(failure);
      return AcceptStatus::kFailed;
    }
    return AcceptStatus::kNothing;  // WSAEWOULDBLOCK, a client gone, ...
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (!FromSockaddr(sa, peer)) {
    closesocket(s);
    return AcceptStatus::kNothing;
  }
  SetNonBlocking(s);
  SetUpConnection(s);
  *client = Socket(static_cast<SocketHandle>(s));
  return AcceptStatus::kAccepted;
}

ConnectStatus StartConnect(const Endpoint& to, const SocketOptions& options,
                           Socket* out, std::string* error) {
  const SOCKET s = NewSocket(to, SOCK_STREAM, error);
  if (s == INVALID_SOCKET) return ConnectStatus::kFailed;
  // From here `socket` holds the handle, and only the successful ends move it into `out`.
  Socket socket(static_cast<SocketHandle>(s));
  if (options.receive_buffer_bytes > 0)
    SetIntOption(s, SOL_SOCKET, SO_RCVBUF, options.receive_buffer_bytes);
  if (options.source.has_value()) {
    sockaddr_storage sa;
    const int size = ToSockaddr(*options.source, &sa);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), size) != 0) {
      *error = FormatEndpoint(to) + ": cannot connect from " +
               FormatEndpoint(*options.source) + ": " +
               ErrorText(WSAGetLastError());
      return ConnectStatus::kFailed;
    }
  }
  SetUpConnection(s);
  sockaddr_storage sa;
  const int size = ToSockaddr(to, &sa);
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), size) == 0) {
    *out = std::move(socket);
    return ConnectStatus::kConnected;
  }
  const int failure = WSAGetLastError();
  // Winsock reports a non-blocking connect still under way as WSAEWOULDBLOCK, so both codes mean
  // kInProgress and FinishConnect tells the outcome later.
  if (failure != WSAEWOULDBLOCK && failure != WSAEINPROGRESS) {
    *error = FormatEndpoint(to) + ": " + ErrorText(failure);
    return ConnectStatus::kFailed;
  }
  *out = std::move(socket);
  return ConnectStatus::kInProgress;
}

bool FinishConnect(SocketHandle socket, std::string* error) {
  int failure = 0;
  int size = sizeof failure;
  if (getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR,
                 reinterpret_cast<char*>(&failure), &size) != 0)
    failure = WSAGetLastError();
  Endpoint peer;
  // A zero SO_ERROR must be confirmed by a peer address; without one the failure text is
  // WSAENOTCONN's.
  if (failure == 0 && PeerEndpoint(socket, &peer)) return true;
  *error = ErrorText(failure != 0 ? failure : WSAENOTCONN);
  return false;
}

bool SetKeepAlive(SocketHandle socket, int idle_s, int interval_s) {
  tcp_keepalive values{};
  values.onoff = 1;
  // The option takes milliseconds, so idle_s 60 becomes 60000. The number of probes is left to the
  // system.
  values.keepalivetime = static_cast<ULONG>(idle_s) * 1000;
  values.keepaliveinterval = static_cast<ULONG>(interval_s) * 1000;
  DWORD returned = 0;
  return WSAIoctl(Sock(socket), SIO_KEEPALIVE_VALS, &values, sizeof values,
                  nullptr, 0, &returned, nullptr, nullptr) == 0;
}

OpenStatus BindUdp(const Endpoint& at, const SocketOptions& options,
                   Socket* out, std::string* error) {
  const SOCKET s = NewSocket(at, SOCK_DGRAM, error);
  if (s == INVALID_SOCKET) return OpenStatus::kFailed;
  if (options.reuse_address) SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
  if (options.receive_buffer_bytes > 0)
    SetIntOption(s, SOL_SOCKET, SO_RCVBUF, options.receive_buffer_bytes);
  if (at.ip.is_v6 && at.ip.IsUnspecified())
    SetIntOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 0);
  // Windows only: a datagram sent to a port nobody listens on makes the
  // next receive fail with WSAECONNRESET, and would end the socket's use.
  BOOL report_resets = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr,
           0, &returned, nullptr, nullptr);
  const OpenStatus bound = BindOrClose(s, at, "bind UDP", error);
  if (bound == OpenStatus::kOpen) *out = Socket(static_cast<SocketHandle>(s));
  return bound;
}

int64_t Receive(SocketHandle socket, char* buffer, size_t size) {
  // recv takes an int length, so larger buffers are capped at 1 << 30 bytes, which fits in an int;
  // a bigger request just gets a partial read.
  const int got = recv(Sock(socket), buffer,
                       static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (got != SOCKET_ERROR) return got;
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return kWouldBlock;
  // A reset, aborted or shut-down connection reads as 0, the same end of stream as an orderly
  // close.
  return IsEndOfStream(failure) ? 0 : kSocketFailed;
}

int64_t SendSome(SocketHandle socket, const char* data, size_t size) {
  const int sent = send(Sock(socket), data,
                        static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  if (sent != SOCKET_ERROR) return sent;
  // 0 means nothing was taken because the send buffer is full. No send flags are needed, since
  // Winsock raises no signal on a broken connection.
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : kSocketFailed;
}

int64_t ReceiveFrom(SocketHandle socket, char* buffer, size_t size,
                    Endpoint* from) {
  sockaddr_storage sa{};
  int sa_size = sizeof sa;
  const int got = recvfrom(Sock(socket), buffer,
                           static_cast<int>(std::min<size_t>(size, 1 << 30)), 0,
                           reinterpret_cast<sockaddr*>(&sa), &sa_size);
  int failure = got == SOCKET_ERROR ? WSAGetLastError() : 0;
  // A datagram longer than the buffer fills it whole and reports the full buffer: a 100-byte
  // datagram read into 64 bytes returns 64 with the source set.
  if (failure == WSAEMSGSIZE) failure = 0;  // cut to `size`, as documented
  if (failure == 0) {
    if (!FromSockaddr(sa, from)) *from = Endpoint{};
    // When the datagram was cut, recvfrom returned SOCKET_ERROR, so the buffer size stands in as
    // the count.
    return got == SOCKET_ERROR ? static_cast<int64_t>(size) : got;
  }
  return failure == WSAEWOULDBLOCK ? kWouldBlock : kSocketFailed;
}

bool SendTo(SocketHandle socket, const char* data, size_t size,
            const Endpoint& to, std::string* error) {
  sockaddr_storage sa;
  const int sa_size = ToSockaddr(to, &sa);
  const int sent = sendto(Sock(socket), data, static_cast<int>(size), 0,
                          reinterpret_cast<sockaddr*>(&sa), sa_size);
  // Only a whole datagram counts; a shorter non-error count is reported as a cut datagram.
  if (sent == static_cast<int>(size)) return true;
  *error = "cannot send to " + FormatEndpoint(to) + ": " +
           (sent == SOCKET_ERROR ? ErrorText(WSAGetLastError())
                                 : std::string("datagram cut"));
  return false;
}

void ShutdownSocket(SocketHandle socket) { shutdown(Sock(socket), SD_BOTH); }

void CloseSocket(SocketHandle socket) { closesocket(Sock(socket)); }

// Winsock waits on sockets only, so the waker is a UDP socket on the
// loopback address that sends itself one datagram; the datagram is read
// only by Reset, so until then the socket stays readable for every waiter.
Waker::~Waker() {
  // read_end_ and write_end_ are the same socket, so it is closed once.
  if (read_end_ != kNoSocket) closesocket(Sock(read_end_));
}

bool Waker::Open(std::string* error) {
  Socket socket;
  // Port 0 lets the system choose; getsockname then reads back the chosen address and port.
  if (BindUdp({IpAddress::LoopbackV4(), 0}, {}, &socket, error) !=
      OpenStatus::kOpen)
    return false;
  sockaddr_storage sa{};
  int size = sizeof sa;
  const SOCKET s = Sock(socket.handle());
  // Connecting the socket to its own address lets Wake use plain send with no destination.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &size) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&sa), size) != 0) {
    *error =
        "cannot set up the wake-up socket: " + ErrorText(WSAGetLastError());
    return false;
  }
  // The handle passes from `socket` to the waker, and both ends share it.
  read_end_ = socket.Release();
  write_end_ = read_end_;
  return true;
}

void Waker::Wake() {
  const char byte = 1;
  // Each Wake queues one 1-byte datagram, and its result is not checked.
  send(Sock(write_end_), &byte, 1, 0);
}

void Waker::Reset() {
  const SOCKET s = Sock(read_end_);
  u_long waiting = 0;
  char bytes[64];
  // FIONREAD is checked before each recv so the loop ends once no datagram is queued. Each recv
  // takes one datagram, so every Wake so far is drained.
  while (ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting > 0 &&
         recv(s, bytes, sizeof bytes, 0) > 0) {
  }
}

// A connection that fails to connect may never be reported by WSAPoll on
// older Windows; callers bound a connect by a time of their own.
WaitStatus Poll(std::vector<PollItem>* items, const Waker* waker,
                int timeout_ms) {
  // Kept per thread, so concurrent Polls never share these arrays.
  thread_local std::vector<WSAPOLLFD> fds;
  // Items holding kNoSocket are left out of fds, so index_of maps each fds slot after the first
  // back to its item.
  thread_local std::vector<size_t> index_of;  // fds[i + 1] is items[index]
  fds.clear();
  index_of.clear();
  fds.push_back({waker != nullptr ? Sock(waker->handle()) : INVALID_SOCKET,
                 POLLRDNORM, 0});
  for (size_t i = 0; i < items->size(); ++i) {
    PollItem& item = (*items)[i];
    // found is cleared first because skipped items get nothing else and the flags below are added
    // with |=.
    item.found = 0;
    if (item.socket == kNoSocket) continue;
    SHORT events = 0;
    if (item.want & kPollRead) events |= POLLRDNORM;
    if (item.want & kPollWrite) events |= POLLWRNORM;
    fds.push_back({Sock(item.socket), events, 0});
    index_of.push_back(i);
  }
  const bool with_waker = waker != nullptr;
  // Without a waker, slot 0 still exists in fds but is left out by starting WSAPoll one entry
  // later.
  WSAPOLLFD* first = fds.data() + (with_waker ? 0 : 1);
  const ULONG count = static_cast<ULONG>(fds.size() - (with_waker ? 0 : 1));
  if (count == 0) {  // nothing to wait on but the time
    // Nothing to wait on: the wait becomes a plain sleep, forever for a negative timeout, and it
    // always ends as kTimeout.
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return WaitStatus::kTimeout;
  }
  const int ready = WSAPoll(first, count, timeout_ms);
  if (ready == SOCKET_ERROR) return WaitStatus::kFailed;
  for (size_t k = 0; k < index_of.size(); ++k) {
    PollItem& item = (*items)[index_of[k]];
    // fds keeps slot 0 whether or not it was passed, so the k-th chosen item is still at fds[k +
    // 1].
    const SHORT got = fds[k + 1].revents;
    if (got & (POLLRDNORM | POLLHUP)) item.found |= kPollRead;
    if (got & POLLWRNORM) item.found |= kPollWrite;
    // As on POSIX, an error also sets the wanted directions so the caller's next read or write
    // meets it.
    if (got & (POLLERR | POLLHUP | POLLNVAL))
      item.found |= kPollError | (item.want & (kPollRead | kPollWrite));
  }
  if (ready == 0) return WaitStatus::kTimeout;
  // Slot 0 counts only when it was passed to WSAPoll.
  return with_waker && fds[0].revents != 0 ? WaitStatus::kWoken
                                           : WaitStatus::kReady;
}

std::string LastSocketError() { return ErrorText(WSAGetLastError()); }

bool StartSockets(std::string* error) { return StartWinsock(error); }

// The adapters' own addresses (a bind to any address succeeds under wine,
// so binding tells nothing there).
bool IsInterfaceAddress(const IpAddress& ip) {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER;
  // The first buffer is 16 KiB. On ERROR_BUFFER_OVERFLOW, GetAdaptersAddresses writes the size it
  // needs into `size`, and the next attempt grows the buffer to it, for at most three attempts.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(
        AF_UNSPEC, kFlags, nullptr,
        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // No data means no adapter addresses at all, so nothing can match. Any other failure, including
  // a buffer still too small, answers true, since the system could not tell.
  if (rc == ERROR_NO_DATA) return false;
  if (rc != NO_ERROR) return true;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      sockaddr_storage sa{};
      const SOCKET_ADDRESS& address = unicast->Address;
      // Entries whose length is not positive or would overrun sockaddr_storage are skipped before
      // the copy.
      if (address.iSockaddrLength <= 0 ||
          static_cast<size_t>(address.iSockaddrLength) > sizeof sa)
        continue;
      std::memcpy(&sa, address.lpSockaddr, address.iSockaddrLength);
      Endpoint endpoint;
      // Only the adapter's address is unmapped; `ip` is compared exactly as the caller gave it.
      if (FromSockaddr(sa, &endpoint) && Unmapped(endpoint.ip) == ip)
        return true;
    }
  }
  return false;
}

// getaddrinfo codes get the same message-and-number text as every other socket error here.
std::string ResolveErrorText(int code) { return ErrorText(code); }

}  // namespace spr
