#include <gtest/gtest.h>

#include "platform/os_text.h"

namespace spr {
namespace {

// Windows-1250 is the service's single-byte form; UTF-8 the platform
// layer's, whatever the machine's ANSI code page.
TEST(OsTextTest, Windows1250AndUtf8TurnIntoEachOther) {
  static const struct {
    const char* windows1250;
    const char* utf8;
  } kCases[] = {
      {"C:\\kasa", "C:\\kasa"},
      {"\xA3\xF3"
       "d\x9F",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA"},  // Łódź
      // ąćęłńóśżź ĄĆĘŁŃÓŚŻŹ
      {"\xB9\xE6\xEA\xB3\xF1\xF3\x9C\xBF\x9F\xA5\xC6\xCA\xA3\xD1\xD3\x8C\xAF"
       "\x8F",
       "\xC4\x85\xC4\x87\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBC\xC5"
       "\xBA\xC4\x84\xC4\x86\xC4\x98\xC5\x81\xC5\x83\xC3\x93\xC5\x9A\xC5\xBB"
       "\xC5\xB9"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.utf8, OsTextFromSingleByte(c.windows1250)) << c.utf8;
    EXPECT_EQ(c.windows1250, SingleByteFromOsText(c.utf8)) << c.utf8;
  }
}

TEST(OsTextTest, LettersWindows1250LacksBecomeQuestionMarks) {
  // ñ and å have no Windows-1250 form, and no look-alike is taken for them.
  EXPECT_EQ("Espa?a ?", SingleByteFromOsText("Espa\xC3\xB1"
                                             "a \xC3\xA5"));
  // Bytes that are no UTF-8 do not pass as they are either.
  EXPECT_EQ("a?b", SingleByteFromOsText("a\xFF"
                                        "b"));
}

}  // namespace
}  // namespace spr
