/*
 * Turns a price held as decimal digits in hundredths into the text the checker shows and the text
 * the log gives, each with a comma before the cents, and copies article names into answer text.
 * PriceDigits pads first, so the other two can always take the last two characters as cents.
 */
#include "pricecheck/price_text.h"

#include <algorithm>
#include <cstddef>

namespace spr {
namespace {

constexpr size_t kMinDigits = 3;

// Splits "-1299" into "-" and "1299".
std::string Sign(const std::string& price) {
  return !price.empty() && price[0] == '-' ? "-" : "";
}

}  // namespace

std::string PriceDigits(const std::string& digits) {
  const std::string sign = Sign(digits);
  std::string body = digits.substr(sign.size());
  // Padding goes after the sign, so "-5" becomes "-005" and not "00-5".
  if (body.size() < kMinDigits) body.insert(0, kMinDigits - body.size(), '0');
  return sign + body;
}

std::string ShownPrice(const std::string& price) {
  // The comma goes two places from the end: "1299" has size 4, so the cut is at 2 and gives
  // "12,99".
  const size_t cut = price.size() - 2;
  return price.substr(0, cut) + "," + price.substr(cut);
}

std::string LoggedPrice(const std::string& price) {
  const std::string sign = Sign(price);
  // The whole part leaves out the sign and the two cents digits: "-1200" gives "12".
  std::string whole = price.substr(sign.size(), price.size() - 2 - sign.size());
  std::string cents = price.substr(price.size() - 2);
  const size_t first = whole.find_first_not_of('0');
  // An all-zero whole part, as in "050", keeps a single "0" rather than becoming empty.
  whole = first == std::string::npos ? "0" : whole.substr(first);
  while (!cents.empty() && cents.back() == '0') cents.pop_back();
  // A zero value drops its sign, so "-000" logs as "0".
  const bool zero = whole == "0" && cents.empty();
  return (zero ? "" : sign) + whole + (cents.empty() ? "" : "," + cents);
}

void AppendShownName(std::string_view name, std::string* out) {
  const size_t start = out->size();
  out->append(name);
  // Only the characters appended here are scanned, from `start`, so what `*out` already held keeps
  // any NULs it had.
  std::replace(out->begin() + static_cast<std::ptrdiff_t>(start), out->end(),
               '\0', ' ');
}

}  // namespace spr
