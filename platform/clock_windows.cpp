#include <windows.h>
// <mmsystem.h> needs <windows.h> first.
#include <mmsystem.h>

#include <chrono>
#include <thread>

#include "platform/system_clock.h"

// Windows 10 1803 and later; older headers lack it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace spr {
namespace {

// The calling thread's high-resolution waitable timer, made on its first
// use; nullptr where Windows has none (before Windows 10 1803).
HANDLE ThreadPreciseTimer() {
  struct Holder {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr,
                                          CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    ~Holder() {
      if (timer != nullptr) CloseHandle(timer);
    }
  };
  thread_local Holder holder;
  return holder.timer;
}

bool HavePreciseTimers() {
  static const bool have = ThreadPreciseTimer() != nullptr;
  return have;
}

}  // namespace

LocalTime SystemClock::Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth,  st.wDay,
                   st.wHour, st.wMinute, st.wSecond};
}

int64_t SystemClock::MonotonicMs() {
  return static_cast<int64_t>(GetTickCount64());
}

// Windows only: a plain Sleep lasts at least one timer tick (15.6 ms unless
// someone shortened it), so a 1 ms wait per applied line made an import of
// 100,000 lines last 26 minutes. A high-resolution timer keeps to the
// millisecond without changing the tick for the whole machine.
void SystemClock::SleepMs(int64_t ms) {
  const HANDLE timer = ThreadPreciseTimer();
  LARGE_INTEGER due;
  due.QuadPart = -ms * 10000;  // relative, in 100 ns steps
  if (timer != nullptr &&
      SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
      WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
    return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Without high-resolution timers the tick itself is shortened, and given
// back as soon as the short waits are over: a short tick costs the whole
// machine power.
PreciseShortWaits::PreciseShortWaits() {
  if (!HavePreciseTimers()) raised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
}

PreciseShortWaits::~PreciseShortWaits() {
  if (raised_) timeEndPeriod(1);
}

}  // namespace spr
