// The real checker library with a clock the test drives instead of the
// system's, for the service's tests of limits that take minutes: its
// milliseconds are the number in the file SPR_TEST_CLOCK_FILE names (the
// test writes it; it stands still in between), the system's while there is
// none. Waits are real: the library wakes at least every second and then
// sees the time the test set.
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "spr_lan/testing_hooks.h"

namespace {

class FileClock final : public spr::Clock {
 public:
  spr::LocalTime Now() override { return system_.Now(); }
  int64_t MonotonicMs() override {
    const char* path = std::getenv("SPR_TEST_CLOCK_FILE");
    std::ifstream in(path != nullptr ? path : "");
    long long ms = 0;
    if (in >> ms) return ms;
    return system_.MonotonicMs();
  }
  void SleepMs(int64_t ms) override { system_.SleepMs(ms); }
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override {
    system_.WaitFor(cv, lock, ms);
  }

 private:
  spr::Clock& system_ = spr::Clock::System();
};

// Set when the library is loaded, before anything starts it.
struct InstallClock {
  InstallClock() { spr_lan::SetClockForTesting(&clock); }
  FileClock clock;
} install_clock;

}  // namespace
