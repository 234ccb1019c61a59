// The checker network: a listener with its accept thread, and a few
// network threads that serve the connections, each a Session.
//
// Threads: Start and Stop run on the caller's thread (one at a time, see
// entry_points.cpp); the accept thread takes clients and hands each to the
// network thread with the fewest; the network threads call the service's
// callbacks. Stop joins every thread, so no callback runs after it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checkerlib/checker_library.h"
#include "platform/mutex.h"
#include "platform/socket.h"
#include "spr_lan/config.h"
#include "spr_lan/library_log.h"
#include "spr_lan/network_thread.h"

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
  bool StartNetworkThreads(std::string* error);
  void AcceptLoop();
  void AcceptOne();
  // Refuses the client or hands it to a network thread.
  void TakeClient(spr::Socket client, const IpAddress& peer) EXCLUDES(mu_);
  NetworkThread& LeastBusyThread();
  // A network thread's connection is over: its place is free, its socket
  // closed, then the log says so.
  void ConnectionEnded(SocketHandle socket, const std::string& ip,
                       const std::string& why) EXCLUDES(mu_);
  // Frees the connection's place and closes its socket (never a socket
  // Stop may still shut down).
  void ForgetSocket(SocketHandle socket) EXCLUDES(mu_);
  std::string Describe() const;

  // Constant after construction.
  const Config config_;
  const QueryCallback on_query_;
  LibraryLog log_;
  std::atomic<bool> stopping_{false};
  const SessionContext context_;

  // Set by Start before the accept thread exists; closed by Stop.
  spr::Socket listener_;
  uint16_t port_ = 0;
  spr::Waker waker_;
  std::thread accept_thread_;
  std::vector<std::unique_ptr<NetworkThread>> network_threads_;

  spr::Mutex mu_;
  // The open connections' sockets, so that Stop can end them all at once.
  std::vector<SocketHandle> open_sockets_ GUARDED_BY(mu_);
};

}  // namespace spr_lan
