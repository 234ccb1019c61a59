// Keeps every processor busy with threads of the lowest ordinary priority
// (nice 19), which take about 1.5 % of a processor from any other thread
// that wants it. With one connection the processors are mostly idle, and
// then the system wakes the peer of a ping-pong on the other, idle
// processor: on a virtual machine that wakeup goes through the hypervisor
// and costs 50-90 us, which a one-connection run would measure, at random,
// for the echo server and the service alike, instead of their own work.
// With every processor busy the peer is woken on the waker's own one.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace spr::bench {

class KeepAwake {
 public:
  // One low-priority thread per processor; none when `enabled` is false
  // or the system does not lower the priority.
  explicit KeepAwake(bool enabled);
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace spr::bench
