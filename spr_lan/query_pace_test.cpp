#include "spr_lan/query_pace.h"

#include <gtest/gtest.h>

namespace spr_lan {
namespace {

// How many of `count` lookups, one every `step_ms` from `start_ms`, pass.
int Admitted(QueryPace* pace, int count, int64_t start_ms, int64_t step_ms) {
  int admitted = 0;
  for (int i = 0; i < count; ++i)
    admitted += pace->Admit(start_ms + i * step_ms) ? 1 : 0;
  return admitted;
}

TEST(QueryPaceTest, NoSecondHoldsMoreThanTheLimit) {
  const struct {
    int per_second;
    int count;
    int64_t step_ms;
    int admitted;
  } kCases[] = {
      {50, 10000, 0, 50},    // a burst at one moment
      {50, 10000, 1, 500},   // 10 s of one a millisecond: 50 a second
      {3, 10, 200, 6},       // 0 200 400 (600 800) 1000 1200 1400 (1600 1800)
      {3, 10, 400, 10},      // 3 in any 1 000 ms at most: all
      {0, 10000, 0, 10000},  // no limit
  };
  for (const auto& c : kCases) {
    QueryPace pace(c.per_second);
    EXPECT_EQ(c.admitted, Admitted(&pace, c.count, 1000, c.step_ms))
        << c.per_second << " a second, " << c.count << " every " << c.step_ms
        << " ms";
  }
}

TEST(QueryPaceTest, AnEvenFlowAtTheLimitPasses) {
  QueryPace pace(4);
  EXPECT_EQ(40, Admitted(&pace, 40, 0, 250));
  EXPECT_EQ(9750, pace.last_ms());
  EXPECT_FALSE(pace.Admit(9750));
}

}  // namespace
}  // namespace spr_lan
