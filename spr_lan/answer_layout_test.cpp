/*
 * Tests AnswerLayout's default layout, template parsing, code-page conversion and output size.
 * Laid reserves exactly MaxBytes and trims to the length Render returns, the sizing a real caller
 * needs. Answers are built from a 20-byte name line and a 20-byte price line, so ReadAnswer sees a
 * found article. Templates such as "{price}" or "{name}|{price}|{code}" isolate single parts so
 * each expectation checks one piece.
 */
#include "spr_lan/answer_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "checkerlib/checker_library.h"
#include "spr_lan/text.h"

namespace spr_lan {
namespace {

std::string Laid(const AnswerLayout& layout, const std::string& answer,
                 const std::string& code = "5901234123457",
                 CodePage page = CodePage::kCp852) {
  const TerminalText text(page);
  // The '?' fill makes any byte Render skipped visible if the returned length were too large.
  std::string out(layout.MaxBytes(answer.size(), text.max_bytes_per_byte()),
                  '?');
  out.resize(layout.Render(answer, code, text, out.data()));
  return out;
}

// Fills the upper line exactly, which ReadAnswer needs before it looks for a price.
const std::string kName = "MLEKO 3,2% 1L       ";      // 20 bytes
// Label 6 + "2,99" 4 + currency 3 = 13 bytes, padded with 7 spaces to the 20-byte line.
const std::string kPrice = "CENA:        2,99 z\x88";  // zł

TEST(AnswerLayoutTest, DefaultDrawsTheNameSmallAndThePriceLargeAlignedRight) {
  const AnswerLayout layout;
  // Hex escapes are greedy, so each "\x1B" is split from a following hex letter like 'B'; the name
  // loses its trailing spaces and the price loses label and padding.
  EXPECT_EQ(
      "\x1B%\x1B"
      "B0MLEKO 3,2% 1L\x1B"
      "B1\x1B.82,99 z\x88\x03",
      Laid(layout, kName + kPrice));
}

TEST(AnswerLayoutTest, DefaultDrawsOtherAnswersAsTwoTrimmedSmallLines) {
  const AnswerLayout layout;
  // An answer under 20 bytes leaves an empty lower line: "SHORT" gives "SHORT\r", and "" gives
  // just "\r".
  const struct {
    std::string answer;
    std::string laid_out;
  } kCases[] = {
      {"BRAK TOWARU O KODZIE   5901234123457    ",
       "BRAK TOWARU O KODZIE\r5901234123457"},
      {"   *** IMPORT ***   SPROBUJ POZNIEJ     ",
       "*** IMPORT ***\rSPROBUJ POZNIEJ"},
      {"BRAK TOWARU O KODZIE12345678901234567890123",  // a long code
       "BRAK TOWARU O KODZIE\r12345678901234567890123"},
      {"SHORT", "SHORT\r"},
      {"", "\r"},
  };
  // Every expected output starts with the default other layout's two commands.
  for (const auto& c : kCases)
    EXPECT_EQ(
        "\x1B%\x1B"
        "B0" +
            c.laid_out,
        Laid(layout, c.answer))
        << c.answer;
}

// Unpadded, "-21474836,48 zł" is 21 bytes and accepted because it is longer than the line; padded
// to 21 it is refused, since padding must reach exactly 20.
TEST(AnswerLayoutTest, OnlyAFoundArticlesPriceLineIsDrawnAsAPrice) {
  const struct {
    std::string answer;
    std::string price;  // what is drawn as the price; "" when none
  } kCases[] = {
      {kName + kPrice, "2,99 z\x88"},
      {kName + "CENA:       12,99 z\x88", "12,99 z\x88"},
      {kName + "CENA:        0,05 z\x88", "0,05 z\x88"},
      {kName + "CENA:       -0,05 z\x88", "-0,05 z\x88"},
      {kName + "CENA: 21474836,47 z\x88", "21474836,47 z\x88"},    // no padding
      {kName + "CENA: -21474836,48 z\x88", "-21474836,48 z\x88"},  // 21 bytes
      // A name holding "CENA:" is a name.
      {"CENA:  1,00 z\x88      " + kPrice, "2,99 z\x88"},
      {"CENA:        2,99 z\x88" + std::string(20, ' '), ""},
      // Not the service's price line.
      {kName + "CENA:        2,99 zl", ""},
      {kName + "CENA:        2,99 z\x88 ", ""},
      {kName + "CENA:         2,99 z\x88", ""},  // 21 bytes, padded
      {kName + "CENA:       2,99 z\x88", ""},    // 19 bytes
      {kName + "CENA:       2,9X z\x88", ""},
      {kName + "CENA:        299 z\x88", ""},
      {kName + "CENA:       2,999 z\x88", ""},
      {kName + "CENA:        ,99 z\x88", ""},
      {kName + "CENA:     -  2,99 z\x88", ""},
      {kName + "CENA:                z\x88", ""},
      {"MLEKO" + kPrice, ""},  // the name does not fill its line
      {kName + "cena:        2,99 z\x88", ""},
      // The service's other answers.
      {"BRAK TOWARU O KODZIE   5901234123457    ", ""},
      {"BRAK TOWARU O KODZIECENA:  2,99 z", ""},  // a code of 16+ bytes
      {"   *** IMPORT ***   SPROBUJ POZNIEJ     ", ""},
  };
  AnswerLayout layout;
  std::string error;
  // With "{price}" as the only piece, the output is exactly what ReadAnswer took as the price, and
  // empty when it found none.
  ASSERT_TRUE(layout.Parse("{price}", &error)) << error;
  for (const auto& c : kCases)
    EXPECT_EQ(c.price, Laid(layout, c.answer)) << EscapedAscii(c.answer);
}

TEST(AnswerLayoutTest, TextIsWrittenInTheTerminalsCodePage) {
  // ŻÓŁW ŁĄKA ść in CP852, the currency's ł too.
  const std::string name = "\xBD\xE0\x9DW \x9D\xA4KA \x98\x86        ";
  // The name must fill the upper line, or the price would not be read and {price} would render
  // empty.
  ASSERT_EQ(20u, name.size());
  const std::string answer = name + "CENA:       12,99 z\x88";
  const struct {
    CodePage page;
    std::string laid_out;
  } kCases[] = {
      {CodePage::kCp852,
       "\xBD\xE0\x9DW \x9D\xA4KA \x98\x86|12,99 z\x88|5901234123457"},
      {CodePage::kCp1250,
       "\xAF\xD3\xA3W \xA3\xA5KA \x9C\xE6|12,99 z\xB3|5901234123457"},
      {CodePage::kIso8859_2,
       "\xAF\xD3\xA3W \xA3\xA1KA \xB6\xE6|12,99 z\xB3|5901234123457"},
      {CodePage::kUtf8,
       "\xC5\xBB\xC3\x93\xC5\x81W \xC5\x81\xC4\x84KA \xC5\x9B\xC4\x87"
       "|12,99 z\xC5\x82|5901234123457"},
      {CodePage::kAscii, "ZOLW LAKA sc|12,99 zl|5901234123457"},
  };
  AnswerLayout layout;
  std::string error;
  // The '|' separators show each part's conversion in a single string.
  ASSERT_TRUE(layout.Parse("{name}|{price}|{code}", &error)) << error;
  for (const auto& c : kCases)
    EXPECT_EQ(c.laid_out, Laid(layout, answer, "5901234123457", c.page))
        << CodePageName(c.page);
  // A byte a code page lacks: its letter without marks, or '?'.
  EXPECT_EQ("?||", Laid(layout, "\xB0", "", CodePage::kCp1250));
  // CP852 output equals the CP852 input, so the byte passes unchanged.
  EXPECT_EQ("\xB0||", Laid(layout, "\xB0", "", CodePage::kCp852));
}

// The 23-byte answer kName + "LOW" splits into upper kName and lower "LOW"; the code is "42".
TEST(AnswerLayoutTest, TemplatesAreReadOrRefused) {
  const struct {
    std::string text;
    bool read;
    std::string laid_out;  // for kName + "LOW", the code 42
  } kCases[] = {
      {"{upper}|{lower}", true, kName + "|LOW"},
      {"\\e$\\e.4{upper}\\x03", true, "\x1B$\x1B.4" + kName + "\x03"},
      {"\\xe9\\xE9\\\\", true, "\xE9\xE9\\"},
      {"{lower}{lower}", true, "LOWLOW"},
      {"{name}\\r{code}\\n{price}.", true, "MLEKO 3,2% 1L\r42\n."},
      {"", true, ""},
      {std::string(256, 'x'), true, std::string(256, 'x')},
      {"\\t", false, ""},   // unknown escape
      {"\\x4", false, ""},  // one hex digit
      {"\\xG0", false, ""},
      {"\\", false, ""},
      {"{uper}", false, ""},
      {"{Name}", false, ""},
      {"{", false, ""},
      {std::string(257, 'x'), false, ""},
      {"{lower}{lower}{lower}{lower}{lower}", false, ""},  // too long
  };
  for (const auto& c : kCases) {
    // A fresh layout per case, so a refusal can be compared against the untouched default.
    AnswerLayout layout;
    std::string error;
    ASSERT_EQ(c.read, layout.Parse(c.text, &error)) << EscapedAscii(c.text);
    if (c.read) {
      EXPECT_EQ(c.laid_out, Laid(layout, kName + "LOW", "42")) << c.text;
    } else {
      EXPECT_FALSE(error.empty());
      // A refused Parse must leave found_ and other_ as they were, so rendering "A" matches a
      // default layout.
      EXPECT_EQ(Laid(AnswerLayout(), "A"), Laid(layout, "A"))
          << "a refused template leaves the layout as it was";
    }
  }
}

TEST(AnswerLayoutTest, NoAnswerTakesMoreThanMaxBytes) {
  // The second layout uses every placeholder at once, reaching each kind's bound.
  AnswerLayout layouts[2];  // the default, and every placeholder
  std::string error;
  ASSERT_TRUE(layouts[1].Parse("{upper}{lower}{name}{price}{code}", &error));
  // A maximum-length answer of the byte that the UTF-8 case above turns into two bytes.
  const std::string longest(kMaxAnswerBytes, '\x88');
  for (const AnswerLayout& layout : layouts) {
    for (const CodePage page : {CodePage::kCp852, CodePage::kUtf8}) {
      const TerminalText text(page);
      // The longest code, so the kCode piece reaches the bound MaxBytesOf assumes.
      const std::string code(kMaxCodeBytes, '1');
      for (const std::string& answer :
           {longest, kName + kPrice, std::string(kName + "\xC5\xC5")}) {
        const size_t room =
            layout.MaxBytes(answer.size(), text.max_bytes_per_byte());
        // Spare bytes past the room keep an overrun inside the string, where it shows as a failed
        // expectation.
        std::string out(room + 16, '\0');
        EXPECT_LE(layout.Render(answer, code, text, out.data()), room);
      }
    }
  }
}

}  // namespace
}  // namespace spr_lan
