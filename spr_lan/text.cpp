/*
 * Small text helpers: escaping bytes for ASCII logs, quoting with a length cap, strict decimal
 * parsing, and trimming of spaces and tabs.
 */
#include "spr_lan/text.h"

namespace spr_lan {

std::string EscapedAscii(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c <= 0x7E) {
      escaped += ch;
    } else {
      escaped += "\\x";
      // The high nibble comes first, then the low one: a line feed 0x0A becomes \x0A.
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) {
  static constexpr size_t kMaxShown = 40;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of
  // "'" + std::string.
  std::string quoted = "'";
  quoted += EscapedAscii(text.substr(0, kMaxShown));
  // A text of exactly 40 bytes is shown whole, without "...".
  quoted += text.size() <= kMaxShown ? "'" : "...'";
  return quoted;
}

bool ParseDecimal(std::string_view text, int min, int max, int* out) {
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checking against max after each digit keeps value below ten times an int plus 9, so long
    // long cannot overflow however long the text is.
    if (value > max) return false;
  }
  if (value < min) return false;
  *out = static_cast<int>(value);
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace spr_lan
