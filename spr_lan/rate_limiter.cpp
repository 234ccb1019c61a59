/*
 * Keeps one window per kind, opened by the first event let through once the previous window has
 * run out. Admit reports the held count of the old window when it opens a new one; TakeOverdue and
 * TakeAll report held counts without waiting for an event.
 */
#include "spr_lan/rate_limiter.h"

namespace spr_lan {

RateLimiter::RateLimiter(int kind_count, int64_t interval_ms, int burst)
    : interval_ms_(interval_ms), burst_(burst), states_(kind_count) {}

bool RateLimiter::Admit(int kind, int64_t now_ms, int64_t* suppressed) {
  State& s = states_[kind];
  // The window starts at the admitted event's own time, not on interval boundaries.
  if (!s.ever || now_ms - s.window_start >= interval_ms_) {
    *suppressed = s.held;
    s = State{true, now_ms, 1, 0};
    return true;
  }
  // Once an event is held, later ones in the window are held too, even when the burst is not used
  // up.
  if (s.admitted < burst_ && s.held == 0) {
    ++s.admitted;
    *suppressed = 0;
    return true;
  }
  ++s.held;
  return false;
}

std::vector<RateLimiter::Held> RateLimiter::TakeOverdue(int64_t now_ms) {
  std::vector<Held> overdue;
  for (int kind = 0; kind < static_cast<int>(states_.size()); ++kind) {
    State& s = states_[kind];
    if (s.held == 0 || now_ms - s.window_start < interval_ms_) continue;
    overdue.push_back({kind, s.held});
    // Reporting opens a new window with one event counted, so with burst 1 the next event in it is
    // held.
    s = State{true, now_ms, 1, 0};
  }
  return overdue;
}

std::vector<RateLimiter::Held> RateLimiter::TakeAll() {
  std::vector<Held> all;
  for (int kind = 0; kind < static_cast<int>(states_.size()); ++kind) {
    State& s = states_[kind];
    if (s.held == 0) continue;
    all.push_back({kind, s.held});
    // Only the held count is cleared; the window keeps running.
    s.held = 0;
  }
  return all;
}

}  // namespace spr_lan
