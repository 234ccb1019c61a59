// Lets through at most `burst` events of each kind per interval and counts
// the ones it holds back, so a flood of refusals or connections leaves a
// few log lines only. Pure logic: the caller passes the time; not
// thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace spr_lan {

class RateLimiter {
 public:
  RateLimiter(int kind_count, int64_t interval_ms, int burst = 1);

  // Whether an event of `kind` at `now_ms` may be logged; if so,
  // *suppressed is the number of events of that kind held back before it
  // (and not yet reported).
  bool Admit(int kind, int64_t now_ms, int64_t* suppressed);

  struct Held {
    int kind;
    int64_t count;
  };
  // The kinds whose held-back events are at least one interval old, with
  // their counts; reporting them counts as letting an event through.
  std::vector<Held> TakeOverdue(int64_t now_ms);
  // Every kind with held-back events, whatever their age (at the end).
  std::vector<Held> TakeAll();

 private:
  struct State {
    bool ever = false;         // an event was let through before
    int64_t window_start = 0;  // when the current interval began
    int admitted = 0;          // events let through in it
    int64_t held = 0;          // events held back, not yet reported
  };
  const int64_t interval_ms_;
  const int burst_;
  std::vector<State> states_;
};

}  // namespace spr_lan
