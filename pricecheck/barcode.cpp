#include "pricecheck/barcode.h"

namespace spr {
namespace {

// Whether a prefix entry is in use and names `prefix`. An empty entry
// never matches, "0" marks an entry as unused.
bool PrefixMatches(const std::string& entry, const std::string& prefix) {
  return entry != "0" && entry == prefix;
}

bool AnyMatches(std::initializer_list<const std::string*> entries,
                const std::string& prefix) {
  for (const std::string* entry : entries)
    if (PrefixMatches(*entry, prefix)) return true;
  return false;
}

// prefix + the item number after it, padded with zeros to 13 characters.
// Codes too short for a whole item number give what they have.
std::string ItemKey(const std::string& code, size_t n) {
  const size_t m = code.size() < n + 2 ? code.size() - 2 : n;
  return code.substr(0, 2 + m) + std::string(11 - m, '0');
}

std::string WithoutLeadingZeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : digits.substr(first);
}

}  // namespace

ResolvedCode ResolveCode(const std::string& code, const Settings& s) {
  ResolvedCode r;
  if (code.size() < kMinCodeLength) return r;
  const std::string prefix = code.substr(0, 2);
  const size_t n = static_cast<size_t>(s.ItemNumberLength());
  r.kind = ResolvedCode::Kind::kSearch;
  r.key = code;
  if (AnyMatches({&s.ItemPrefix1, &s.ItemPrefix2, &s.ItemPrefix3}, prefix))
    r.key = ItemKey(code, n);
  // A prefix in both groups is a price prefix.
  if (AnyMatches({&s.PricePrefix1, &s.PricePrefix2, &s.PricePrefix3,
                  &s.PricePrefix4, &s.PricePrefix5},
                 prefix)) {
    if (code.size() < kKeyLength) {
      r.kind = ResolvedCode::Kind::kShortPriceCode;
      r.key.clear();
      return r;
    }
    r.key = code.substr(0, 2 + n) + std::string(kKeyLength - 2 - n, '0');
    const std::string digits = code.substr(7, 5);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
      r.kind = ResolvedCode::Kind::kBadPrice;
    r.barcode_price = WithoutLeadingZeros(digits);
  }
  return r;
}

std::string LeftPadded(const std::string& key) {
  if (key.size() >= kKeyLength) return key;
  return std::string(kKeyLength - key.size(), '0') + key;
}

std::string RightPadded(const std::string& key) {
  if (key.size() >= kKeyLength) return key;
  return key + std::string(kKeyLength - key.size(), '0');
}

}  // namespace spr
