#include "spr_lan/query_pace.h"

namespace spr_lan {
namespace {

constexpr int64_t kSecondMs = 1000;

}  // namespace

QueryPace::QueryPace(int per_second)
    : per_second_(per_second > 0 ? static_cast<size_t>(per_second) : 0) {}

bool QueryPace::Admit(int64_t now_ms) {
  if (per_second_ == 0) {
    last_ms_ = now_ms;
    return true;
  }
  if (times_.size() < per_second_) {
    times_.push_back(now_ms);
  } else {
    // The oldest of the last per_second_ lookups must be a second old.
    if (now_ms - times_[next_] < kSecondMs) return false;
    times_[next_] = now_ms;
    next_ = (next_ + 1) % per_second_;
  }
  last_ms_ = now_ms;
  return true;
}

}  // namespace spr_lan
