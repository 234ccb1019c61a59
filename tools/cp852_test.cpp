#include "tools/cp852.h"

#include <gtest/gtest.h>

#include <set>

namespace spr_tools {
namespace {

TEST(Cp852Test, PolishLettersBecomeUtf8) {
  // CP852 bytes of ą ć ę ł ń ó ś ż ź Ą Ć Ę Ł Ń Ó Ś Ż Ź.
  const std::string cp852 =
      "\xA5\x86\xA9\x88\xE4\xA2\x98\xBE\xAB\xA4\x8F\xA8\x9D\xE3\xE0\x97\xBD"
      "\x8D";
  EXPECT_EQ("ąćęłńóśżźĄĆĘŁŃÓŚŻŹ", Cp852ToUtf8(cp852));
}

TEST(Cp852Test, AsciiStaysAndEveryUpperByteIsACharacterOfItsOwn) {
  std::string ascii;
  for (int b = 0x20; b < 0x7F; ++b) ascii += static_cast<char>(b);
  EXPECT_EQ(ascii, Cp852ToUtf8(ascii));

  const struct {
    const char* cp852;
    const char* utf8;
  } kCases[] = {
      {"\x80", "Ç"},      {"\x81", "ü"}, {"\xA6", "Ž"},
      {"\xB0", "░"},      {"\xC9", "╔"}, {"\xDB", "█"},
      {"\xE1", "ß"},      {"\xFE", "■"}, {"\xF0", "\u00AD"},  // soft hyphen
      {"\xFF", "\u00A0"},                                     // no-break space
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.utf8, Cp852ToUtf8(c.cp852)) << c.utf8;

  std::set<std::string> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string utf8 = Cp852ToUtf8(std::string(1, static_cast<char>(b)));
    EXPECT_TRUE(utf8.size() == 2 || utf8.size() == 3) << b;
    seen.insert(utf8);
  }
  EXPECT_EQ(128u, seen.size());
}

TEST(Cp852Test, AnswerIsShownAsTwoDisplayLines) {
  const struct {
    std::string answer;
    std::string shown;
  } kCases[] = {
      {"MLEKO               CENA:       12,99 z\x88",
       "MLEKO               \nCENA:       12,99 zł\n"},
      {"\xBD\xE0\x9DW                CENA:        5,00 z\x88",
       "ŻÓŁW                \nCENA:        5,00 zł\n"},
      // A code longer than 16 characters makes the lower line longer.
      {"BRAK TOWARU O KODZIE12345678901234567890",
       "BRAK TOWARU O KODZIE\n12345678901234567890\n"},
      {"BRAK TOWARU O KODZIE123456789012345678901",
       "BRAK TOWARU O KODZIE\n123456789012345678901\n"},
      {"KROTKI", "KROTKI\n\n"},
      {"", "\n\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.shown, DisplayLines(c.answer));
}

}  // namespace
}  // namespace spr_tools
