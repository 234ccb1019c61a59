// How fast one checker may ask: at most `per_second` lookups in any second
// (max_queries_per_second); what comes faster is dropped. Nobody scans more
// than a few codes a second, so only a flood meets the limit. Pure logic:
// the caller passes the time; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spr_lan {

class QueryPace {
 public:
  // 0: no limit.
  explicit QueryPace(int per_second);

  // Whether a lookup at `now_ms` is within the limit; if so it counts.
  bool Admit(int64_t now_ms);
  int per_second() const { return static_cast<int>(per_second_); }
  // When the last lookup was let through; INT64_MIN before the first.
  int64_t last_ms() const { return last_ms_; }

 private:
  const size_t per_second_;
  // The times of the last lookups let through, at most per_second_ of
  // them; the oldest at next_ once it is full.
  std::vector<int64_t> times_;
  size_t next_ = 0;
  int64_t last_ms_ = INT64_MIN;
};

}  // namespace spr_lan
