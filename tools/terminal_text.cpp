/*
 * Turns the text bytes a terminal receives into Unicode code points under one of five code pages,
 * and writes code points back out as UTF-8. ParseTerminalCodePage picks the page by name. A
 * TextDecoder then takes bytes one at a time, holding an unfinished UTF-8 character in code_point_
 * and pending_ between calls. Decode runs a whole text parameter through the same path, starting
 * and ending from a clean state.
 */
#include "tools/terminal_text.h"

#include "spr_lan/code_page_tables.h"

namespace spr_tools {
namespace {

constexpr struct {
  std::string_view name;
  TerminalCodePage page;
} kNames[] = {
    {"cp852", TerminalCodePage::kCp852},
    {"cp1250", TerminalCodePage::kCp1250},
    {"iso-8859-2", TerminalCodePage::kIso8859_2},
    {"utf-8", TerminalCodePage::kUtf8},
    {"ascii", TerminalCodePage::kAscii},
};

// Only called for bytes 0x80 and up, so byte - 0x80 indexes the upper-half tables. ISO-8859-2
// gives kReplacement below 0xA0, and ascii falls through to kReplacement.
char32_t UpperHalf(TerminalCodePage page, unsigned char byte) {
  switch (page) {
    case TerminalCodePage::kCp852:
      return spr_lan::kCp852UpperHalf[byte - 0x80];
    case TerminalCodePage::kCp1250:
      return spr_lan::kCp1250UpperHalf[byte - 0x80];
    case TerminalCodePage::kIso8859_2:
      return byte < 0xA0 ? TextDecoder::kReplacement
                         : spr_lan::kIso8859_2UpperHalf[byte - 0x80];
    case TerminalCodePage::kUtf8:
    case TerminalCodePage::kAscii:
      break;
  }
  return TextDecoder::kReplacement;
}

}  // namespace

// Exact, case-sensitive match against kNames; *out is left unchanged when nothing matches.
bool ParseTerminalCodePage(std::string_view text, TerminalCodePage* out) {
  for (const auto& name : kNames) {
    if (name.name != text) continue;
    *out = name.page;
    return true;
  }
  return false;
}

bool TextDecoder::Take(unsigned char byte, char32_t* out) {
  if (byte < 0x80) {
    // An ASCII byte abandons any UTF-8 sequence still open, without emitting a replacement for it.
    pending_ = 0;
    *out = byte;
    return true;
  }
  if (page_ != TerminalCodePage::kUtf8) {
    *out = UpperHalf(page_, byte);
    return true;
  }
  if ((byte & 0xC0) == 0x80) {  // a continuation
    if (pending_ == 0) {
      *out = kReplacement;
      return true;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    if (--pending_ > 0) return false;
    *out = code_point_;
    return true;
  }
  // The length counts the continuations to come, and the mask keeps the lead byte's payload bits.
  // For example, 0xC5 gives length 1 and 0x05, then 0x82 makes (0x05 << 6) | 0x02 = 0x142. A new
  // lead byte discards any sequence still open.
  const int length = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  pending_ = length;
  code_point_ = byte & (0x3F >> length);
  if (length > 0) return false;
  *out = kReplacement;
  return true;
}

std::u32string TextDecoder::Decode(std::string_view bytes) {
  Reset();
  std::u32string text;
  char32_t ch = 0;
  for (const char byte : bytes)
    if (Take(static_cast<unsigned char>(byte), &ch)) text += ch;
  Reset();  // a character it left unfinished ends with it
  return text;
}

// Chooses 1 to 4 bytes by range. For example, 0x142 becomes 0xC0 | 5 = 0xC5, then 0x80 | 0x02 =
// 0x82.
void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    *out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out += static_cast<char>(0xC0 | (code_point >> 6));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out += static_cast<char>(0xE0 | (code_point >> 12));
    *out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code_point >> 18));
    *out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace spr_tools
