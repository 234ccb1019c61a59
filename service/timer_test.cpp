#include "service/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/fake_clock.h"

namespace spr {
namespace {

// A tick that takes 5 s and disables the timer while it runs, as the
// service's tick does: the next tick comes a full interval after its end.
TEST(TimerTest, NextTickComesOneIntervalAfterThePreviousEnded) {
  FakeClock clock;
  std::vector<int64_t> starts;
  Timer* timer_ptr = nullptr;
  Timer timer(clock, 60000, [&] {
    timer_ptr->SetEnabled(false);
    starts.push_back(clock.MonotonicMs());
    clock.Advance(5000);
    if (starts.size() == 3) timer_ptr->Shutdown();
    timer_ptr->SetEnabled(true);
  });
  timer_ptr = &timer;
  const int64_t enabled_at = clock.MonotonicMs();
  timer.SetEnabled(true);
  timer.Run();
  ASSERT_EQ(3u, starts.size());
  EXPECT_EQ(enabled_at + 60000, starts[0]);
  EXPECT_EQ(starts[0] + 5000 + 60000, starts[1]);
  EXPECT_EQ(starts[1] + 5000 + 60000, starts[2]);
}

TEST(TimerTest, EnablingAnEnabledTimerKeepsItsInterval) {
  FakeClock clock;
  Timer* timer_ptr = nullptr;
  int64_t first = 0;
  Timer timer(clock, 60000, [&] {
    first = clock.MonotonicMs();
    timer_ptr->Shutdown();
  });
  timer_ptr = &timer;
  const int64_t enabled_at = clock.MonotonicMs();
  timer.SetEnabled(true);
  clock.Advance(30000);
  timer.SetEnabled(true);
  timer.Run();
  EXPECT_EQ(enabled_at + 60000, first);
}

// The service's first tick: at once, then a full interval after its end.
TEST(TimerTest, EnableTickingNowTicksAtOnce) {
  FakeClock clock;
  std::vector<int64_t> starts;
  Timer* timer_ptr = nullptr;
  Timer timer(clock, 60000, [&] {
    timer_ptr->SetEnabled(false);
    starts.push_back(clock.MonotonicMs());
    clock.Advance(5000);
    if (starts.size() == 2) timer_ptr->Shutdown();
    timer_ptr->SetEnabled(true);
  });
  timer_ptr = &timer;
  const int64_t enabled_at = clock.MonotonicMs();
  timer.EnableTickingNow();
  timer.Run();
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(enabled_at, starts[0]);
  EXPECT_EQ(starts[0] + 5000 + 60000, starts[1]);
}

// The stop handler waits for a tick in progress (an import ending at the
// stop request), and no tick follows it.
TEST(TimerTest, ShutdownAndWaitReturnsOnceTheTickInProgressEnded) {
  FakeClock clock;
  std::mutex mu;
  std::condition_variable cv;
  bool began = false, release = false;
  std::atomic<bool> finished{false};
  std::atomic<int> ticks{0};
  Timer timer(clock, 60000, [&] {
    ++ticks;
    std::unique_lock<std::mutex> lock(mu);
    began = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    finished = true;
  });
  timer.EnableTickingNow();
  std::thread runner([&] { timer.Run(); });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return began; });
  }
  // The stop is asked for before the tick may end, so that no further tick
  // can begin (the fake clock's waits take no time); the stopper's wait
  // then has the tick in progress to wait for.
  timer.Shutdown();
  std::thread stopper([&] {
    timer.ShutdownAndWait();
    EXPECT_TRUE(finished);
  });
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
    cv.notify_all();
  }
  stopper.join();
  runner.join();
  EXPECT_EQ(1, ticks);
  timer.ShutdownAndWait();  // no tick runs: returns at once
}

}  // namespace
}  // namespace spr
