#include "spr_lan/answer_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "spr_lan/text.h"

namespace spr_lan {
namespace {

std::string Laid(const AnswerLayout& layout, const std::string& answer) {
  std::string out(layout.MaxBytes(answer.size()), '?');
  out.resize(layout.Render(answer.data(), answer.size(), out.data()));
  return out;
}

const std::string kName = "MLEKO 3,2% 1L       ";  // 20 bytes
const std::string kPrice = "CENA:        2,99 z\xB3";

TEST(AnswerLayoutTest, DefaultClearsTheScreenAndDrawsTwoLargeLines) {
  const AnswerLayout layout;
  EXPECT_EQ(
      "\x1B%\x1B"
      "B1\x1B'00" +
          kName + "\x1B'01" + kPrice,
      Laid(layout, kName + kPrice));
  // A short text: its upper line only, and an empty lower one.
  EXPECT_EQ(
      "\x1B%\x1B"
      "B1\x1B'00SHORT\x1B'01",
      Laid(layout, "SHORT"));
  EXPECT_EQ(
      "\x1B%\x1B"
      "B1\x1B'00\x1B'01",
      Laid(layout, ""));
}

TEST(AnswerLayoutTest, TemplatesAreReadOrRefused) {
  const struct {
    std::string text;
    bool read;
    std::string laid_out;  // for kName + "LOW"
  } kCases[] = {
      {"{upper}|{lower}", true, kName + "|LOW"},
      {"\\e$\\e.4{upper}\\x03", true, "\x1B$\x1B.4" + kName + "\x03"},
      {"\\xe9\\xE9\\\\", true, "\xE9\xE9\\"},
      {"{lower}{lower}", true, "LOWLOW"},
      {"", true, ""},
      {std::string(256, 'x'), true, std::string(256, 'x')},
      {"\\n", false, ""},   // unknown escape
      {"\\x4", false, ""},  // one hex digit
      {"\\xG0", false, ""},
      {"\\", false, ""},
      {"{uper}", false, ""},
      {"{", false, ""},
      {std::string(257, 'x'), false, ""},
      {"{upper}{lower}{upper}{lower}{upper}", false, ""},  // too long
  };
  for (const auto& c : kCases) {
    AnswerLayout layout;
    std::string error;
    ASSERT_EQ(c.read, layout.Parse(c.text, &error)) << EscapedAscii(c.text);
    if (c.read) {
      EXPECT_EQ(c.laid_out, Laid(layout, kName + "LOW")) << c.text;
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(Laid(AnswerLayout(), "A"), Laid(layout, "A"))
          << "a refused template leaves the layout as it was";
    }
  }
}

}  // namespace
}  // namespace spr_lan
