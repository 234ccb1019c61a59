/*
 * Supplies the real clock: System hands out one SystemClock made on first call, whose WaitFor is a
 * timed condition-variable wait.
 */
#include <chrono>

#include "platform/system_clock.h"

namespace spr {

void SystemClock::WaitFor(std::condition_variable& cv,
                          std::unique_lock<std::mutex>& lock, int64_t ms) {
  cv.wait_for(lock, std::chrono::milliseconds(ms));
}

Clock& Clock::System() {
  static SystemClock clock;
  return clock;
}

}  // namespace spr
