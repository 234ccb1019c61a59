/*
 * Adapts a TCP Session to the poll loop. Wanted asks for write or read readiness according to
 * next_, the direction the session last chose. Step and Send call the session and pass its verdict
 * to GoOn, which either stores the next direction or ends the connection. End closes the socket
 * through the keeper and logs the disconnect at most once, guarded by open_. The destructor closes
 * the socket only if End never ran, and always gives the address's count back.
 */
#include "spr_lan/accepted_connection.h"

namespace spr_lan {

AcceptedConnection::AcceptedConnection(SocketHandle socket,
                                       const std::string& ip,
                                       Responder* responder,
                                       const SessionLimits& limits,
                                       int64_t now_ms, SocketKeeper* keeper,
                                       ConnectionCounts* counts)
    : session_(Transport::kTcp, socket, ip, responder, limits, now_ms),
      log_(responder->log()),
      keeper_(keeper),
      counts_(counts) {}

AcceptedConnection::~AcceptedConnection() {
  if (open_) keeper_->Close(session_.socket());
  // The count the server took before constructing this is returned however the connection ended,
  // including through Stop.
  counts_->Remove(session_.ip());
}

spr::PollItem AcceptedConnection::Wanted(int64_t /*now_ms*/) const {
  return {session_.socket(),
          next_ == Session::Next::kWrite ? spr::kPollWrite : spr::kPollRead, 0};
}

int64_t AcceptedConnection::Deadline() const {
  const std::optional<int64_t> deadline = session_.Deadline();
  // With no session deadline, the loop is told kNever, so only socket readiness wakes this
  // connection.
  return deadline ? *deadline : kNever;
}

bool AcceptedConnection::Step(int64_t now_ms, unsigned found) {
  Session::Next next = Session::Next::kEnd;
  bool failed = false;
  try {
    // A nonzero `found` means poll reported the readiness asked for in Wanted.
    next = session_.Answer(now_ms, found != 0);
  } catch (...) {
    failed = true;  // out of memory for a log line: the connection ends
  }
  return GoOn(next, failed);
}

bool AcceptedConnection::Send(int64_t now_ms) {
  // With no answers queued there is nothing to send, so the connection simply goes on.
  if (!session_.has_answers()) return true;
  Session::Next next = Session::Next::kEnd;
  bool failed = false;
  try {
    next = session_.Send(now_ms);
  } catch (...) {
    failed = true;
  }
  return GoOn(next, failed);
}

bool AcceptedConnection::GoOn(Session::Next next, bool failed) {
  if (next == Session::Next::kEnd) {
    // A thrown exception replaces the session's own reason; an empty reason yields the bare
    // "checker disconnected" below.
    End(failed ? std::string("connection failed") : session_.ended());
    return false;
  }
  next_ = next;
  return true;
}

void AcceptedConnection::Stop() { End("library stopping"); }

void AcceptedConnection::End(const std::string& why) {
  // GoOn and Stop can both reach End, so a second call does nothing.
  if (!open_) return;
  open_ = false;
  keeper_->Close(session_.socket());
  // A logging failure is dropped here because the socket is already closed and the connection
  // already counts as ended.
  try {
    log_.Connection(
        ConnectionEvent::kDisconnected, session_.ip(),
        why.empty() ? "checker disconnected" : "checker disconnected: " + why);
  } catch (...) {
  }
}

}  // namespace spr_lan
