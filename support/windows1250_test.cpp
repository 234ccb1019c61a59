#include "support/windows1250.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

// ąćęłńóśżźĄĆĘŁŃÓŚŻŹ in UTF-8, and the same letters in Windows-1250.
constexpr char kPolishUtf8[] =
    "\xC4\x85\xC4\x87\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBC\xC5\xBA"
    "\xC4\x84\xC4\x86\xC4\x98\xC5\x81\xC5\x83\xC3\x93\xC5\x9A\xC5\xBB\xC5\xB9";
constexpr char kPolish1250[] =
    "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\xBF\x9F\xA5\xC6\xCA\xA3\xD1\xD3\x8C\xAF\x8F";

TEST(Windows1250Test, EncodingIsToldFromTheBytes) {
  using E = TextEncoding;
  static const struct {
    std::string bytes;
    TextEncoding want;
  } kCases[] = {
      {"", E::kWindows1250},
      {"MASLO 00000499\r\n", E::kWindows1250},  // ASCII: nothing to convert
      {kPolish1250, E::kWindows1250},
      {"\xAF\xD3\xA3TY SER", E::kWindows1250},  // ŻÓŁTY SER in Windows-1250
      {kPolishUtf8, E::kUtf8},
      {"\xEF\xBB\xBFMASLO", E::kUtf8},  // the mark alone says so
      {std::string(kPolishUtf8) + "\xB3", E::kWindows1250},  // a stray byte
      {"\xC5", E::kWindows1250},  // a sequence cut at the end
      {"\xFF\xFEM\0", E::kUtf16Le},
      {"\xFE\xFF\0M", E::kUtf16Be},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.want, DetectEncoding(c.bytes)) << c.bytes;
}

TEST(Windows1250Test, PolishLettersAndTheRestBecomeWindows1250) {
  EXPECT_EQ(kPolish1250, ToWindows1250(kPolishUtf8, TextEncoding::kUtf8));
  EXPECT_EQ("A\r\nB", ToWindows1250("\xEF\xBB\xBF"
                                    "A\r\nB",
                                    TextEncoding::kUtf8));
  // € and „…" are in Windows-1250; Ñ, a CJK letter and an emoji are not.
  EXPECT_EQ("\x80\x84\x85\x94???",
            ToWindows1250("\xE2\x82\xAC\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\x9D"
                          "\xC3\x91\xE4\xB8\xAD\xF0\x9F\x98\x80",
                          TextEncoding::kUtf8));
  // Ł (U+0141), then a pair of surrogates, then an odd last byte.
  const std::string le("\xFF\xFE\x41\x01\x3D\xD8\x00\xDE\x0A\x00\x41", 11);
  EXPECT_EQ("\xA3?\n", ToWindows1250(le, TextEncoding::kUtf16Le));
  const std::string be("\xFE\xFF\x01\x41\x00\x0A", 6);
  EXPECT_EQ("\xA3\n", ToWindows1250(be, TextEncoding::kUtf16Be));
  EXPECT_EQ(kPolish1250,
            ToWindows1250(kPolish1250, TextEncoding::kWindows1250));
}

}  // namespace
}  // namespace spr
