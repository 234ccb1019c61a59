// Small text helpers of the checker network library. Its log messages are
// plain ASCII, so anything taken from outside is quoted through Quoted.
#pragma once

#include <string>
#include <string_view>

namespace spr_lan {

// `text` with bytes outside 0x20..0x7E shown as \xHH.
std::string EscapedAscii(std::string_view text);

// EscapedAscii of `text` in single quotes, cut after 40 bytes with "..."
// (so a configuration line cannot flood a log).
std::string Quoted(std::string_view text);

// Parses decimal digits only (no sign, no blanks) into a value in
// [min, max].
bool ParseDecimal(std::string_view text, int min, int max, int* out);

// `text` without blanks (space, tab) at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace spr_lan
