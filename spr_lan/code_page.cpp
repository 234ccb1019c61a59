/*
 * Turns the CP852 bytes of the service's answers into a terminal's code page through a 256-entry
 * table that the TerminalText constructor fills once: each byte maps to one to three output bytes,
 * and Write copies each input byte's entry in turn. ParseCodePage and CodePageName both walk the
 * one kNames list, so a name added there works both ways.
 */
#include "spr_lan/code_page.h"

#include <cstring>

#include "spr_lan/code_page_tables.h"

namespace spr_lan {
namespace {

constexpr struct {
  std::string_view name;
  CodePage page;
} kNames[] = {
    {"cp852", CodePage::kCp852},          {"cp1250", CodePage::kCp1250},
    {"iso-8859-2", CodePage::kIso8859_2}, {"utf-8", CodePage::kUtf8},
    {"ascii", CodePage::kAscii},
};

// The byte of a single-byte code page for `code_point`, from the table of
// its upper half; 0 when it has none. The control codes 0x80..0x9F of
// ISO-8859-2 stand for no character.
char ByteFor(uint16_t code_point, const uint16_t (&upper_half)[128]) {
  // Code points below 0xA0 give 0 without a search, so the ISO-8859-2 table's entries for its
  // control codes can never be matched; 0 can mark not-found because every byte found is 0x80 + i.
  if (code_point < 0xA0) return 0;
  for (size_t i = 0; i < 128; ++i)
    if (upper_half[i] == code_point) return static_cast<char>(0x80 + i);
  return 0;
}

// `code_point` (below 0x10000) in UTF-8; returns how many bytes.
uint8_t Utf8(uint16_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    // Two bytes carry 11 bits: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code_point >> 12));
  out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 3;
}

}  // namespace

bool ParseCodePage(std::string_view text, CodePage* out) {
  for (const auto& name : kNames) {
    if (name.name != text) continue;
    *out = name.page;
    return true;
  }
  return false;
}

const char* CodePageName(CodePage page) {
  for (const auto& name : kNames)
    if (name.page == page) return name.name.data();
  return "?";
}

TerminalText::TerminalText(CodePage page) {
  for (size_t byte = 0; byte < of_.size(); ++byte) {
    Bytes& to = of_[byte];
    to.size = 1;
    to.bytes[0] = static_cast<char>(byte);
    // Bytes below 0x80, and every byte when the terminal is CP852 itself, keep the one-byte
    // identity entry set just above.
    if (byte < 0x80 || page == CodePage::kCp852) continue;
    const uint16_t code_point = kCp852UpperHalf[byte - 0x80];
    char single = 0;
    switch (page) {
      case CodePage::kUtf8:
        // UTF-8 can spell every code point, so it skips the fallback below.
        to.size = Utf8(code_point, to.bytes);
        continue;
      case CodePage::kCp1250:
        single = ByteFor(code_point, kCp1250UpperHalf);
        break;
      case CodePage::kIso8859_2:
        single = ByteFor(code_point, kIso8859_2UpperHalf);
        break;
      case CodePage::kAscii:
      case CodePage::kCp852:
        break;
    }
    // When the target page lacks the character, and always for ascii, the replacement from
    // kCp852Plain is written instead.
    to.bytes[0] = single != 0 ? single : kCp852Plain[byte - 0x80];
  }
  for (const Bytes& to : of_)
    if (to.size > max_bytes_per_byte_) max_bytes_per_byte_ = to.size;
}

size_t TerminalText::Write(std::string_view cp852, char* out) const {
  char* next = out;
  for (const char ch : cp852) {
    // The cast makes bytes 0x80..0xFF index entries 128..255 rather than negative positions.
    const Bytes& to = of_[static_cast<unsigned char>(ch)];
    std::memcpy(next, to.bytes, to.size);
    next += to.size;
  }
  return static_cast<size_t>(next - out);
}

}  // namespace spr_lan
