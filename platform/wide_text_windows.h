// Windows only: the conversions between the platform layer's texts (UTF-8)
// and the UTF-16 of the wide-character API, and between UTF-16 and a
// single-byte code page. Included by the *_windows.cpp files alone.
#pragma once

#include <string>

namespace spr {

// UTF-8 to UTF-16 and back. Bytes that are no UTF-8 become U+FFFD.
std::wstring Widen(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// A single-byte text of code page `code_page` (1250: Windows-1250) to
// UTF-16, and back; a character the code page lacks becomes '?'.
std::wstring WidenFrom(unsigned code_page, const std::string& text);
std::string NarrowTo(unsigned code_page, const std::wstring& wide);

// The Windows-1250 code page: the service's own single-byte texts.
inline constexpr unsigned kWindows1250 = 1250;

}  // namespace spr
