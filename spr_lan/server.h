// The checker network: a listener with its accept thread, and one thread
// per checker connection running a Session.
//
// Threads: Start and Stop run on the caller's thread (one at a time, see
// entry_points.cpp); the accept thread takes clients and reaps finished
// connection threads; each connection thread calls the service's
// callbacks. Stop joins every thread, so no callback runs after it.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "checkerlib/checker_library.h"
#include "platform/mutex.h"
#include "spr_lan/config.h"
#include "spr_lan/library_log.h"
#include "spr_lan/socket.h"

namespace spr_lan {

class Server {
 public:
  Server(const Config& config, QueryCallback on_query, LogCallback on_log);
  // REQUIRES: Stop() was called, or Start() failed.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and starts the accept thread. Returns a StartResult value
  // (kStartListening, kStartCannotBind, kStartNetworkError) and *error.
  int32_t Start(std::string* error);
  // Stops accepting, ends every connection and waits for their threads.
  void Stop() EXCLUDES(mu_);

  // The port listened on (the chosen one when the configuration says 0).
  uint16_t port() const { return port_; }

 private:
  struct Connection {
    SocketHandle socket = kNoSocket;  // guarded by mu_; closed when done
    std::string ip;
    std::thread thread;  // set and joined by the accept thread or Stop
    bool done = false;   // guarded by mu_
  };

  void AcceptLoop();
  void AcceptOne();
  // Refuses the client or hands it to a connection thread of its own.
  void TakeClient(SocketHandle client, const IpAddress& peer) EXCLUDES(mu_);
  void RunConnection(Connection* connection) EXCLUDES(mu_);
  void FinishConnection(Connection* connection) EXCLUDES(mu_);
  // Joins the threads of connections that ended.
  void ReapFinished() EXCLUDES(mu_);
  std::string Describe() const;

  // Constant after construction.
  const Config config_;
  const QueryCallback on_query_;
  LibraryLog log_;

  // Set by Start before the accept thread exists; closed by Stop.
  SocketHandle listener_ = kNoSocket;
  uint16_t port_ = 0;
  Waker waker_;
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};

  spr::Mutex mu_;
  std::list<std::unique_ptr<Connection>> connections_ GUARDED_BY(mu_);
  int open_connections_ GUARDED_BY(mu_) = 0;
};

}  // namespace spr_lan
