#include "service/stop_request.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/fake_clock.h"

namespace spr {
namespace {

TEST(StopRequestTest, WaitForLastsItsTimeUnlessTheStopCameFirst) {
  FakeClock clock;
  StopRequest stop;
  const int64_t start = clock.MonotonicMs();
  EXPECT_FALSE(stop.WaitFor(clock, 1000));
  EXPECT_EQ(start + 1000, clock.MonotonicMs());
  stop.Request();
  EXPECT_TRUE(stop.WaitFor(clock, 1000));
  EXPECT_EQ(start + 1000, clock.MonotonicMs());  // no time passed
}

// The real clock, told when the waiter has begun to wait: the request then
// comes while it waits, and wakes it long before its hour is up.
TEST(StopRequestTest, RequestWakesAWaiterAtOnce) {
  class WaitSignallingClock final : public Clock {
   public:
    LocalTime Now() override { return system_.Now(); }
    int64_t MonotonicMs() override { return system_.MonotonicMs(); }
    void SleepMs(int64_t ms) override { system_.SleepMs(ms); }
    void WaitFor(std::condition_variable& cv,
                 std::unique_lock<std::mutex>& lock, int64_t ms) override {
      if (!told_) {
        told_ = true;
        waiting_.set_value();
      }
      system_.WaitFor(cv, lock, ms);
    }
    std::future<void> Waiting() { return waiting_.get_future(); }

   private:
    Clock& system_ = Clock::System();
    std::promise<void> waiting_;
    bool told_ = false;  // only the waiting thread touches it
  };
  WaitSignallingClock clock;
  StopRequest stop;
  std::future<void> waiting = clock.Waiting();
  // The request takes the lock the waiter lets go of only as it waits.
  std::thread requester([&] {
    waiting.wait();
    stop.Request();
  });
  EXPECT_TRUE(stop.WaitFor(clock, 3600 * 1000));
  requester.join();
}

}  // namespace
}  // namespace spr
