// The code page a terminal is set to (terminal_codepage): the service's
// answers are CP852, and the checker network writes their text in the
// terminal's code page. A character the terminal's code page lacks is
// written as its letter without marks, or '?'. Pure logic; read-only after
// construction, shared by every connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace spr_lan {

enum class CodePage {
  kCp852,      // the terminals' factory setting: the bytes as they are
  kCp1250,     // Windows-1250
  kIso8859_2,  // ISO-8859-2 (Latin-2)
  kUtf8,
  kAscii,  // Polish letters as their plain letters: Ł as L, ż as z
};

// "cp852", "cp1250", "iso-8859-2", "utf-8", "ascii".
bool ParseCodePage(std::string_view text, CodePage* out);
const char* CodePageName(CodePage page);

class TerminalText {
 public:
  explicit TerminalText(CodePage page = CodePage::kCp852);

  // The most bytes one CP852 byte becomes.
  size_t max_bytes_per_byte() const { return max_bytes_per_byte_; }
  // Writes the CP852 text `cp852` in the terminal's code page to `out`;
  // returns how many bytes. REQUIRES: room for cp852.size() *
  // max_bytes_per_byte().
  size_t Write(std::string_view cp852, char* out) const;

 private:
  struct Bytes {
    uint8_t size;
    char bytes[3];
  };
  std::array<Bytes, 256> of_;  // for each CP852 byte
  size_t max_bytes_per_byte_ = 1;
};

}  // namespace spr_lan
