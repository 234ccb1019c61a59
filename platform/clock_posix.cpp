#include <time.h>

#include <chrono>
#include <thread>

#include "platform/system_clock.h"

namespace spr {

// The calendar time is worked out once a second per thread: every lookup's
// log line asks for it.
LocalTime SystemClock::Now() {
  thread_local time_t worked_out = -1;
  thread_local LocalTime local;
  const time_t now = time(nullptr);
  if (now != worked_out) {
    struct tm tm_local;
    localtime_r(&now, &tm_local);
    local = LocalTime{tm_local.tm_year + 1900, tm_local.tm_mon + 1,
                      tm_local.tm_mday,        tm_local.tm_hour,
                      tm_local.tm_min,         tm_local.tm_sec};
    worked_out = now;
  }
  return local;
}

int64_t SystemClock::MonotonicMs() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return duration_cast<milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::SleepMs(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Short waits already keep to the millisecond here.
PreciseShortWaits::PreciseShortWaits() {}
PreciseShortWaits::~PreciseShortWaits() {}

}  // namespace spr
