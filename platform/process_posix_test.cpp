#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

// A program whose name holds spaces and parentheses, as the system's
// process table shows it between its own parentheses, busy on the
// processor: its processor time must still be read from the right fields.
TEST(ProcessCpuTest, ChildThatIsBusyShowsProcessorTimeWhateverItsName) {
  TempDir dir;
  const std::string shell = dir.File("busy (a) b");
  std::filesystem::copy_file("/bin/sh", shell);
  std::string err;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(
      {shell, "-c", "while :; do :; done"}, {}, {}, "", &err);
  ASSERT_TRUE(child) << err;
  double seconds = 0;
  // The counter moves in ticks; a loaded machine may give the child none
  // for a while.
  for (int i = 0; i < 3000 && seconds == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seconds = child->CpuSeconds();
  }
  EXPECT_GT(seconds, 0);
  EXPECT_LT(seconds, 120);  // not some other field's number
}

TEST(ProcessCpuTest, ThisProcessCountsItsOwnWork) {
  const double before = ThisProcessCpuSeconds();
  // Busy until the clock moves, or for at most a minute of the wall clock.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  volatile unsigned long long spins = 0;
  while (ThisProcessCpuSeconds() <= before &&
         std::chrono::steady_clock::now() < give_up)
    spins = spins + 1;
  EXPECT_GT(ThisProcessCpuSeconds(), before);
}

}  // namespace
}  // namespace spr
