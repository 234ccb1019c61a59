// Transcoding of the eighteen Polish letters (ą ć ę ł ń ó ś ż ź and their
// capitals) between the single-byte code pages the service meets: the till
// system writes Windows-1250, the checkers show CP852. Every other byte is
// left as it is.
// Thread contract: pure functions, callable from any thread.
#pragma once

#include <string>

namespace spr {

// A code page, by its one-letter name.
enum class CodePage : char {
  kWindows1250 = 'W',
  kCp852 = 'L',  // DOS Latin-2, the checkers' code page
  kMazovia = 'M',
  kPlain = 'P',  // letters without their marks; a target only
};

// Rewrites the Polish letters of the NUL-terminated `text` from `from` to
// `to`, in place, and returns `text`. Each byte is looked at once, so a
// replaced byte is never converted again. With `from` kPlain the text stays
// as it is.
char* ConvertPolish(char* text, CodePage from, CodePage to);

// The same for every byte of `text` (a NUL byte is an ordinary byte here
// and stays as it is).
std::string ConvertPolish(std::string text, CodePage from, CodePage to);

}  // namespace spr
