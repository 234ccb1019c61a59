// Time and waits. Everything in the service that reads the time of day,
// measures an interval or waits goes through a Clock, so tests can drive a
// fake one instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace spr {

// A local calendar time, as the wall clock of the machine shows it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // The current local time.
  virtual LocalTime Now() = 0;
  // Milliseconds on a clock that never goes back; the origin is arbitrary.
  virtual int64_t MonotonicMs() = 0;
  // Blocks the calling thread for `ms` milliseconds.
  virtual void SleepMs(int64_t ms) = 0;
  // Waits on `cv` for at most `ms` milliseconds or until notified; may
  // return early, so callers test their condition and the time again.
  // REQUIRES: `lock` is held.
  virtual void WaitFor(std::condition_variable& cv,
                       std::unique_lock<std::mutex>& lock, int64_t ms) = 0;
  // Waits a whole `ms` milliseconds unless `done()` comes true first:
  // true, as soon as it does, when it did. Whoever makes `done()` true
  // does so holding `lock`'s mutex and notifies `cv`.
  // REQUIRES: `lock` is held.
  virtual bool WaitForUnless(std::condition_variable& cv,
                             std::unique_lock<std::mutex>& lock, int64_t ms,
                             const std::function<bool()>& done) {
    const int64_t end = MonotonicMs() + ms;
    for (;;) {
      if (done()) return true;
      const int64_t now = MonotonicMs();
      if (now >= end) return false;
      WaitFor(cv, lock, end - now);
    }
  }

  // The machine's real clock; lives for the whole process.
  static Clock& System();
};

// While one lives, the real clock's short waits (SleepMs(1)) last about what
// they ask for. Windows otherwise rounds a wait up to its timer tick, about
// 15.6 ms; where it offers no high-resolution timer, the tick is shortened
// to 1 ms for this object's life, and only for it. Elsewhere it does
// nothing. Any thread; they may nest.
class PreciseShortWaits {
 public:
  PreciseShortWaits();
  ~PreciseShortWaits();
  PreciseShortWaits(const PreciseShortWaits&) = delete;
  PreciseShortWaits& operator=(const PreciseShortWaits&) = delete;

 private:
  // The tick was shortened and is to be given back (Windows only).
  [[maybe_unused]] bool raised_ = false;
};

}  // namespace spr
