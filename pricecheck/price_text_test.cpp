/*
 * Runs a table of rows through PriceDigits, ShownPrice and LoggedPrice in turn: each row's digits
 * are padded into its price, and that price is then shown and logged. The rows cover trimmed
 * trailing zeros, leading zeros, zero, a large value and negative prices.
 */
#include "pricecheck/price_text.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

TEST(PriceTextTest, Cases) {
  static const struct {
    const char* digits;
    const char* price;
    const char* shown;
    const char* logged;
  } kCases[] = {
      {"1299", "1299", "12,99", "12,99"},
      {"1250", "1250", "12,50", "12,5"},
      {"1200", "1200", "12,00", "12"},
      {"50", "050", "0,50", "0,5"},
      {"5", "005", "0,05", "0,05"},
      {"105", "105", "1,05", "1,05"},
      {"0", "000", "0,00", "0"},
      {"2147483647", "2147483647", "21474836,47", "21474836,47"},
      {"-5", "-005", "-0,05", "-0,05"},  // only a hand-made store has these
      {"-1200", "-1200", "-12,00", "-12"},
  };
  for (const auto& c : kCases) {
    // Streaming `c.digits` names the failing row in the output.
    EXPECT_EQ(c.price, PriceDigits(c.digits)) << c.digits;
    EXPECT_EQ(c.shown, ShownPrice(c.price)) << c.digits;
    EXPECT_EQ(c.logged, LoggedPrice(c.price)) << c.digits;
  }
}

}  // namespace
}  // namespace spr
