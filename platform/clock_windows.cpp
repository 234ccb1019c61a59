#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace spr {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime Now() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth,  st.wDay,
                     st.wHour, st.wMinute, st.wSecond};
  }

  int64_t MonotonicMs() override {
    return static_cast<int64_t>(GetTickCount64());
  }

  void SleepMs(int64_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override {
    cv.wait_for(lock, std::chrono::milliseconds(ms));
  }
};

}  // namespace

Clock& Clock::System() {
  static SystemClock clock;
  return clock;
}

}  // namespace spr
