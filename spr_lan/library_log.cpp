/*
 * Turns the library's events into log callback lines. Own and Peer pass a message straight
 * through. Refused and Connection go through Limited, which asks one of two rate limiters, both
 * guarded by mu_, whether to log the line. The counts those limiters hold back are written later
 * as summary lines: FlushHeldBack writes only the overdue ones, and FlushAllHeldBack writes all of
 * them and also copies them to standard error. The summaries are labelled from two tables indexed
 * by the enum values, so each table's order must match its enum.
 */
#include "spr_lan/library_log.h"

#include <cstdio>

namespace spr_lan {
namespace {

// Both limiters count each kind over a one-second window.
constexpr int64_t kIntervalMs = 1000;

std::string RefusalLabel(int kind) {
  static const char* const kLabels[] = {
      "connections refused (not in allow list)",
      "connections refused (too many connections)",
      "lines dropped (too long)",
      "lines dropped (byte not allowed)",
      "unfinished lines dropped",
      "accept failures",
      "lines dropped (no code)",
      "answers not sent",
      "lines dropped (GS1-128 without GTIN)",
      "queries dropped (max_queries_per_second)",
      "connections refused (max_connections_per_address)",
      "connections closed (idle_timeout_s)",
      "datagrams refused (more than one message)",
      "datagrams refused (from this service's own port)",
      "HTTP requests refused (method not GET or HEAD)",
      "HTTP requests refused (request line and headers too large)",
      "HTTP requests for no page",
      "HTTP requests refused (status page not in status_allow)",
  };
  // Keeps the table in step with Refusal: adding a kind before kNotScanFirst without adding its
  // label here fails to compile.
  static_assert(sizeof kLabels / sizeof kLabels[0] ==
                static_cast<size_t>(Refusal::kNotScanFirst));
  // Not-scan kinds have no entry in the table; their label is built from the message kind instead.
  // For example, kind kNotScanFirst + 2 gives MessageKind value kCard + 2, the inverse of
  // NotScanRefusal.
  if (kind >= static_cast<int>(Refusal::kNotScanFirst)) {
    const int message = kind - static_cast<int>(Refusal::kNotScanFirst) +
                        static_cast<int>(MessageKind::kCard);
    return std::string("messages not looked up (") +
           MessageKindText(static_cast<MessageKind>(message)) + ")";
  }
  return kLabels[kind];
}

const char* ConnectionLabel(int kind) {
  static const char* const kLabels[] = {
      "checkers connected",
      "checkers disconnected",
      "connection attempts",
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] ==
                static_cast<size_t>(ConnectionEvent::kCount));
  // The static_assert above ties this table's length to ConnectionEvent::kCount.
  return kLabels[kind];
}

}  // namespace

Refusal NotScanRefusal(MessageKind kind) {
  // Offsets the message kind from kCard onto kNotScanFirst, so kCard maps to kNotScanFirst itself;
  // a kScan argument would fall outside the not-scan range.
  return static_cast<Refusal>(static_cast<int>(Refusal::kNotScanFirst) +
                              static_cast<int>(kind) -
                              static_cast<int>(MessageKind::kCard));
}

LibraryLog::LibraryLog(LogCallback on_log, spr::Clock& clock)
    : on_log_(on_log),
      clock_(clock),
      refusals_(static_cast<int>(Refusal::kCount), kIntervalMs),
      connections_(static_cast<int>(ConnectionEvent::kCount), kIntervalMs,
                   kConnectionLinesPerSecond) {}

void LibraryLog::Own(const std::string& message) {
  on_log_(kOwnAddress, 0, 0, message.c_str());
}

void LibraryLog::Peer(const std::string& ip, const std::string& message) {
  on_log_(ip.c_str(), 0, 0, message.c_str());
}

void LibraryLog::Refused(Transport transport, Refusal kind,
                         const std::string& ip, const std::string& message) {
  // The refusal is counted in traffic() even when its line is held back.
  traffic_.CountRefusal(transport);
  Limited(/*connection_event=*/false, static_cast<int>(kind), ip, message);
}

void LibraryLog::Connection(ConnectionEvent kind, const std::string& ip,
                            const std::string& message) {
  Limited(/*connection_event=*/true, static_cast<int>(kind), ip, message);
}

void LibraryLog::Limited(bool connection_event, int kind, const std::string& ip,
                         const std::string& message) {
  // Only the limiter decision is made under mu_; the callback runs after the lock is released, so
  // a slow callback never holds other threads waiting on mu_.
  int64_t suppressed = 0;
  {
    spr::MutexLock lock(&mu_);
    RateLimiter& limiter = connection_event ? connections_ : refusals_;
    // A line the limiter does not admit is dropped here; it reappears only as a count in a later
    // line or in a flush.
    if (!limiter.Admit(kind, NowMs(), &suppressed)) return;
  }
  if (suppressed == 0) {
    Peer(ip, message);
  } else {
    // The count reported by Admit is appended to the admitted line, so no held-back event goes
    // unmentioned.
    Peer(ip, message + " (" + std::to_string(suppressed) +
                 " more like it since the last such line)");
  }
}

void LibraryLog::FlushHeldBack() {
  std::vector<RateLimiter::Held> refusals, connections;
  {
    spr::MutexLock lock(&mu_);
    const int64_t now = NowMs();
    // Both lists are taken under the lock and written after it is released, for the same reason as
    // in Limited.
    refusals = refusals_.TakeOverdue(now);
    connections = connections_.TakeOverdue(now);
  }
  LogHeldBack(refusals, connections, false);
}

void LibraryLog::FlushAllHeldBack() {
  std::vector<RateLimiter::Held> refusals, connections;
  {
    spr::MutexLock lock(&mu_);
    refusals = refusals_.TakeAll();
    connections = connections_.TakeAll();
  }
  LogHeldBack(refusals, connections, true);
}

void LibraryLog::LogHeldBack(const std::vector<RateLimiter::Held>& refusals,
                             const std::vector<RateLimiter::Held>& connections,
                             bool to_standard_error) {
  // Each summary line goes to the callback under the library's own address.
  const auto say = [&](const std::string& what, int64_t count) {
    const std::string line =
        std::to_string(count) + " more " + what + " since the last such line";
    Own(line);
    if (to_standard_error) std::fprintf(stderr, "spr_lan: %s\n", line.c_str());
  };
  for (const RateLimiter::Held& held : refusals)
    say(RefusalLabel(held.kind), held.count);
  for (const RateLimiter::Held& held : connections)
    say(ConnectionLabel(held.kind), held.count);
  // The flush ensures standard error is written out before the library stops.
  if (to_standard_error) std::fflush(stderr);
}

}  // namespace spr_lan
