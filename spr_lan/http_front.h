// Web checkers, Android price checkers and kiosk tablets: HTTP on the
// http_listen socket the server opened, served by GNU libmicrohttpd on a
// thread of its own. Each price page is a query like any other: the
// service's callback gets the client's address and the code, under the
// same code rules as a checker's line. The status and the metrics read the
// server's StatusSource.
//
// Limits: only GET and HEAD; the request line and headers at most
// kMaxRequestHeadBytes; `allow` for every request, `status_allow` for the
// status and the metrics; the connections count in the server's
// ConnectionCounts; max_queries_per_second per client address. A
// connection that has not sent its whole request within line_timeout_ms of
// its request line is cut, and logged; one that sent none within
// line_timeout_ms of opening or of its last answer is closed, quietly (a
// browser opens connections ahead and keeps them).
// The cutting runs on the library's loop (watch()); it ends a connection
// by shutting its socket down, which the HTTP thread then sees.
//
// Threads: the HTTP thread runs every callback and owns the pages' state;
// `mu_` guards the open connections, which the loop's watch reads too;
// Start and Stop run on the server's caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "checkerlib/checker_library.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/socket.h"
#include "spr_lan/config.h"
#include "spr_lan/connection_counts.h"
#include "spr_lan/http_pages.h"
#include "spr_lan/library_log.h"
#include "spr_lan/query_pace.h"
#include "spr_lan/waitable.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace spr_lan {

// The request line and headers a client may send.
inline constexpr size_t kMaxRequestHeadBytes = 8 * 1024;

// What the status and the metrics tell; thread-safe.
class StatusSource {
 public:
  virtual StatusReport Report() = 0;

 protected:
  ~StatusSource() = default;
};

struct HttpParts {
  const Config* config;
  QueryCallback on_query;
  LibraryLog* log;
  const std::atomic<bool>* stopping;  // set by the library's stop
  spr::Clock* clock;
  ConnectionCounts* counts;
  StatusSource* status;
};

class HttpFront {
 public:
  // Everything in `parts` must outlive the front.
  explicit HttpFront(const HttpParts& parts);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Serves HTTP on `listener` (listening already) from the HTTP thread;
  // false with *error when the thread cannot start.
  bool Start(spr::Socket listener, std::string* error);
  // Ends every HTTP connection, the listener and the thread: no callback
  // runs after it returns.
  void Stop();

  // The loop's part, cutting the connections too slow with their request.
  std::unique_ptr<Waitable> MakeWatch();

 private:
  class Watch;
  struct Client;
  struct Reply;

  // libmicrohttpd's callbacks, which call the members below; nothing is
  // thrown out of them.
  friend struct HttpCallbacks;

  bool Allowed(const void* sockaddr);
  void Opened(MHD_Connection* connection, void** socket_context)
      EXCLUDES(mu_);
  void Closed(Client* client) EXCLUDES(mu_);
  void RequestLineCame(Client* client) EXCLUDES(mu_);
  void Answered(Client* client) EXCLUDES(mu_);
  // Refuses a request for its head (method, size) as soon as the head
  // came; false when the refusal cannot be queued.
  bool CheckHead(MHD_Connection* connection, const Client& client,
                 const char* url, const char* method, const char* version);
  // Queues the answer to a whole request; false when it cannot.
  bool Serve(MHD_Connection* connection, const Client& client,
             const std::string& url);
  bool Send(MHD_Connection* connection, const Reply& reply);
  Reply Route(MHD_Connection* connection, const Client& client,
              const std::string& url);
  Reply Price(const Client& client, const std::string& code, bool json);
  Reply Status(const Client& client, const std::string& url);
  // Asks the service about `code`; the answer is in answer_.
  void Ask(const std::string& ip, const std::string& code);
  bool WithinPace(const std::string& ip);

  // The loop's side.
  int64_t NextCutMs() const EXCLUDES(mu_);
  void CutSlow(int64_t now_ms) EXCLUDES(mu_);

  // Constant after construction.
  const HttpParts parts_;
  const Config& config_;
  LibraryLog& log_;
  spr::Clock& clock_;

  MHD_Daemon* daemon_ = nullptr;  // Start's and Stop's

  // The HTTP thread's own.
  std::unordered_map<std::string, QueryPace> paces_;  // per client address
  char answer_[kMaxAnswerBytes] = {};
  char text2_[kMaxText2Bytes] = {};

  mutable spr::Mutex mu_;
  std::unordered_set<Client*> clients_ GUARDED_BY(mu_);
};

}  // namespace spr_lan
