// The few socket operations the checker network library needs, so that
// another OS's version can sit beside socket_posix.cpp. Every function is
// safe to call from several threads on different sockets; ShutdownSocket
// may be called on a socket another thread is using.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checkerlib/checker_library.h"
#include "spr_lan/config.h"
#include "spr_lan/ip_address.h"

namespace spr_lan {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Opens a listening socket on `address`. Returns kStartListening, or
// kStartCannotBind (address in use, not permitted, not on this machine) or
// kStartNetworkError with *error.
int32_t OpenListener(const ListenAddress& address, SocketHandle* out,
                     std::string* error);

// The address a socket is bound to, e.g. "127.0.0.1:9101", "[::]:9101";
// and its port.
std::string LocalAddressText(SocketHandle socket);
uint16_t LocalPort(SocketHandle socket);

enum class AcceptStatus {
  kAccepted,
  kNothing,  // nothing to accept now, or a client gone before its accept
  kFailed,   // *error says why; the caller backs off a little
};
// Takes one pending client from a listener (never blocks), set up for
// short request/answer traffic served by a network thread: non-blocking,
// no Nagle delay, no signal on a broken connection.
AcceptStatus AcceptClient(SocketHandle listener, SocketHandle* client,
                          IpAddress* peer, std::string* error);

// Wakes the threads waiting in WaitReadable or WaitForAny on it; stays
// set once woken, until Reset.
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
  intptr_t handle() const { return read_end_; }

 private:
  intptr_t read_end_ = -1;
  intptr_t write_end_ = -1;
};

enum class WaitStatus { kReadable, kTimeout, kWoken, kFailed };
// Waits until `socket` can be read (data, end of stream or an error to
// report), `waker` (may be null) is woken, or `timeout_ms` passed (-1:
// no limit). With kNoSocket it waits for the waker or the timeout only.
WaitStatus WaitReadable(SocketHandle socket, const Waker* waker,
                        int timeout_ms);

// One socket of a WaitForAny.
struct PollItem {
  SocketHandle socket = kNoSocket;
  bool want_write = false;  // wait for room to send instead of for data
  bool ready = false;       // set by WaitForAny
};
// Waits until one of `items` is ready (data, end of stream or an error to
// report; room to send for want_write), `waker` is woken, or `timeout_ms`
// passed (-1: no limit). Sets every item's `ready`; kWoken wins over
// kReadable when both happened.
WaitStatus WaitForAny(std::vector<PollItem>* items, const Waker& waker,
                      int timeout_ms);

inline constexpr int64_t kWouldBlock = -2;
// Takes what has arrived on a non-blocking socket: the count of bytes, 0 at
// the end of the stream (the peer closed, or ShutdownSocket), kWouldBlock
// when nothing is there yet, -1 on an error.
int64_t Receive(SocketHandle socket, char* buffer, size_t size);
// Sends what fits now on a non-blocking socket: the count of bytes (0 when
// nothing fits), -1 when the connection broke.
int64_t SendSome(SocketHandle socket, const char* data, size_t size);

// Ends both directions; a thread waiting on the socket sees its end.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// The last socket error of this thread as text.
std::string LastSocketError();

}  // namespace spr_lan
