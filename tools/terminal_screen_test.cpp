#include "tools/terminal_screen.h"

#include <gtest/gtest.h>

namespace spr_tools {
namespace {

// The layout the checker network sends for an answer: clear, large font,
// the first 20 bytes on row 0 and the rest on row 1.
std::string Answer(const std::string& upper, const std::string& lower) {
  return "\x1B\x25\x1B\x42\x31\x1B\x27\x30\x30" + upper + "\x1B\x27\x30\x31" +
         lower;
}

TEST(TerminalScreenTest, DrawsWhatItReceives) {
  const struct {
    const char* what;
    std::string bytes;
    std::string view;
  } kCases[] = {
      {"the answer, CP852 (0xBD 0xE0 0x9D: ŻÓŁ, 0x88: ł)",
       Answer("\xBD\xE0\x9DW \x9D"
              "ACIATY        ",
              "CENA:       12,99 z\x88"),
       "ŻÓŁW ŁACIATY        \nCENA:       12,99 zł\n"},
      {"a lower line longer than the screen is cut",
       Answer("BRAK TOWARU O KODZIE", "   123456789012345678901"),
       "BRAK TOWARU O KODZIE\n   12345678901234567\n"
       "[4 characters beyond the screen's edge]\n"},
      {"CR, LF and CR LF each start one line; a blank line shows",
       "AB\r\nCD\rEF\nG\n\nH", "AB\nCD\nEF\nG\n\nH\n"},
      {"text columns and rows count in cells of the current font",
       "\x1B\x42\x31\x1B\x27\x30\x30"
       "A\x1B\x27\x35\x30"
       "B\x1B\x27\x30\x32"
       "C",
       "A    B\n\nC\n"},
      {"pixel positions: 12, 16 is two small cells across and down",
       "\x1B\x2C\x3C\x40X", "\n\n  X\n"},
      {"a character drawn over others replaces them",
       "ABC\x1B\x27\x30\x30X\x1B\x42\x31\x1B\x27\x31\x30Y", "XBY\n"},
      {"without word wrap the line is cut at the right edge",
       std::string(41, 'a'),
       std::string(40, 'a') + "\n[1 characters beyond the screen's edge]\n"},
      {"with word wrap it goes on below", "\x1B\x2D\x31" + std::string(41, 'a'),
       std::string(40, 'a') + "\na\n"},
      {"text below the bottom row is cut",
       "\x1B\x42\x31\x1B\x27\x30\x37OK\r\nGONE",
       "\n\n\n\n\n\n\nOK\n[4 characters beyond the screen's edge]\n"},
      {"centre top, right top",
       "\x1B\x42\x31\x1B\x2E\x31"
       "ABC\x03\x1B\x2E\x32Z\x03",
       std::string(9, ' ') + "ABC        Z\n"},
      {"centre middle, two lines", "\x1B\x42\x31\x1B\x2E\x34UP\r\nDOWN\x03",
       "\n\n\n         UP\n        DOWN\n"},
      {"left bottom, then right keeping the row",
       "\x1B\x42\x31\x1B\x2E\x36L\x03\x1B\x2E\x3BR\x03",
       "\n\n\n\n\n\n\nL                  R\n"},
      {"a newer font size: 0x33 is 12 pixels high, 6 wide",
       "\x1B\x42\x33\x1B\x27\x30\x31X", "\nX\n"},
      {"clearing the text layer", "OLD\x1B\xF5NEW", "NEW\n"},
      {"nothing drawn", "\x1B\x25\x1B\x40", "[empty screen]\n"},
      {"beep, backlight, scanning", "HI\x1B\x5E\x1B\x5C\x30\x1B\x5B\x31",
       "HI\n[beep]\n[backlight off]\n[scanning on]\n"},
      {"reboot and idle clear the screen",
       "A\x1B\x5A"
       "B\x1B\xF3",
       "[empty screen]\n[reboot]\n[idle message]\n"},
      {"a picture is shown where the cursor is",
       "\x1B\x2C\x34\x35\x1B\xF0LOGO\x03",
       "[empty screen]\n[picture LOGO at 4,5]\n"},
      {"an unknown command is shown and what follows is drawn", "\x1B\x41Z",
       "Z\n[unknown command ESC 0x41]\n"},
      {"bad parameters are shown", "\x1B\x42\x50\x1B\x2D\x32\x1B\x27\x20\x30X",
       "X\n[bad parameter: ESC 0x42 0x50]\n[bad parameter: ESC 0x2D 0x32]\n"
       "[bad parameter: ESC 0x27 0x20 0x30]\n"},
      {"a control byte is shown", "A\x07", "A\n[control byte 0x07]\n"},
      {"a text parameter cut short by the next command",
       "\x1B\x2E\x30"
       "AB\x1B\x25Z",
       "Z\n[unfinished command: ESC 0x2E 0x30 0x41 0x42]\n"},
      {"a text parameter without ETX for ever",
       "\x1B\xF0" + std::string(1100, 'n'),
       std::string(40, 'n') + "\n" +
           "[35 characters beyond the screen's edge]\n"
           "[unfinished command: ESC 0xF0 with a text of over 1024 bytes]\n"},
  };
  for (const auto& c : kCases) {
    TerminalScreen screen("1.0.0");
    screen.Feed(c.bytes);
    EXPECT_EQ(c.view, screen.TakeView()) << c.what;
    EXPECT_FALSE(screen.InCommand()) << c.what;
  }
}

TEST(TerminalScreenTest, CommandsSplitAcrossReadsAreCompleted) {
  const std::string answer =
      Answer("MLEKO               ", "CENA:  2,99 z\x88") +
      "\x1B\x2E\x37"
      "DOL\x03";
  TerminalScreen whole("1.0.0");
  whole.Feed(answer);
  const std::string expected = whole.TakeView();

  TerminalScreen split("1.0.0");
  bool was_in_command = false;
  for (const char ch : answer) {
    split.Feed(std::string(1, ch));
    was_in_command = was_in_command || split.InCommand();
  }
  EXPECT_TRUE(was_in_command);
  EXPECT_FALSE(split.InCommand());
  EXPECT_EQ(expected, split.TakeView());
}

TEST(TerminalScreenTest, NotesAreShownOnceAndTheScreenStays) {
  TerminalScreen screen("1.0.0");
  screen.Feed("A\x1B\x5E");
  EXPECT_EQ("A\n[beep]\n", screen.TakeView());
  EXPECT_EQ("A\n", screen.TakeView());
}

TEST(TerminalScreenTest, AnswersVersionRequests) {
  TerminalScreen screen("2.1.3");
  screen.Feed("\x1B\x5F");
  screen.Feed("\x1B\x60");
  EXPECT_EQ("2.1.3\nchecker-sim version 2.1.3\n", screen.TakeReplies());
  EXPECT_EQ("", screen.TakeReplies());
  EXPECT_EQ(
      "[empty screen]\n[version asked: 2.1.3]\n"
      "[version asked in the older form: 2.1.3]\n",
      screen.TakeView());
}

}  // namespace
}  // namespace spr_tools
