// The service for the tests that start it many times with a price file
// waiting: the same program, but the price file's ten-second settle wait
// takes a tenth of a second. Every other wait (the 1 ms per record of the
// import, the timer) is real.
#include "platform/clock.h"
#include "service/service_host.h"

namespace {

class QuickSettleClock final : public spr::Clock {
 public:
  spr::LocalTime Now() override { return system_.Now(); }
  int64_t MonotonicMs() override { return system_.MonotonicMs(); }
  // The settle wait waits a second at a time, ended early only by a stop
  // request; nothing else does.
  void SleepMs(int64_t ms) override {
    system_.SleepMs(ms >= 1000 ? ms / 100 : ms);
  }
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override {
    system_.WaitFor(cv, lock, ms);
  }
  bool WaitForUnless(std::condition_variable& cv,
                     std::unique_lock<std::mutex>& lock, int64_t ms,
                     const std::function<bool()>& done) override {
    return system_.WaitForUnless(cv, lock, ms >= 1000 ? ms / 100 : ms, done);
  }

 private:
  spr::Clock& system_ = spr::Clock::System();
};

}  // namespace

int main() {
  QuickSettleClock clock;
  return spr::RunServiceHost(clock);
}
