#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "platform/clock.h"

namespace spr {
namespace {

// How long each of `n` one-millisecond waits of the real clock lasted, in
// milliseconds by the performance counter.
std::vector<double> OneMillisecondWaits(int n) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> lengths;
  for (int i = 0; i < n; ++i) {
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    Clock::System().SleepMs(1);
    QueryPerformanceCounter(&after);
    lengths.push_back(static_cast<double>(after.QuadPart - before.QuadPart) *
                      1000.0 / static_cast<double>(frequency.QuadPart));
  }
  return lengths;
}

bool HighResolutionTimers() {
  const HANDLE timer =
      CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_ALL_ACCESS);
  if (timer == nullptr) return false;
  CloseHandle(timer);
  return true;
}

// The import waits 1 ms after every line it applies: at the default timer
// tick of 15.6 ms a list of 100,000 lines would take 26 minutes instead of
// 2. The figure is printed; the test fails only for a wait nowhere near
// 1 ms, whatever the machine's load.
TEST(ClockTest, TheImportsOneMillisecondWaitsLastAboutOneMillisecond) {
  std::vector<double> lengths;
  {
    const PreciseShortWaits precise;
    lengths = OneMillisecondWaits(200);
  }
  std::sort(lengths.begin(), lengths.end());
  const double median = lengths[lengths.size() / 2];
  const double mean = std::accumulate(lengths.begin(), lengths.end(), 0.0) /
                      static_cast<double>(lengths.size());
  std::printf(
      "A 1 ms wait of the import lasts %.2f ms (median of %zu; mean %.2f ms, "
      "longest %.2f ms; high-resolution timers: %s)\n",
      median, lengths.size(), mean, lengths.back(),
      HighResolutionTimers() ? "yes" : "no, the timer tick is shortened");
  RecordProperty("one_ms_wait_median_us", static_cast<int>(median * 1000));
  EXPECT_GE(median, 0.5);
  EXPECT_LT(median, 8.0);  // half a default tick
}

}  // namespace
}  // namespace spr
