// TCP and UDP sockets: the one socket layer of the checker network library,
// checker-sim, the benchmark and the tests. socket_posix.cpp and
// socket_windows.cpp (Winsock) sit beside it; no OS header here.
//
// Every socket this layer opens is non-blocking, not inherited by child
// processes, and raises no signal when a connection breaks. Calls that
// wait take a timeout in milliseconds (-1: no limit). Failures come back
// as values, with a text that names what failed. Every function is safe to
// call from several threads on different sockets; to wake a thread that
// waits on sockets, use a Waker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ip_address.h"

namespace spr {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Owns one socket; closes it when destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return handle_ != kNoSocket; }
  SocketHandle handle() const { return handle_; }
  // The caller owns the handle from now on.
  SocketHandle Release();
  void Close();

 private:
  SocketHandle handle_ = kNoSocket;
};

// Why opening a listening or bound socket failed.
enum class OpenStatus {
  kOpen,
  kCannotBind,  // the address is in use, not permitted, or not this machine's
  kFailed,      // anything else (no sockets, no memory, ...)
};

struct SocketOptions {
  // UDP: several sockets may bind one port (receivers of a multicast group).
  bool reuse_address = false;
  // A small receive buffer, so that data not read soon fills the connection
  // (tests of slow readers); 0: the system's.
  int receive_buffer_bytes = 0;
  // Connections: the local address to connect from; port 0 for any.
  std::optional<Endpoint> source;
};

// Listens for TCP connections on `at` (port 0: any free port). On :: it
// takes IPv4 clients too. Another program may not take the port over while
// we listen (Windows); a restart may listen at once despite old
// connections still closing (POSIX).
OpenStatus ListenTcp(const Endpoint& at, Socket* out, std::string* error);
// Every interface: [::] for IPv6 and IPv4 together, or 0.0.0.0 where the
// machine has no IPv6.
OpenStatus ListenTcpEverywhere(uint16_t port, Socket* out, std::string* error);

enum class AcceptStatus {
  kAccepted,
  kNothing,  // nothing to accept now, or a client gone before its accept
  kFailed,   // *error says why; the caller backs off a little
};
// Takes one pending client from a listener (never blocks), set up for short
// request/answer traffic: no Nagle delay, keep-alive on.
AcceptStatus Accept(SocketHandle listener, Socket* client, Endpoint* peer,
                    std::string* error);

enum class ConnectStatus {
  kConnected,
  kInProgress,  // wait until the socket is writable, then FinishConnect
  kFailed,
};
// Starts connecting to `to` without waiting; no Nagle delay, keep-alive on.
// Its *error and ConnectTcp's start with the endpoint: "10.0.0.5:9101: ...".
ConnectStatus StartConnect(const Endpoint& to, const SocketOptions& options,
                           Socket* out, std::string* error);
// After a kInProgress socket became writable (or reported an error): true
// when it is connected, false with *error (the system's reason only, such
// as "Connection refused") when the connection failed.
bool FinishConnect(SocketHandle socket, std::string* error);
// Connects and waits up to `timeout_ms` for the connection.
bool ConnectTcp(const Endpoint& to, const SocketOptions& options,
                int timeout_ms, Socket* out, std::string* error);

// Turns on TCP keep-alive probes after `idle_s` seconds of silence, every
// `interval_s` seconds, so that a peer switched off is noticed within about
// idle_s + 5 * interval_s (Windows sends 10 probes: + 10 * interval_s).
// False where the system refuses.
bool SetKeepAlive(SocketHandle socket, int idle_s, int interval_s);

// A UDP socket bound to `at` (port 0: any free port).
OpenStatus BindUdp(const Endpoint& at, const SocketOptions& options,
                   Socket* out, std::string* error);
// Lets a UDP socket send to broadcast addresses.
bool SetBroadcast(SocketHandle socket, bool on, std::string* error);
// IPv4 multicast: the interface (by its address) sent from, whether this
// machine's own receivers get what it sends, and joining a group to
// receive it on one interface (0.0.0.0: the system's choice).
bool SetMulticastInterface(SocketHandle socket, const IpAddress& interface,
                           std::string* error);
