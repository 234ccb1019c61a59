/*
 * Converts between byte texts in a code page and UTF-16 with the usual two Win32 calls: the first
 * measures the result's length and the second fills a buffer of exactly that size.
 */
#include "platform/wide_text_windows.h"

#include <windows.h>

namespace spr {

std::wstring WidenFrom(unsigned code_page, const std::string& text) {
  // A zero-length input makes the sizing call fail, so empty text returns at once.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int n =
      MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  // A failed sizing call gives n of 0 and so an empty result.
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0)
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string NarrowTo(unsigned code_page, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // UTF-8 takes neither flags nor a default character.
  const bool utf8 = code_page == CP_UTF8;
  // WC_NO_BEST_FIT_CHARS keeps a missing character from becoming a look-alike, so it becomes the
  // "?" fallback.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int n = WideCharToMultiByte(code_page, flags, wide.data(), size,
                                    nullptr, 0, fallback, nullptr);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(), n,
                        fallback, nullptr);
  return text;
}

std::wstring Widen(const std::string& utf8) { return WidenFrom(CP_UTF8, utf8); }

std::string Utf8(const std::wstring& wide) { return NarrowTo(CP_UTF8, wide); }

}  // namespace spr
