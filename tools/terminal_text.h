// How an emulated terminal reads the text bytes it is sent: in the code
// page it is set to (checker-sim --codepage), as a real terminal would.
// Not thread-safe: one decoder per screen.
#pragma once

#include <string>
#include <string_view>

namespace spr_tools {

enum class TerminalCodePage {
  kCp852,  // the terminals' factory setting
  kCp1250,
  kIso8859_2,
  kUtf8,
  kAscii,  // a font without the upper half: shown as '?'
};

// "cp852", "cp1250", "iso-8859-2", "utf-8", "ascii" (the names of
// terminal_codepage in spr_lan.ini).
bool ParseTerminalCodePage(std::string_view text, TerminalCodePage* out);

class TextDecoder {
 public:
  static constexpr char32_t kReplacement = 0xFFFD;

  explicit TextDecoder(TerminalCodePage page) : page_(page) {}

  // Takes the next byte of text; true with *out when it completes a
  // character. A byte that stands for no character (in the upper half of
  // ascii, a stray UTF-8 continuation) is kReplacement; an unfinished UTF-8
  // sequence is dropped.
  bool Take(unsigned char byte, char32_t* out);
  // Forgets a character begun (a command came between its bytes).
  void Reset() { pending_ = 0; }
  // `bytes` as characters (a text parameter).
  std::u32string Decode(std::string_view bytes);

 private:
  const TerminalCodePage page_;
  char32_t code_point_ = 0;
  int pending_ = 0;  // UTF-8 continuation bytes still to come
};

// Appends `code_point` in UTF-8.
void AppendUtf8(char32_t code_point, std::string* out);

}  // namespace spr_tools
