// One line of till.ok: ParsePriceLine and ParsePrice on any bytes.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "articles/price_import.h"

namespace {

// ParsePrice, the slow way: the same reading with a 128-bit accumulator.
int32_t ReferencePrice(std::string_view t) {
  // Skips leading spaces and the bytes tab through carriage return, then takes one optional sign,
  // so " -12" reads as -12.
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  __int128 value = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    value = value * 10 + (t[i] - '0');
    // Caps the magnitude at 2^40, well past the int32 range, so a long run of digits cannot
    // overflow the accumulator: "99999999999" stops at 2^40 and then clamps to INT32_MAX.
    if (value > (__int128{1} << 40)) value = __int128{1} << 40;
  }
  if (negative) value = -value;
  // Saturates at both ends: "-2147483649" gives INT32_MIN rather than wrapping.
  if (value > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// True when `part` lies wholly within `whole`'s bytes; an empty part always counts as inside.
bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() &&
          part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const spr::PriceLine p = spr::ParsePriceLine(line);
  // Each field must be a bounded view into the input line itself.
  if (p.type.size() > 2 || p.ean.size() > 13 || p.name.size() > 20) abort();
  if (!Inside(p.type, line) || !Inside(p.ean, line) || !Inside(p.name, line))
    abort();
  // A name keeps no byte at or below space at either end.
  if (!p.name.empty() && (static_cast<unsigned char>(p.name.front()) <= ' ' ||
                          static_cast<unsigned char>(p.name.back()) <= ' '))
    abort();
  // IsDeletion holds exactly when the type is "31".
  if (spr::IsDeletion(p) != (p.type == "31")) abort();
  // ParsePrice must agree with the 128-bit reading on every input.
  if (spr::ParsePrice(line) != ReferencePrice(line)) abort();
  return 0;
}
