// The bytes a terminal gets for an answer text A (the service's two lines,
// up to A's first NUL): escape commands that clear its screen and draw the
// lines. By default
//   ESC 0x25 (clear), ESC 0x42 0x31 (large font), ESC 0x27 0x30 0x30
//   (column 0, row 0), the first 20 bytes of A, ESC 0x27 0x30 0x31
//   (column 0, row 1), the rest of A
// and nothing after them. A store whose terminals need another layout
// gives a template (terminal_answer in spr_lan.ini). Pure logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace spr_lan {

// The bytes of the upper line: what fits on one line in the large font.
inline constexpr size_t kUpperLineBytes = 20;
// The longest template, in bytes of its own (placeholders not counted).
inline constexpr size_t kMaxTemplateBytes = 256;
// The most bytes one answer may take, whatever the template.
inline constexpr size_t kMaxLaidOutBytes = 1024;

class AnswerLayout {
 public:
  AnswerLayout();  // the default layout

  // Reads a template: bytes stand for themselves, except \e (ESC), \xHH
  // (the byte HH), \\ (a backslash), {upper} (A's first 20 bytes) and
  // {lower} (the rest of A). False, with *error, for anything else after
  // a backslash or in braces, or a template too long.
  bool Parse(std::string_view text, std::string* error);

  // Writes the bytes for `answer` (`size` bytes, no NUL among them) to
  // `out`; returns how many. REQUIRES: room for MaxBytes(size).
  size_t Render(const char* answer, size_t size, char* out) const;
  // How many bytes an answer of `answer_bytes` bytes may take.
  size_t MaxBytes(size_t answer_bytes) const;

 private:
  struct Piece {
    enum Kind { kBytes, kUpper, kLower } kind;
    std::string bytes;  // for kBytes
  };
  std::vector<Piece> pieces_;
};

}  // namespace spr_lan
