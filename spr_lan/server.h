// The checker network: one thread, the loop, serves the TCP listener, the
// connections checkers opened, the connections to terminals in their
// TCP-server mode and the UDP socket, waiting on all their sockets at once
// and calling the service's callbacks. It never blocks on one peer. Web
// checkers are served by the HTTP front on a thread of its own.
//
// Threads: Start and Stop run on the caller's thread (one at a time, see
// entry_points.cpp); the loop owns every connection. Stop ends every
// connection and closes the listener at once, even while the loop is in a
// callback, then waits for the loop and the HTTP thread: no callback runs
// after it returns. Report runs on the HTTP thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checkerlib/checker_library.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/socket.h"
#include "spr_lan/accepted_connection.h"
#include "spr_lan/config.h"
#include "spr_lan/connection_counts.h"
#include "spr_lan/datagram_port.h"
#include "spr_lan/framing.h"
#include "spr_lan/http_front.h"
#include "spr_lan/library_log.h"
#include "spr_lan/responder.h"
#include "spr_lan/session.h"
#include "spr_lan/terminal_board.h"
#include "spr_lan/terminal_link.h"
#include "spr_lan/waitable.h"

namespace spr_lan {

class Server final : private SocketKeeper, private StatusSource {
 public:
  // `clock` must outlive the server.
  Server(const Config& config, QueryCallback on_query, LogCallback on_log,
         spr::Clock& clock);
  // REQUIRES: Stop() was called, or Start() failed.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens (TCP, and UDP when configured) and starts the loop; the
  // terminals are connected to by the loop, so they delay nothing here.
  // Returns a StartResult value (kStartListening, kStartCannotBind,
  // kStartNetworkError) and *error.
  int32_t Start(std::string* error);
  // Stops accepting, ends every connection and waits for the loop.
  void Stop() EXCLUDES(mu_);

  // The ports listened on (the chosen ones when the configuration says 0).
  uint16_t port() const { return port_; }
  uint16_t udp_port() const { return udp_port_; }
  uint16_t http_port() const { return http_port_; }

 private:
  // The listener as the loop waits on it.
  class Listening;

  int32_t OpenListener(std::string* error) EXCLUDES(mu_);
  int32_t OpenDatagramPort(std::string* error);
  int32_t StartHttp(std::string* error);
  void Run();
  void Loop();
  // What every waitable waits for now.
  void PrepareItems(int64_t now_ms);
  int WaitMs(int64_t now_ms) const;
  // Steps the waitables the wait woke, then has them all send.
  void ServeRound(int64_t now_ms);
  // The listener's socket while it accepts; kNoSocket during a pause.
  SocketHandle ListenerToWaitOn(int64_t now_ms) EXCLUDES(mu_);
  void AcceptSome(int64_t now_ms) EXCLUDES(mu_);
  void TakeClient(spr::Socket client, const IpAddress& peer, int64_t now_ms);
  void EndAll();
  std::string Describe() const;
  StatusReport Report() override;

  void Keep(SocketHandle socket) override EXCLUDES(mu_);
  void Close(SocketHandle socket) override EXCLUDES(mu_);

  // Constant after construction.
  const Config config_;
  spr::Clock& clock_;
  LibraryLog log_;
  std::atomic<bool> stopping_{false};
  const Framing framing_;
  const SessionLimits limits_;  // of the connections checkers open

  // Set by Start before the loop exists.
  uint16_t port_ = 0;
  uint16_t udp_port_ = 0;
  uint16_t http_port_ = 0;
  std::string listen_text_ = "?";  // where the listener is bound
  std::string http_text_ = "?";    // where the HTTP listener is bound
  int64_t started_ms_ = 0;
  spr::Waker waker_;
  std::thread thread_;

  // The loop's own (and Start's, before the loop exists).
  Responder responder_;
  // The connections checkers and browsers opened (the HTTP thread's too).
  ConnectionCounts checkers_;
  TerminalBoard terminal_board_;  // written by the loop, read by Report
  std::unique_ptr<HttpFront> http_;  // Start's and Stop's
  // Everything the loop waits on: the listener, the UDP socket, the
  // terminals, then the connections checkers opened.
  std::vector<std::unique_ptr<Waitable>> waitables_;
  std::vector<spr::PollItem> items_;  // waitables_[i] waits on items_[i]
  int64_t accept_again_ms_ = 0;       // after a failed accept; 0: accepting
  int64_t next_flush_ms_ = 0;         // the log's held-back counts

  spr::Mutex mu_;
  // The loop accepts from the listener under mu_, and Stop closes it.
  spr::Socket listener_ GUARDED_BY(mu_);
  // The connections' sockets, so that Stop can end them all at once.
  std::vector<SocketHandle> open_sockets_ GUARDED_BY(mu_);
};

}  // namespace spr_lan
