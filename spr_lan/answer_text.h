// What the checker network reads in the service's answer text A (CP852,
// up to its first NUL): its upper line (the first 20 bytes), its lower line
// (the rest: 20 bytes, more for a long code) and, for a found article, the
// price. The service lays a found article out as the name filled with
// spaces to 20 bytes, then "CENA: ", spaces, the price with a decimal comma
// (a minus sign before it, if any) and " zł", right-aligned to 20 bytes
// (longer only when the price does not fit). A lower line of exactly that
// form is a price line; nothing else is: not a name that holds "CENA:", not
// a code, not the import message. Pure logic.
#pragma once

#include <cstddef>
#include <string_view>

namespace spr_lan {

// The bytes of the upper line.
inline constexpr size_t kUpperLineBytes = 20;

struct AnswerParts {
  std::string_view upper;  // A's first 20 bytes
  std::string_view lower;  // the rest of A
  // A price line's price and currency, such as "2,99 z\x88" (2,99 zł);
  // empty when A is no found article's.
  std::string_view price;
};

AnswerParts ReadAnswer(std::string_view answer);

// `text` without spaces at its end.
std::string_view WithoutTrailingSpaces(std::string_view text);
// `text` without spaces at either end.
std::string_view WithoutSpaces(std::string_view text);

}  // namespace spr_lan
