/*
 * Runs a handler repeatedly on whichever thread calls Run, one interval after the timer was last
 * enabled. SetEnabled and EnableTickingNow set enabled_at_ms_ under mu_ and notify cv_. Run sleeps
 * on cv_ while the timer is disabled or not yet due, then restarts the interval and calls the
 * handler with the lock released. Shutdown ends Run's loop, and ShutdownAndWait also waits for
 * ticking_ to clear.
 */
#include "service/timer.h"

namespace spr {

Timer::Timer(Clock& clock, int64_t interval_ms, std::function<void()> on_timer)
    : clock_(clock),
      interval_ms_(interval_ms),
      on_timer_(std::move(on_timer)) {}

void Timer::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only a disabled-to-enabled change restarts the interval, so a handler that disables and
  // re-enables starts the next one at its own end.
  if (enabled && !enabled_) enabled_at_ms_ = clock_.MonotonicMs();
  enabled_ = enabled;
  cv_.notify_all();
}

void Timer::EnableTickingNow() {
  std::lock_guard<std::mutex> lock(mu_);
  enabled_ = true;
  // Backdating by one interval makes Run's due time equal to now.
  enabled_at_ms_ = clock_.MonotonicMs() - interval_ms_;
  cv_.notify_all();
}

bool Timer::enabled() {
  std::lock_guard<std::mutex> lock(mu_);
  return enabled_;
}

void Timer::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!shutdown_) {
    if (!enabled_) {
      cv_.wait(lock);
      continue;
    }
    const int64_t due = enabled_at_ms_ + interval_ms_;
    const int64_t now = clock_.MonotonicMs();
    if (now < due) {
      clock_.WaitFor(cv_, lock, due - now);
      continue;
    }
    // Due: restart the interval so a handler that leaves the timer on does
    // not tick again at once, and run the handler without the lock.
    enabled_at_ms_ = now;
    // Lets ShutdownAndWait tell that a handler is running while mu_ is released.
    ticking_ = true;
    lock.unlock();
    on_timer_();
    lock.lock();
    ticking_ = false;
    cv_.notify_all();
  }
}

void Timer::Shutdown() {
  std::lock_guard<std::mutex> lock(mu_);
  shutdown_ = true;
  cv_.notify_all();
}

void Timer::ShutdownAndWait() {
  std::unique_lock<std::mutex> lock(mu_);
  shutdown_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return !ticking_; });
}

}  // namespace spr
