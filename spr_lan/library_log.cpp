#include "spr_lan/library_log.h"

#include <chrono>

namespace spr_lan {
namespace {

constexpr int64_t kIntervalMs = 1000;

const char* RefusalLabel(int kind) {
  static const char* const kLabels[] = {
      "connections refused (not in allow list)",
      "connections refused (too many connections)",
      "lines dropped (too long)",
      "lines dropped (byte not allowed)",
      "unfinished lines dropped",
      "accept failures",
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] ==
                static_cast<size_t>(Refusal::kCount));
  return kLabels[kind];
}

const char* ConnectionLabel(int kind) {
  static const char* const kLabels[] = {
      "checkers connected",
      "checkers disconnected",
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] ==
                static_cast<size_t>(ConnectionEvent::kCount));
  return kLabels[kind];
}

}  // namespace

LibraryLog::LibraryLog(LogCallback on_log)
    : on_log_(on_log),
      refusals_(static_cast<int>(Refusal::kCount), kIntervalMs),
      connections_(static_cast<int>(ConnectionEvent::kCount), kIntervalMs,
                   kConnectionLinesPerSecond) {}

void LibraryLog::Own(const std::string& message) {
  on_log_(kOwnAddress, 0, 0, message.c_str());
}

void LibraryLog::Peer(const std::string& ip, const std::string& message) {
  on_log_(ip.c_str(), 0, 0, message.c_str());
}

void LibraryLog::Refused(Refusal kind, const std::string& ip,
                         const std::string& message) {
  Limited(/*connection_event=*/false, static_cast<int>(kind), ip, message);
}

void LibraryLog::Connection(ConnectionEvent kind, const std::string& ip,
                            const std::string& message) {
  Limited(/*connection_event=*/true, static_cast<int>(kind), ip, message);
}

void LibraryLog::Limited(bool connection_event, int kind, const std::string& ip,
                         const std::string& message) {
  int64_t suppressed = 0;
  {
    spr::MutexLock lock(&mu_);
    RateLimiter& limiter = connection_event ? connections_ : refusals_;
    if (!limiter.Admit(kind, NowMs(), &suppressed)) return;
  }
  if (suppressed == 0) {
    Peer(ip, message);
  } else {
    Peer(ip, message + " (" + std::to_string(suppressed) +
                 " more like it since the last such line)");
  }
}

void LibraryLog::FlushHeldBack() {
  std::vector<RateLimiter::Held> refusals, connections;
  {
    spr::MutexLock lock(&mu_);
    const int64_t now = NowMs();
    refusals = refusals_.TakeOverdue(now);
    connections = connections_.TakeOverdue(now);
  }
  LogHeldBack(refusals, connections);
}

void LibraryLog::FlushAllHeldBack() {
  std::vector<RateLimiter::Held> refusals, connections;
  {
    spr::MutexLock lock(&mu_);
    refusals = refusals_.TakeAll();
    connections = connections_.TakeAll();
  }
  LogHeldBack(refusals, connections);
}

void LibraryLog::LogHeldBack(
    const std::vector<RateLimiter::Held>& refusals,
    const std::vector<RateLimiter::Held>& connections) {
  for (const RateLimiter::Held& held : refusals)
    Own(std::to_string(held.count) + " more " + RefusalLabel(held.kind) +
        " since the last such line");
  for (const RateLimiter::Held& held : connections)
    Own(std::to_string(held.count) + " more " + ConnectionLabel(held.kind) +
        " since the last such line");
}

int64_t LibraryLog::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace spr_lan
