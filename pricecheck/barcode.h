// Barcode resolution: which text a scanned code is looked up by. Besides
// plain EAN codes the store prints its own barcodes: a configured two-digit
// prefix followed by an item number, and for price prefixes also the price
// (positions 8 to 12) inside the barcode.
// Thread contract: pure functions, callable from any thread.
#pragma once

#include <string>

#include "support/settings.h"

namespace spr {

struct ResolvedCode {
  enum class Kind {
    kTooShort,        // under 4 characters: not looked up, not logged
    kShortPriceCode,  // a price prefix on a code under 13: not logged
    kSearch,          // look `key` up
    kBadPrice,        // a price barcode whose price is not digits: not
                      // found, logged with its key
  };
  Kind kind = Kind::kTooShort;
  std::string key;            // the text searched for in ean
  std::string barcode_price;  // digits from the barcode, leading zeros gone;
                              // empty: the price comes from the store
};

inline constexpr size_t kMinCodeLength = 4;
inline constexpr size_t kKeyLength = 13;

ResolvedCode ResolveCode(const std::string& code, const Settings& settings);

// The texts a key shorter than 13 is searched by, in order: padded with
// zeros on the left, then on the right. A key of 13 or more: itself.
std::string LeftPadded(const std::string& key);
std::string RightPadded(const std::string& key);

}  // namespace spr
