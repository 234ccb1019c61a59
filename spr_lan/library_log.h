// The library's side of the service's log callback: plain ASCII lines with
// the checker's address, or ten dashes for the library's own messages.
// Refusals go through a rate limiter, one line per kind and second at
// most. Thread-safe; the callback may run on several threads at once.
#pragma once

#include <string>

#include "checkerlib/checker_library.h"
#include "platform/mutex.h"
#include "spr_lan/rate_limiter.h"

namespace spr_lan {

inline constexpr char kOwnAddress[] = "----------";

enum class Refusal {
  kNotAllowed,          // client outside the allow list
  kTooManyConnections,  // over max_connections
  kLineTooLong,
  kBadByte,
  kLineStalled,  // unfinished line timed out
  kAcceptFailed,
  kCount
};

class LibraryLog {
 public:
  explicit LibraryLog(LogCallback on_log);

  void Own(const std::string& message);
  void Peer(const std::string& ip, const std::string& message);
  // A refusal of `kind`, logged unless one of the same kind was logged
  // less than a second ago; the next line logged tells how many were not.
  void Refused(Refusal kind, const std::string& ip, const std::string& message)
      EXCLUDES(mu_);
  // Logs the counts of refusals held back for a second or more.
  void FlushHeldBack() EXCLUDES(mu_);

 private:
  static int64_t NowMs();

  const LogCallback on_log_;
  spr::Mutex mu_;
  RateLimiter limiter_ GUARDED_BY(mu_);
};

}  // namespace spr_lan
