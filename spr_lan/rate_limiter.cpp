#include "spr_lan/rate_limiter.h"

namespace spr_lan {

RateLimiter::RateLimiter(int kind_count, int64_t interval_ms)
    : interval_ms_(interval_ms), states_(kind_count) {}

bool RateLimiter::Admit(int kind, int64_t now_ms, int64_t* suppressed) {
  State& s = states_[kind];
  if (s.ever && now_ms - s.last_ms < interval_ms_) {
    ++s.held;
    return false;
  }
  *suppressed = s.held;
  s = State{true, now_ms, 0};
  return true;
}

std::vector<RateLimiter::Held> RateLimiter::TakeOverdue(int64_t now_ms) {
  std::vector<Held> overdue;
  for (int kind = 0; kind < static_cast<int>(states_.size()); ++kind) {
    State& s = states_[kind];
    if (s.held == 0 || now_ms - s.last_ms < interval_ms_) continue;
    overdue.push_back({kind, s.held});
    s = State{true, now_ms, 0};
  }
  return overdue;
}

}  // namespace spr_lan
