#include "support/polish.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace spr {
namespace {

constexpr CodePage W = CodePage::kWindows1250;
constexpr CodePage L = CodePage::kCp852;
constexpr CodePage M = CodePage::kMazovia;
constexpr CodePage P = CodePage::kPlain;

// ą ć ę ł ń ó ś ż ź Ą Ć Ę Ł Ń Ó Ś Ż Ź, in UTF-8.
constexpr char kLettersUtf8[] =
    "\xC4\x85\xC4\x87\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBC\xC5\xBA"
    "\xC4\x84\xC4\x86\xC4\x98\xC5\x81\xC5\x83\xC3\x93\xC5\x9A\xC5\xBB\xC5\xB9";
constexpr char kLettersPlain[] = "acelnoszzACELNOSZZ";

// The letters in `charset`, as the machine's iconv writes them; empty when
// iconv is not there.
std::string LettersByIconv(const TempDir& dir, const std::string& charset) {
  const std::string in = dir.File("letters.utf8");
  const std::string out = dir.File("letters." + charset);
  WriteWholeFile(in, kLettersUtf8);
  const std::string command = "iconv -f UTF-8 -t " + charset + " '" + in +
                              "' > '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return ReadWholeFile(out);
}

// Checks the Windows-1250 and CP852 tables against iconv, so a wrong byte
// or a wrong letter order in either cannot pass.
TEST(ConvertPolishTest, WindowsAndCp852TablesMatchIconv) {
  TempDir dir;
  const std::string w = LettersByIconv(dir, "CP1250");
  const std::string l = LettersByIconv(dir, "CP852");
  if (w.size() != 18 || l.size() != 18) GTEST_SKIP() << "no usable iconv";

  EXPECT_EQ(ConvertPolish(w, W, P), kLettersPlain);
  EXPECT_EQ(ConvertPolish(l, L, P), kLettersPlain);
  EXPECT_EQ(ConvertPolish(w, W, L), l);
  EXPECT_EQ(ConvertPolish(l, L, W), w);
}

// Mazovia has no converter on the machine: its table is checked letter by
// letter against the code page's chart.
TEST(ConvertPolishTest, MazoviaTable) {
  const std::string mazovia =
      "\x86\x8D\x91\x92\xA4\xA2\x9E\xA7\xA6"
      "\x8F\x95\x90\x9C\xA5\xA3\x98\xA1\xA0";
  EXPECT_EQ(ConvertPolish(mazovia, M, P), kLettersPlain);
  const std::string windows = ConvertPolish(mazovia, M, W);
  EXPECT_EQ(ConvertPolish(windows, W, P), kLettersPlain);
  EXPECT_EQ(ConvertPolish(windows, W, M), mazovia);
  EXPECT_EQ(ConvertPolish(ConvertPolish(mazovia, M, L), L, M), mazovia);
}

TEST(ConvertPolishTest, Cases) {
  static const struct {
    const char* what;
    std::string text;
    CodePage from, to;
    std::string want;
  } kCases[] = {
      {"ZOLW", "\xAF\xD3\xA3W", W, L, "\xBD\xE0\x9DW"},  // ŻÓŁW
      {"ascii", "MASLO 1,99 zl!~", W, L, "MASLO 1,99 zl!~"},
      {"in-window non-letter", "\xB5\x8D\xF2", W, L, "\xB5\x8D\xF2"},
      {"bytes outside the window", "\x80\x8B\xF4\xFF", W, L,
       "\x80\x8B\xF4\xFF"},
      {"to plain", "\xB9\x8F", W, P, "aZ"},  // ąŹ
      {"from equals to", "\xAF\xD3\xA3W", W, W, "\xAF\xD3\xA3W"},
      {"from equals to, CP852", "\xBD\xE0\x9D", L, L, "\xBD\xE0\x9D"},
      // W ą (B9) becomes L A5, which is W Ą: it must not become L Ą (A4).
      {"converted once, W to L", "\xB9\xA5", W, L, "\xA5\xA4"},
      // L Ź (8D) becomes W 8F, which is L Ć: it must not become W Ć (C6).
      {"converted once, L to W", "\x8D", L, W, "\x8F"},
      {"plain is no source", "aZ", P, W, "aZ"},
      {"empty", "", W, L, ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ConvertPolish(c.text, c.from, c.to), c.want) << c.what;
}

TEST(ConvertPolishTest, InPlaceUpToTheNul) {
  char text[] = "\xA3\xA5KA\0\xA3";  // ŁĄKA, then a byte past the end
  EXPECT_EQ(ConvertPolish(text, W, L), text);
  EXPECT_EQ(std::string(text, 6), std::string("\x9D\xA4KA\0\xA3", 6));
}

TEST(ConvertPolishTest, StringKeepsNulAndConvertsPastIt) {
  const std::string text("\xA3\0\xA3", 3);
  EXPECT_EQ(ConvertPolish(text, W, L), std::string("\x9D\0\x9D", 3));
}

}  // namespace
}  // namespace spr
