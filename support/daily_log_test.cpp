/*
 * Tests DailyLog against a fake clock set to 2011-01-19 14:22:05 and a temporary folder, so every
 * expected line carries that stamp and lands in LOG/20110119.log. Each test drives the log through
 * OpenLogFile, WriteLog and Close, then reads the day's whole file back as text and compares it.
 * They cover the line layout, long messages and NUL bytes, reopening and the day change, dropped
 * lines, a folder that cannot be made, and concurrent writers.
 */
#include "support/daily_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

class DailyLogTest : public ::testing::Test {
 protected:
  std::string Today() { return ReadTextFile(dir_.File("LOG/20110119.log")); }

  TempDir dir_;
  FakeClock clock_{{2011, 1, 19, 14, 22, 5}};
  // Declared after dir_ and clock_ because members are built in declaration order, so both exist
  // before the log takes them.
  DailyLog log_{clock_, dir_.path()};
};

TEST_F(DailyLogTest, WritesTheLineFormIntoTodaysFile) {
  log_.OpenLogFile();
  log_.WriteLog("OK START", kServiceIp);
  log_.WriteLog("EAN: 1", "192.168.1.23");
  EXPECT_EQ(
      "2011-01-19, 14:22:05, IP = ----------, OK START\n"
      "2011-01-19, 14:22:05, IP = 192.168.1.23, EAN: 1\n",
      Today());
}

// Lines short and long (an error naming a long path), NUL bytes
// included, come out whole; 238 characters fill the line's buffer here.
TEST_F(DailyLogTest, LinesOfAnyLengthAreWrittenWhole) {
  log_.OpenLogFile();
  std::string want;
  for (const size_t length : {0, 1, 200, 237, 238, 239, 300, 5000}) {
    std::string message(length, 'x');
    // Messages longer than 2 get a NUL in the middle, which shows the message is written by its
    // length rather than up to a NUL.
    if (length > 2) message[length / 2] = '\0';
    log_.WriteLog(message, "10.0.0.1");
    want += "2011-01-19, 14:22:05, IP = 10.0.0.1, " + message + "\n";
  }
  EXPECT_EQ(want, Today());
}

// The stamp follows the clock at once, but the file changes only on OpenLogFile, so "late" carries
// the 20th's stamp yet goes to the 19th's file.
TEST_F(DailyLogTest, ReopenAppendsSameDayAndMovesOnAfterMidnight) {
  log_.OpenLogFile();
  log_.WriteLog("one", kServiceIp);
  log_.OpenLogFile();
  log_.WriteLog("two", kServiceIp);
  clock_.Set({2011, 1, 20, 0, 0, 30});
  log_.WriteLog("late", kServiceIp);  // still the open file of the 19th
  log_.OpenLogFile();
  log_.WriteLog("three", kServiceIp);
  EXPECT_EQ(
      "2011-01-19, 14:22:05, IP = ----------, one\n"
      "2011-01-19, 14:22:05, IP = ----------, two\n"
      "2011-01-20, 00:00:30, IP = ----------, late\n",
      Today());
  EXPECT_EQ("2011-01-20, 00:00:30, IP = ----------, three\n",
            ReadTextFile(dir_.File("LOG/20110120.log")));
}

TEST_F(DailyLogTest, LinesWithoutAnOpenFileAreDropped) {
  log_.WriteLog("before open", kServiceIp);
  log_.OpenLogFile();
  log_.WriteLog("kept", kServiceIp);
  log_.Close();
  log_.WriteLog("after close", kServiceIp);
  EXPECT_EQ("2011-01-19, 14:22:05, IP = ----------, kept\n", Today());
}

TEST_F(DailyLogTest, GoesOnWithoutALogWhenTheFolderCannotBeMade) {
  // A plain file named LOG stands where the folder must be created, so opening fails.
  WriteWholeFile(dir_.File("LOG"), "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  log_.OpenLogFile();
  log_.WriteLog("lost", kServiceIp);  // must not crash
  log_.OpenLogFile();                 // said once, not every minute
  const std::string said = ::testing::internal::GetCapturedStderr();
  // One line, with the system's own words for why.
  const std::string head =
      "sprawdzarka: the log is lost: cannot open " + log_.PathFor(clock_.Now());
  EXPECT_EQ(0u, said.find(head + ": ")) << said;
  // The only newline is the last character, so the second OpenLogFile wrote nothing.
  EXPECT_EQ(said.size() - 1, said.find('\n')) << said;
  RemoveFile(dir_.File("LOG"));
  log_.OpenLogFile();
  log_.WriteLog("kept", kServiceIp);
  EXPECT_EQ("2011-01-19, 14:22:05, IP = ----------, kept\n", Today());
}

TEST_F(DailyLogTest, LinesFromManyThreadsNeverInterleave) {
  log_.OpenLogFile();
  std::vector<std::thread> threads;
  const std::string message(200, 'x');
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        log_.WriteLog(message, "10.0.0.1");
        // Every hundredth write reopens the file, so opens race with other threads' writes.
        if (i % 100 == 0) log_.OpenLogFile();
      }
    });
  }
  for (auto& t : threads) t.join();
  const std::string want =
      "2011-01-19, 14:22:05, IP = 10.0.0.1, " + message + "\n";
  const std::string all = Today();
  // 4 threads of 500 writes each give 2000 lines.
  ASSERT_EQ(want.size() * 2000, all.size());
  for (size_t at = 0; at < all.size(); at += want.size())
    ASSERT_EQ(want, all.substr(at, want.size())) << "at byte " << at;
}

TEST(FormatTest, DatesAndTimesHaveFixedWidth) {
  // Single-digit month, day, hour, minute and second are padded with a zero.
  EXPECT_EQ("2011-01-09", FormatDate({2011, 1, 9, 0, 0, 0}));
  EXPECT_EQ("04:02:09", FormatTime({2011, 1, 9, 4, 2, 9}));
}

}  // namespace
}  // namespace spr
