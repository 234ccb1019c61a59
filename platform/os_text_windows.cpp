/*
 * Converts through UTF-16: Windows-1250 is widened and then encoded as UTF-8, and UTF-8 is widened
 * and then narrowed to Windows-1250.
 */
#include "platform/os_text.h"
#include "platform/wide_text_windows.h"

namespace spr {

std::string OsTextFromSingleByte(const std::string& text) {
  return Utf8(WidenFrom(kWindows1250, text));
}

std::string SingleByteFromOsText(const std::string& text) {
  return NarrowTo(kWindows1250, Widen(text));
}

}  // namespace spr
