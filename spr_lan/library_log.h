// The library's side of the service's log callback: plain ASCII lines with
// the checker's address, or ten dashes for the library's own messages.
// Refusals go through a rate limiter, one line per kind and second at
// most; checkers connecting and leaving through another, a few lines per
// second. What they hold back is logged as counts. Thread-safe; the
// callback may run on several threads at once.
#pragma once

#include <string>

#include "checkerlib/checker_library.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "spr_lan/rate_limiter.h"
#include "spr_lan/terminal_message.h"
#include "spr_lan/traffic.h"

namespace spr_lan {

inline constexpr char kOwnAddress[] = "----------";

// Lines about checkers connecting or leaving, per kind and second, before
// the log sums them up.
inline constexpr int kConnectionLinesPerSecond = 10;

enum class Refusal {
  kNotAllowed,          // client outside the allow list
  kTooManyConnections,  // over max_connections
  kLineTooLong,
  kBadByte,
  kLineStalled,  // unfinished line timed out
  kAcceptFailed,
  kNoCode,         // a terminal's prefix or tag without a code
  kAnswerNotSent,  // a datagram answer the system did not take
  kNoGtin,         // a GS1-128 scan without the GTIN looked up
  kTooFast,             // a lookup over max_queries_per_second
  kTooManyFromAddress,  // over max_connections_per_address
  kIdle,                // closed after idle_timeout_s without a message
  kNotOneMessage,       // a datagram of more than one message
  kFromOwnPort,         // a datagram from the library's own UDP port
  kHttpMethod,          // an HTTP method other than GET and HEAD
  kHttpTooLarge,        // an HTTP request line and headers over the limit
  kHttpNotFound,        // an HTTP request for no page of ours
  kStatusNotAllowed,    // the status or metrics outside status_allow
  // A terminal's message that is no scan, one kind per prefix, in the
  // order of MessageKind from kCard on.
  kNotScanFirst,
  kNotScanLast = kNotScanFirst + static_cast<int>(MessageKind::kUnknown) -
                 static_cast<int>(MessageKind::kCard),
  kCount
};
// The refusal kind of a message that is no scan. REQUIRES: kind != kScan.
Refusal NotScanRefusal(MessageKind kind);

enum class ConnectionEvent { kConnected, kDisconnected, kConnecting, kCount };

class LibraryLog {
 public:
  // `clock` must outlive the log.
  LibraryLog(LogCallback on_log, spr::Clock& clock);

  void Own(const std::string& message);
  void Peer(const std::string& ip, const std::string& message);
  // A refusal of `kind` on `transport`, counted in traffic(), and logged
  // unless one of the same kind was logged less than a second ago; the next
  // line logged tells how many were not.
  void Refused(Transport transport, Refusal kind, const std::string& ip,
               const std::string& message) EXCLUDES(mu_);
  // A checker connected or left; logged unless kConnectionLinesPerSecond
  // such lines of the same kind were logged in the last second.
  void Connection(ConnectionEvent kind, const std::string& ip,
                  const std::string& message) EXCLUDES(mu_);
  // Logs the counts of lines held back for a second or more.
  void FlushHeldBack() EXCLUDES(mu_);
  // Logs the counts of every line held back (when the library stops), and
  // writes them to standard error too: the service closes its log before
  // it stops the library, so there they would be lost (on Linux, standard
  // error goes to the service's journal).
  void FlushAllHeldBack() EXCLUDES(mu_);

  // The counts since the library started.
  Traffic& traffic() { return traffic_; }

 private:
  int64_t NowMs() const { return clock_.MonotonicMs(); }
  void Limited(bool connection_event, int kind, const std::string& ip,
               const std::string& message) EXCLUDES(mu_);
  void LogHeldBack(const std::vector<RateLimiter::Held>& refusals,
                   const std::vector<RateLimiter::Held>& connections,
                   bool to_standard_error);

  const LogCallback on_log_;
  spr::Clock& clock_;
  spr::Mutex mu_;
  RateLimiter refusals_ GUARDED_BY(mu_);
  RateLimiter connections_ GUARDED_BY(mu_);
  Traffic traffic_;
};

}  // namespace spr_lan
