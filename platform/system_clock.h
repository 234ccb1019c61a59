// The machine's real clock behind Clock::System(). What it asks the system
// is in clock_posix.cpp and clock_windows.cpp; the rest, in clock.cpp, is
// the same everywhere.
#pragma once

#include "platform/clock.h"

namespace spr {

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  int64_t MonotonicMs() override;
  void SleepMs(int64_t ms) override;
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override;
};

}  // namespace spr
