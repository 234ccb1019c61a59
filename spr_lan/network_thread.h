// A network thread: serves a share of the checker connections, waiting on
// all their sockets at once and calling the service's query callback for
// their codes. A few of them serve every checker, so the service sees a
// few callers at a time instead of one thread per checker.
//
// Threads: Add runs on the accept thread, Join on the library's stop; the
// sessions belong to the network thread alone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/socket.h"
#include "spr_lan/session.h"

namespace spr_lan {

class NetworkThread {
 public:
  // Called on the network thread when a connection is over, with why (""
  // when the checker closed it); closes its socket.
  using EndedFn = std::function<void(SocketHandle socket, const std::string& ip,
                                     const std::string& why)>;

  // `context` must outlive the thread.
  NetworkThread(const SessionContext& context, EndedFn on_ended);
  // REQUIRES: Join() was called, or Start() failed.
  ~NetworkThread() = default;
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  bool Start(std::string* error);
  // Hands a connected checker to the thread; false when there is no
  // memory to take it.
  bool Add(SocketHandle socket, std::string ip) EXCLUDES(mu_);
  // Once the library's stopping flag is set: wakes the thread and waits
  // for it. Every connection it served has ended when this returns.
  void Join();

  // Connections handed to the thread and not ended yet.
  int connections() const { return connections_.load(); }

 private:
  struct Incoming {
    SocketHandle socket;
    std::string ip;
  };

  void Run();
  void Loop();
  void TakeIncoming() EXCLUDES(mu_);
  // Serves the connections that are ready or due; ends those that are over.
  void ServeDue(Session::Clock::time_point now);
  enum class Phase { kAnswer, kSend };
  // One step of a session; ends it when it is over.
  void Step(size_t index, Phase phase, Session::Clock::time_point now);
  // How long the wait may last: until the nearest deadline (-1: none).
  int WaitMs(Session::Clock::time_point now) const;
  void End(size_t index, const std::string& why);
  void EndAll();

  const SessionContext context_;
  const EndedFn on_ended_;
  spr::Waker waker_;
  std::thread thread_;
  std::atomic<int> connections_{0};

  spr::Mutex mu_;
  std::vector<Incoming> incoming_ GUARDED_BY(mu_);

  // The network thread's own: items_[i] waits on sessions_[i]'s socket.
  std::vector<std::unique_ptr<Session>> sessions_;
  std::vector<spr::PollItem> items_;
};

}  // namespace spr_lan
