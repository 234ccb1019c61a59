/*
 * Checks that the library's callbacks reach only what SetCallbackTargets set, and that start lines
 * are collected only between BeginStartLines and EndStartLines. The fixture builds a daily log in
 * a temporary directory on a fake clock, with live articles and a price-check context over it. Its
 * destructor clears the targets so that later tests' callbacks never see this fixture's objects.
 */
#include "service/checker_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

class CheckerCallbacksTest : public ::testing::Test {
 protected:
  CheckerCallbacksTest() { log_.OpenLogFile(); }
  // Clearing the targets here keeps them from pointing at members that are about to be destroyed.
  ~CheckerCallbacksTest() override { SetCallbackTargets(nullptr, nullptr); }

  // OnPriceQuery's answer up to its first NUL; checks the other results.
  static std::string Query(const char* code) {
    char answer[kMaxAnswerBytes];
    // Starting as "x" lets the check below show that the callback wrote an empty text.
    char text2[kMaxText2Bytes] = "x";
    // Starting at -1 shows that the callback set both numbers.
    int32_t number1 = -1, number2 = -1;
    EXPECT_EQ(
        0, OnPriceQuery("10.0.0.1", code, answer, &number1, &number2, text2));
    EXPECT_EQ(0, number1);
    EXPECT_EQ(3, number2);
    EXPECT_EQ('\0', text2[0]);
    return answer;
  }
  // The log file for the fake clock's current time.
  std::string Log() { return ReadTextFile(log_.PathFor(clock_.Now())); }

  TempDir dir_;
  FakeClock clock_;
  DailyLog log_{clock_, dir_.path()};
  LiveArticles articles_{dir_.File("pomo.dat"), clock_};
  Settings settings_;
  PriceCheckContext ctx_{articles_, settings_, log_};
};

// Without a service the query gets the not-found text, and the library's
// lines go nowhere; with one, both reach the service's articles and log.
TEST_F(CheckerCallbacksTest, CallbacksReachWhatTheServiceSet) {
  EXPECT_EQ(NotFoundAnswer("5901234123457"), Query("5901234123457"));
  OnLibraryLog("10.0.0.2", 0, 0, "UNHEARD");
  EXPECT_EQ("", Log());

  SetCallbackTargets(&ctx_, &log_);
  articles_.Import([&] {
    // While an import runs, the query gets the import-running answer instead of a lookup.
    EXPECT_EQ(kImportRunningAnswer, Query("5901234123457"));
    return true;
  });
  OnLibraryLog("10.0.0.2", 0, 0, "HEARD");
  // Null ip and message are passed on as empty strings.
  OnLibraryLog(nullptr, 0, 0, nullptr);
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("UNHEARD"));
  EXPECT_NE(std::string::npos, log.find("IP = 10.0.0.2, HEARD\n")) << log;
  EXPECT_EQ(2u, std::count(log.begin(), log.end(), '\n')) << log;
}

TEST_F(CheckerCallbacksTest, StartLinesAreThoseLoggedDuringTheStart) {
  OnLibraryLog("", 0, 0, "BEFORE");
  BeginStartLines();
  // Nine lines against a cap of eight: the ninth is dropped, and BEFORE was logged before
  // collecting began.
  for (int i = 1; i <= 9; ++i)
    OnLibraryLog("", 0, 0, ("LINE " + std::to_string(i)).c_str());
  EXPECT_EQ("LINE 1; LINE 2; LINE 3; LINE 4; LINE 5; LINE 6; LINE 7; LINE 8",
            EndStartLines());
  OnLibraryLog("", 0, 0, "AFTER");
  // End stopped collecting, so AFTER is not kept and a second End returns nothing.
  EXPECT_EQ("", EndStartLines());
}

}  // namespace
}  // namespace spr