bool SetMulticastLoopback(SocketHandle socket, bool on, std::string* error);
bool JoinMulticastGroup(SocketHandle socket, const IpAddress& group,
                        const IpAddress& interface, std::string* error);

inline constexpr int64_t kSocketFailed = -1;
inline constexpr int64_t kWouldBlock = -2;
// Takes what has arrived: the count of bytes, 0 at the end of the stream,
// kWouldBlock when nothing is there yet, kSocketFailed on an error (a
// connection reset counts as its end).
int64_t Receive(SocketHandle socket, char* buffer, size_t size);
// Sends what fits now: the count of bytes (0 when nothing fits),
// kSocketFailed when the connection broke.
int64_t SendSome(SocketHandle socket, const char* data, size_t size);
// Waits up to `timeout_ms` for bytes, then as Receive (kWouldBlock: none
// came in time).
int64_t ReceiveWithin(SocketHandle socket, char* buffer, size_t size,
                      int timeout_ms);
// Sends all of `data`, waiting up to `timeout_ms` for room each time it
// has to; false when the connection broke or the time ran out.
bool SendAll(SocketHandle socket, const char* data, size_t size,
             int timeout_ms);

// One datagram: its size (may be 0), kWouldBlock or kSocketFailed. A
// datagram longer than `size` is cut.
int64_t ReceiveFrom(SocketHandle socket, char* buffer, size_t size,
                    Endpoint* from);
// Sends one datagram; false with *error when it could not be sent now.
bool SendTo(SocketHandle socket, const char* data, size_t size,
            const Endpoint& to, std::string* error);

// Whether `ip` is this machine's own: a loopback or unspecified address
// (a datagram to 0.0.0.0 stays on the machine), or one a socket can be
// bound to. When the system cannot tell, it counts as the machine's own.
bool IsMachineAddress(const IpAddress& ip);

// The addresses a socket is bound and connected to.
bool LocalEndpoint(SocketHandle socket, Endpoint* out);
bool PeerEndpoint(SocketHandle socket, Endpoint* out);

// The address in a system sockaddr another library hands over (IPv4 or
// IPv6; false for any other family).
bool EndpointOfSockaddr(const void* sockaddr, Endpoint* out);

// Ends both directions of a connection; the peer sees its end.
void ShutdownSocket(SocketHandle socket);
// Closes a connection with a reset instead of an orderly end.
void AbortSocket(Socket* socket);
void CloseSocket(SocketHandle socket);

// Wakes the threads waiting on it in Poll or WaitReadable; stays set once
// woken, until Reset.
class Waker {
 public:
  Waker() = default;
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool Open(std::string* error);
  void Wake();
  // Quiet again until the next Wake; only for a waker one thread waits on.
  void Reset();
  SocketHandle handle() const { return read_end_; }

 private:
  SocketHandle read_end_ = kNoSocket;
  SocketHandle write_end_ = kNoSocket;
};

// What Poll waits for and what it found.
enum PollEvents : unsigned {
  kPollRead = 1,   // data, a client to accept, end of stream
  kPollWrite = 2,  // room to send; a connection finished connecting
  kPollError = 4,  // (found only) an error or hang-up: Receive or
                   // FinishConnect says which
};
struct PollItem {
  SocketHandle socket = kNoSocket;
  unsigned want = kPollRead;
  unsigned found = 0;  // set by Poll
};
enum class WaitStatus { kReady, kTimeout, kWoken, kFailed };
// Waits until one of `items` is ready, `waker` (may be null) is woken, or
// `timeout_ms` passed. Sets every item's `found`; kWoken wins over kReady
// when both happened. An item with kNoSocket is skipped.
WaitStatus Poll(std::vector<PollItem>* items, const Waker* waker,
                int timeout_ms);
// Poll on one socket for reading.
WaitStatus WaitReadable(SocketHandle socket, const Waker* waker,
                        int timeout_ms);

// Host names and numeric addresses to endpoints, IPv4 and IPv6.
bool ResolveHost(const std::string& host, uint16_t port,
                 std::vector<Endpoint>* out, std::string* error);

// The text of the last socket error of this thread.
std::string LastSocketError();

}  // namespace spr
