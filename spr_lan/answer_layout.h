// The bytes a terminal gets for an answer text A (see answer_text.h):
// escape commands that clear its screen and draw A's parts, its text in the
// terminal's code page. By default a found article is
//   ESC 0x25 (clear), ESC 0x42 0x30 (small font), the upper line without
//   its trailing spaces, ESC 0x42 0x31 (large font), ESC 0x2E 0x38 (text
//   aligned right at the bottom) the price with its currency, ETX
// and any other answer (not found, try later)
//   ESC 0x25, ESC 0x42 0x30, the upper line without spaces at its ends,
//   CR, the lower line without spaces at its ends.
// Each terminal places the parts on its own screen, whatever its size and
// fonts, so a price is never cut at a column the screen does not have. A
// store whose terminals need another layout gives a template
// (terminal_answer in spr_lan.ini), used for every answer. Pure logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "spr_lan/answer_text.h"
#include "spr_lan/code_page.h"

namespace spr_lan {

// The longest template, in bytes of its own (placeholders not counted).
inline constexpr size_t kMaxTemplateBytes = 256;
// The most bytes a template may lay an answer out in, counting one byte
// for each of the answer's.
inline constexpr size_t kMaxLaidOutBytes = 1024;

class AnswerLayout {
 public:
  AnswerLayout();  // the default layout

  // Reads a template: bytes stand for themselves, except \e (ESC), \r
  // (CR), \n (LF), \xHH (the byte HH), \\ (a backslash), and the
  // placeholders {name} (the upper line without trailing spaces), {price}
  // (the price and currency; empty for an answer that is no price),
  // {upper} (A's first 20 bytes), {lower} (the rest of A) and {code} (the
  // code looked up). False, with *error, for anything else after a
  // backslash or in braces, or a template too long.
  bool Parse(std::string_view text, std::string* error);

  // Writes the bytes for `answer` (no NUL among them), the answer to
  // `code`, to `out` with its text in `text`'s code page; returns how
  // many. REQUIRES: room for MaxBytes(answer.size(),
  // text.max_bytes_per_byte()), and `code` at most kMaxCodeBytes.
  size_t Render(std::string_view answer, std::string_view code,
                const TerminalText& text, char* out) const;
  // How many bytes an answer of `answer_bytes` bytes may take when each of
  // them becomes at most `bytes_per_byte`.
  size_t MaxBytes(size_t answer_bytes, size_t bytes_per_byte) const;

 private:
  enum class Kind {
    kBytes,
    kUpper,
    kLower,
    kName,
    kPrice,
    kCode,
    kUpperWithoutSpaces,  // the default's, for answers that are no price
    kLowerWithoutSpaces,
  };
  struct Piece {
    Kind kind;
    std::string bytes;  // for kBytes
  };
  using Pieces = std::vector<Piece>;

  static bool ParsePieces(std::string_view text, Pieces* pieces,
                          std::string* error);
  static size_t MaxBytesOf(const Pieces& pieces, size_t answer_bytes,
                           size_t bytes_per_byte);

  Pieces found_;  // a found article's answer
  Pieces other_;  // any other answer
};

}  // namespace spr_lan
