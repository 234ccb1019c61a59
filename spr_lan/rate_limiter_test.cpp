/*
 * Drives RateLimiter through timed event sequences, checking each admit decision, the held counts
 * reported with it, and what TakeOverdue and TakeAll return.
 */
#include "spr_lan/rate_limiter.h"

#include <gtest/gtest.h>

namespace spr_lan {
namespace {

// Each step is an event of `kind` at `at_ms`; `admitted` says whether it
// may be logged and `suppressed` what it then reports as held back.
struct Step {
  int kind;
  int64_t at_ms;
  bool admitted;
  int64_t suppressed;
};

void ExpectSteps(RateLimiter* limiter, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // Starts at -1 and is checked only for admitted steps, as a held event gives no count to
    // compare.
    int64_t suppressed = -1;
    EXPECT_EQ(step.admitted, limiter->Admit(step.kind, step.at_ms, &suppressed))
        << "step " << i;
    if (step.admitted) {
      EXPECT_EQ(step.suppressed, suppressed) << "step " << i;
    }
  }
}

// 5001 and 5999 fall inside the window opened at 5000 and are held; 6000 is exactly one interval
// later, so it opens a new window and reports 2.
TEST(RateLimiterTest,
     OneEventPerKindAndIntervalAndTheNextTellsHowManyWereHeld) {
  RateLimiter limiter(2, 1000);
  ExpectSteps(&limiter, {
                            {0, 5000, true, 0},
                            {0, 5001, false, 0},
                            {0, 5999, false, 0},
                            {1, 5999, true, 0},  // kinds are counted apart
                            {0, 6000, true, 2},
                            {0, 9000, true, 0},
                        });
}

// With burst 3, events at 0, 10 and 20 pass and 30 and 40 are held; 1000 reports those 2, and 1001
// is the second of three in the new window.
TEST(RateLimiterTest, BurstLetsSeveralThroughPerInterval) {
  RateLimiter limiter(1, 1000, 3);
  ExpectSteps(&limiter, {
                            {0, 0, true, 0},
                            {0, 10, true, 0},
                            {0, 20, true, 0},
                            {0, 30, false, 0},
                            {0, 40, false, 0},
                            {0, 1000, true, 2},
                            {0, 1001, true, 0},
                        });
}

// Kind 0 passes at 0 and is held at 100 and 200; kind 2 passes at 500 and is held at 600.
TEST(RateLimiterTest, HeldBackCountsAreTakenWhenOverdueOrAtTheEnd) {
  RateLimiter limiter(3, 1000);
  int64_t suppressed = 0;
  limiter.Admit(0, 0, &suppressed);
  limiter.Admit(0, 100, &suppressed);
  limiter.Admit(0, 200, &suppressed);
  limiter.Admit(2, 500, &suppressed);
  limiter.Admit(2, 600, &suppressed);
  // At 999 kind 0's window, opened at 0, is not a full interval old; at 1000 it is, while kind
  // 2's, opened at 500, is not.
  EXPECT_TRUE(limiter.TakeOverdue(999).empty());
  const auto overdue = limiter.TakeOverdue(1000);
  ASSERT_EQ(1u, overdue.size());
  EXPECT_EQ(0, overdue[0].kind);
  EXPECT_EQ(2, overdue[0].count);
  // Reporting them counts as an event let through.
  EXPECT_FALSE(limiter.Admit(0, 1500, &suppressed));

  // Left held are kind 0's event at 1500 and kind 2's at 600; once taken, nothing remains for
  // either call.
  const auto all = limiter.TakeAll();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(0, all[0].kind);
  EXPECT_EQ(1, all[0].count);
  EXPECT_EQ(2, all[1].kind);
  EXPECT_EQ(1, all[1].count);
  EXPECT_TRUE(limiter.TakeAll().empty());
  EXPECT_TRUE(limiter.TakeOverdue(10000).empty());
}

}  // namespace
}  // namespace spr_lan
