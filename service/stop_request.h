// The service manager's stop request, as the service's request loop waits
// for it. Any thread may request; any number may wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace spr {

class StopRequest {
 public:
  void Request() {
    std::lock_guard<std::mutex> lock(mu_);
    requested_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return requested_.load(); });
  }
  // Waits `ms` on `clock`, or less: true, as soon as it is, when the stop
  // is requested.
  bool WaitFor(Clock& clock, int64_t ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return clock.WaitForUnless(cv_, lock, ms,
                               [this] { return requested_.load(); });
  }
  bool requested() const { return requested_.load(); }
  // Set once the stop is requested; long work (the import) watches it.
  const std::atomic<bool>& flag() const { return requested_; }

 private:
  std::mutex mu_;  // taken to set requested_, so Wait misses no wake-up
  std::condition_variable cv_;
  std::atomic<bool> requested_{false};
};

}  // namespace spr
