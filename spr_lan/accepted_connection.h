// A connection a checker opened to the listener, as the loop drives it:
// the session answers in Step and sends in Send. The server counts it in
// its ConnectionCounts before it makes it; it leaves the counts and closes
// its socket when it ends.
#pragma once

#include <cstddef>
#include <string>

#include "spr_lan/connection_counts.h"
#include "spr_lan/library_log.h"
#include "spr_lan/session.h"
#include "spr_lan/waitable.h"

namespace spr_lan {

class AcceptedConnection final : public Waitable {
 public:
  // All pointers must outlive the connection, which takes the socket
  // (already kept by `keeper`) over.
  AcceptedConnection(SocketHandle socket, const std::string& ip,
                     Responder* responder, const SessionLimits& limits,
                     int64_t now_ms, SocketKeeper* keeper,
                     ConnectionCounts* counts);
  ~AcceptedConnection() override;
  AcceptedConnection(const AcceptedConnection&) = delete;
  AcceptedConnection& operator=(const AcceptedConnection&) = delete;

  spr::PollItem Wanted(int64_t now_ms) const override;
  int64_t Deadline() const override;
  bool Step(int64_t now_ms, unsigned found) override;
  bool Send(int64_t now_ms) override;
  void Stop() override;

 private:
  // Goes on as `next` says; false, with the connection ended, at kEnd.
  bool GoOn(Session::Next next, bool failed);
  void End(const std::string& why);

  Session session_;
  LibraryLog& log_;
  SocketKeeper* const keeper_;
  ConnectionCounts* const counts_;
  Session::Next next_ = Session::Next::kRead;
  bool open_ = true;
};

}  // namespace spr_lan
