// What the library's loop waits on: the listener, a connection a checker
// opened, a terminal's connection, the UDP socket. Each says what it waits
// for and until when; the loop keeps them in one list, waits on all at once
// and steps each that its socket or its deadline woke. A new kind of socket
// is one more Waitable in the list.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace spr_lan {

using spr::SocketHandle;

// "No deadline".
inline constexpr int64_t kNever = INT64_MAX;

class Waitable {
 public:
  virtual ~Waitable() = default;

  // The socket and the events to wait for (`found` 0); socket kNoSocket:
  // only the deadline.
  virtual spr::PollItem Wanted(int64_t now_ms) const = 0;
  // When Step must run even if the socket stays quiet; kNever.
  virtual int64_t Deadline() const = 0;
  // Serves what the wait found on the socket (0: nothing, the deadline
  // came). False when it is over: the loop forgets it.
  virtual bool Step(int64_t now_ms, unsigned found) = 0;
  // Sends what the steps left to send. It runs once every item of the round
  // has stepped, so that the peers the answers wake find the loop done with
  // its round instead of taking the processor from it between one answer
  // and the next. False when it is over.
  virtual bool Send(int64_t /*now_ms*/) { return true; }
  // The library stops: the last word in the log, if any.
  virtual void Stop() {}
};

// Where the library keeps its open sockets, so that its stop can end them
// from another thread (see Server).
class SocketKeeper {
 public:
  virtual void Keep(SocketHandle socket) = 0;
  // Forgets the socket and closes it.
  virtual void Close(SocketHandle socket) = 0;

 protected:
  ~SocketKeeper() = default;
};

}  // namespace spr_lan
