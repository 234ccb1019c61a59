#include "spr_lan/answer_text.h"

#include <algorithm>

namespace spr_lan {
namespace {

constexpr std::string_view kPriceLabel = "CENA: ";
// " zł": a space, z and ł (0x88 in CP852).
constexpr std::string_view kCurrency = " z\x88";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "12,99": digits (a minus sign first, if any), a comma, two digits.
bool IsShownPrice(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma == 0 || text.size() != comma + 3)
    return false;
  return std::all_of(text.begin(), text.begin() + comma, IsDigit) &&
         IsDigit(text[comma + 1]) && IsDigit(text[comma + 2]);
}

// The price with its currency when `lower` is a price line, else empty.
std::string_view PriceOf(std::string_view lower) {
  if (lower.substr(0, kPriceLabel.size()) != kPriceLabel ||
      lower.size() < kPriceLabel.size() + kCurrency.size() ||
      lower.substr(lower.size() - kCurrency.size()) != kCurrency)
    return {};
  std::string_view shown = lower.substr(kPriceLabel.size());
  shown.remove_suffix(kCurrency.size());
  const size_t first = shown.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  shown.remove_prefix(first);
  // Right-aligned to the line's width: padded exactly to it, or not
  // padded at all when it is longer.
  const size_t unpadded = kPriceLabel.size() + shown.size() + kCurrency.size();
  const size_t expected = std::max(unpadded, kUpperLineBytes);
  if (!IsShownPrice(shown) || lower.size() != expected) return {};
  return lower.substr(lower.size() - shown.size() - kCurrency.size());
}

}  // namespace

AnswerParts ReadAnswer(std::string_view answer) {
  AnswerParts parts;
  parts.upper = answer.substr(0, kUpperLineBytes);
  parts.lower = answer.substr(parts.upper.size());
  // A found article's name always fills the whole upper line.
  if (parts.upper.size() == kUpperLineBytes) parts.price = PriceOf(parts.lower);
  return parts;
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view()
                                        : text.substr(0, last + 1);
}

std::string_view WithoutSpaces(std::string_view text) {
  text = WithoutTrailingSpaces(text);
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view()
                                         : text.substr(first);
}

}  // namespace spr_lan
