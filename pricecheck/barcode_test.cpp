/*
 * Tests ResolveCode against a table of scanned codes under settings with item prefix 28 and price
 * prefix 29, checking kind, key and barcode price for each row. Further tests cover a prefix in
 * both groups, default settings, and the two padding helpers.
 */
#include "pricecheck/barcode.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

using Kind = ResolvedCode::Kind;

// Item prefix 28, price prefix 29, the other entries unused.
Settings StoreSettings(const char* short_item_code) {
  // Every other prefix entry is "0", which marks it unused.
  Settings s;
  s.PricePrefix1 = "29";
  s.PricePrefix2 = s.PricePrefix3 = s.PricePrefix4 = s.PricePrefix5 = "0";
  s.ItemPrefix1 = "28";
  s.ItemPrefix2 = s.ItemPrefix3 = "0";
  s.ShortItemCode = short_item_code;
  return s;
}

// Worked row: "2901234012345" with five-digit items keeps "2901234", pads it with six zeros, and
// takes characters 7 to 11, "01234", as the price "1234".
TEST(ResolveCodeTest, Cases) {
  static const struct {
    const char* code;
    // The rows show "0" gives five-digit item numbers: "2812345678901" keys "2812345000000" with
    // "0" but "2812340000000" with "1".
    const char* short_item_code;  // "1": four-digit item numbers
    Kind kind;
    const char* key;
    const char* barcode_price;
  } kCases[] = {
      {"2812345678901", "0", Kind::kSearch, "2812345000000", ""},
      {"2901234012345", "0", Kind::kSearch, "2901234000000", "1234"},
      {"5901234123457", "0", Kind::kSearch, "5901234123457", ""},
      {"12345678", "0", Kind::kSearch, "12345678", ""},  // padded later
      {"28123", "1", Kind::kSearch, "2812300000000", ""},
      {"2812", "1", Kind::kSearch, "2812000000000", ""},    // m is 2
      {"281234", "0", Kind::kSearch, "2812340000000", ""},  // m is 4
      {"2812345678901", "1", Kind::kSearch, "2812340000000", ""},
      {"2901234012345", "1", Kind::kSearch, "2901230000000", "1234"},
      {"2901234001050", "0", Kind::kSearch, "2901234000000", "105"},
      {"2901234000000", "0", Kind::kSearch, "2901234000000", ""},  // store's
      {"290123401234", "0", Kind::kShortPriceCode, "", ""},  // 12 characters
      {"29012340A2345", "0", Kind::kBadPrice, "2901234000000", "A234"},
      {"59012341234570", "0", Kind::kSearch, "59012341234570", ""},  // 14
      {"123", "0", Kind::kTooShort, "", ""},
      {"", "0", Kind::kTooShort, "", ""},
      {"0012", "0", Kind::kSearch, "0012", ""},  // "0" marks an unused entry
  };
  // Streaming c.code names the failing row in the test output.
  for (const auto& c : kCases) {
    const ResolvedCode r =
        ResolveCode(c.code, StoreSettings(c.short_item_code));
    EXPECT_EQ(c.kind, r.kind) << c.code;
    EXPECT_EQ(c.key, r.key) << c.code;
    EXPECT_EQ(c.barcode_price, r.barcode_price) << c.code;
  }
}

// With 29 in both groups the price handling wins, so a five-character code with that prefix is a
// short price code.
TEST(ResolveCodeTest, PrefixInBothGroupsIsAPricePrefix) {
  Settings s = StoreSettings("0");
  s.ItemPrefix2 = "29";
  const ResolvedCode r = ResolveCode("2901234012345", s);
  EXPECT_EQ("2901234000000", r.key);
  EXPECT_EQ("1234", r.barcode_price);
  EXPECT_EQ(Kind::kShortPriceCode, ResolveCode("29012", s).kind);
}

// Default settings match no prefix, so each code is its own key.
TEST(ResolveCodeTest, EmptySettingsMatchNoPrefix) {
  const Settings none;  // as without pomo.ini
  EXPECT_EQ("2812345678901", ResolveCode("2812345678901", none).key);
  EXPECT_EQ("2901234012345", ResolveCode("2901234012345", none).key);
}

// Eight characters gain five zeros on one side; 14 characters are left as they are.
TEST(ResolveCodeTest, ShortKeysArePaddedOnTheLeftThenOnTheRight) {
  EXPECT_EQ("0000012345678", LeftPadded("12345678"));
  EXPECT_EQ("1234567800000", RightPadded("12345678"));
  EXPECT_EQ("59012341234570", LeftPadded("59012341234570"));
}

}  // namespace
}  // namespace spr
