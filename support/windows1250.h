// Texts in other encodings turned into Windows-1250, the code page of the
// till's price file: UTF-8 (as many tills and editors save now) and UTF-16
// with its byte-order mark (as Windows' own tools save "Unicode").
// Thread contract: pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace spr {

// The length of the UTF-8 sequence that starts at text[i]: 1 to 4; 0 when
// it is none (a stray byte, an overlong form, a surrogate, beyond
// U+10FFFF); -1 when the text ends inside it.
int Utf8SequenceAt(std::string_view text, size_t i);

// How a file's bytes are to be read.
enum class TextEncoding { kWindows1250, kUtf8, kUtf16Le, kUtf16Be };

// UTF-16 when the bytes start with its byte-order mark (either order);
// UTF-8 when they start with its mark, or hold a multi-byte sequence and
// are valid UTF-8 throughout; else Windows-1250. Windows-1250 text with
// Polish letters is almost never valid UTF-8: ł (B3) or ó (F3) after a
// letter breaks every sequence.
TextEncoding DetectEncoding(std::string_view bytes);

// The bytes in Windows-1250: UTF-8 and UTF-16 are converted, their
// byte-order mark dropped, and a character Windows-1250 lacks becomes
// '?'; Windows-1250 comes back as it is. Line breaks stay where they are.
std::string ToWindows1250(std::string_view bytes, TextEncoding encoding);

}  // namespace spr
