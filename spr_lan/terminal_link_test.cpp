/*
 * Checks Backoff's pause sequence up to its cap of 30000 ms, and that Reset brings it back to
 * 1000.
 */
#include "spr_lan/terminal_link.h"

#include <gtest/gtest.h>

namespace spr_lan {
namespace {

TEST(BackoffTest, DoublesFromOneSecondToThirtyAndStartsOverAfterAReset) {
  Backoff backoff;
  const int64_t kExpected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (int64_t expected : kExpected) EXPECT_EQ(expected, backoff.NextDelayMs());
  backoff.Reset();
  EXPECT_EQ(1000, backoff.NextDelayMs());
}

}  // namespace
}  // namespace spr_lan
