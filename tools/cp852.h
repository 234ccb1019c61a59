// What a checker's display shows, for a terminal: the answer's CP852 bytes
// as UTF-8, laid out as the checker's two lines.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace spr_tools {

// Width of one line of the checker's display.
inline constexpr size_t kDisplayWidth = 20;

// `cp852` in UTF-8. Bytes below 0x80 stay as they are; every byte of the
// upper half becomes its character (Polish letters, other Latin-2 letters,
// box drawing).
std::string Cp852ToUtf8(std::string_view cp852);

// The answer as the checker shows it: its first kDisplayWidth bytes on the
// upper line, the rest (usually 20 bytes, more for a long code) on the
// lower one; each line in UTF-8 and ended by '\n'.
std::string DisplayLines(std::string_view answer);

}  // namespace spr_tools
