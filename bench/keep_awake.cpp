/*
 * Starts one busy-looping thread per hardware thread, each at the lowest priority, and the
 * destructor sets stop_ and joins them all. A thread that cannot lower its priority ends at once
 * instead of spinning.
 */
#include "bench/keep_awake.h"

#include <algorithm>

#include "platform/thread_priority.h"

namespace spr::bench {

KeepAwake::KeepAwake(bool enabled) {
  if (!enabled) return;
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < processors; ++i) {
    threads_.emplace_back([this] {
      // Never spin at an ordinary priority.
      if (!LowerThisThreadToLowestPriority()) return;
      while (!stop_.load(std::memory_order_relaxed)) {
      }
    });
  }
}

KeepAwake::~KeepAwake() {
  stop_ = true;
  for (std::thread& t : threads_) t.join();
}

}  // namespace spr::bench
