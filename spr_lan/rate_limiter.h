// Lets through at most one event of each kind per interval and counts the
// ones it holds back, so a flood of refusals leaves a few log lines only.
// Pure logic: the caller passes the time; not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace spr_lan {

class RateLimiter {
 public:
  RateLimiter(int kind_count, int64_t interval_ms);

  // Whether an event of `kind` at `now_ms` may be logged; if so,
  // *suppressed is the number of events of that kind held back since the
  // last one let through.
  bool Admit(int kind, int64_t now_ms, int64_t* suppressed);

  struct Held {
    int kind;
    int64_t count;
  };
  // The kinds whose held-back events are at least one interval old, with
  // their counts; reporting them counts as letting an event through.
  std::vector<Held> TakeOverdue(int64_t now_ms);

 private:
  struct State {
    bool ever = false;  // an event was let through before
    int64_t last_ms = 0;
    int64_t held = 0;
  };
  const int64_t interval_ms_;
  std::vector<State> states_;
};

}  // namespace spr_lan
