/*
 * Checks TerminalScreen by feeding it byte strings and comparing what TakeView returns (the
 * screen's rows, then the notes) with what a customer would see. Tables of cases run each string
 * through a new screen: first on the default model and code page, then on named screen sizes, then
 * in each code page fed one byte at a time. Further tests check three things. Commands split
 * across Feed calls must end the same as whole ones. Notes are given once while the screen stays.
 * Version requests fill TakeReplies.
 */
#include "tools/terminal_screen.h"

#include <gtest/gtest.h>

namespace spr_tools {
namespace {

// The layout the checker network sends for an answer: clear, large font,
// the first 20 bytes on row 0 and the rest on row 1.
std::string Answer(const std::string& upper, const std::string& lower) {
  // Positions are written as 0x30 plus the number, column first and row second. ESC 0x27 0x30 0x30
  // is column 0, row 0, and the case using 0x35 0x30 below shows B landing at column 5 of row 0.
  return "\x1B\x25\x1B\x42\x31\x1B\x27\x30\x30" + upper + "\x1B\x27\x30\x31" +
         lower;
}

// Each expected note follows from its bytes. For example, in the long lower line the large font
// gives 20 cells a row, but the three leading spaces are narrow. So 21 of the 24 characters fit
// and 3 are counted as cut.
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
       "BRAK TOWARU O KODZIE\n   123456789012345678\n"
       "[3 characters beyond the screen's edge]\n"},  // spaces are narrow
      {"CR and LF each start a line, so CR LF two; a blank line shows",
       "AB\r\nCD\rEF\nG\n\nH", "AB\n\nCD\nEF\nG\n\nH\n"},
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
      {"centre middle, two lines", "\x1B\x42\x31\x1B\x2E\x34UP\rDOWN\x03",
       "\n\n\n         UP\n        DOWN\n"},
      {"left bottom, then right keeping the row",
       "\x1B\x42\x31\x1B\x2E\x36L\x03\x1B\x2E\x3BR\x03",
       "\n\n\n\n\n\n\nL                  R\n"},
      {"a newer font size: 0x33 is 12 pixels high, 6 wide",
       "\x1B\x42\x33\x1B\x27\x30\x31X", "\nX\n"},
      {"clearing the text layer", "OLD\x1B\xF5NEW", "NEW\n"},
      {"nothing drawn, but a command older terminals sleep on is shown",
       "\x1B\x25\x1B\x40",
       "[empty screen]\n[ESC 0x40: nothing here; older terminals go to "
       "sleep]\n"},
      {"older terminals' commands: their parameters are never text",
       "A\x1B\x44\x31\x32\x1B\x58\x33\x1B\x5D\x30\x1B\x70\x31\x1B\x7C"
       "B",
       "AB\n[older colour terminals' pixel position 0x31 0x32]\n"
       "[stored picture 0x33 (older terminals)]\n"
       "[scanner asleep (older terminals)]\n"
       "[scans sent to 0x31 (older terminals)]\n"
       "[output pin pulsed (older terminals)]\n"},
      {"proportional: narrow letters take less room, wide ones more",
       "\x1B\x42\x31" + std::string(20, 'i') + "|" + std::string(20, 'W'),
       std::string(20, 'i') + "|" + std::string(7, 'W') +
           "\n"
           "[13 characters beyond the screen's edge]\n"},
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
  // Each case gets a new screen, so no cursor or note carries over. InCommand must be false even
  // after the unfinished-command cases, whose cut-off parameter is reported and not left waiting.
  // In the 1100-byte case, the 40 drawn plus the 35 cut make 75 characters that reached the screen
  // as text.
  for (const auto& c : kCases) {
    TerminalScreen screen("1.0.0");
    screen.Feed(c.bytes);
    EXPECT_EQ(c.view, screen.TakeView()) << c.what;
    EXPECT_FALSE(screen.InCommand()) << c.what;
  }
}

// A size that ParseScreenModel rejects fails the test here, with the size named in the message.
ScreenModel Model(const char* size) {
  ScreenModel model;
  EXPECT_TRUE(ParseScreenModel(size, &model)) << size;
  return model;
}

// The checker network's answer for MLEKO 3,2% 1L at 2,99 zł, and the one
// it sent before: 20 large characters a line at column positions.
const std::string kFound =
    "\x1B\x25\x1B\x42\x30MLEKO 3,2% 1L\x1B\x42\x31\x1B\x2E\x38"
    "2,99 z\x88\x03";
// On 128x64 the large font holds 10 of each row's 20 bytes. Each row therefore loses 10, and the
// note counts 20. kFound, which places the price by alignment, keeps it whole.
const std::string kFoundByColumns =
    Answer("MLEKO 3,2% 1L       ", "CENA:        2,99 z\x88");

TEST(TerminalScreenTest, EachScreenCutsWhatDoesNotFit) {
  const struct {
    const char* screen;
    std::string bytes;
    std::string view;
  } kCases[] = {
      {"128x64", kFound, "MLEKO 3,2% 1L\n\n    2,99 zł\n"},
      {"240x128", kFound, "MLEKO 3,2% 1L\n\n\n\n\n\n\n              2,99 zł\n"},
      {"320x240", kFound,
       "MLEKO 3,2% 1L\n\n\n\n\n\n\n\n\n              2,99 zł\n"},
      // The older layout loses the price's last digits on a small screen.
      {"128x64", kFoundByColumns,
       "MLEKO 3,2%\nCENA:     \n[20 characters beyond the screen's edge]\n"},
      // Small font: 16 characters a line; the large one 10.
      {"128x64", std::string(17, 'x') + "\r\x1B\x42\x31" + std::string(11, 'y'),
       std::string(16, 'x') + "\n" + std::string(10, 'y') +
           "\n[2 characters beyond the screen's edge]\n"},
      // Text positions: 8 pixels across whatever the font, rows of its
      // height.
      {"128x64", "\x1B\x42\x31\x1B\x27\x33\x31X", "\n  X\n"},
      {"128x64", "\x1B\x42\x33",
       "[empty screen]\n[bad parameter: ESC 0x42 0x33]\n"},
      {"320x240", std::string(41, 'x'),
       std::string(40, 'x') + "\n[1 characters beyond the screen's edge]\n"},
      // Aligned text is at most 25 characters on newer terminals, 75 on
      // older ones.
      {"240x128", "\x1B\x2E\x30" + std::string(30, 'a') + "\x03",
       std::string(25, 'a') +
           "\n[aligned text of 30 characters: the terminal takes 25]\n"},
      {"128x64", "\x1B\x2E\x30" + std::string(30, 'a') + "\x03",
       std::string(16, 'a') + "\n[14 characters beyond the screen's edge]\n"},
  };
  // DescribeCommand spells the escape bytes out in the failure message, since they are control
  // bytes.
  for (const auto& c : kCases) {
    TerminalScreen screen("1.0.0", Model(c.screen));
    screen.Feed(c.bytes);
    EXPECT_EQ(c.view, screen.TakeView())
        << c.screen << " " << DescribeCommand(c.bytes);
  }
  // 240x64 and an empty string are both rejected, so ParseScreenModel does not accept just any
  // width-by-height text.
  ScreenModel model;
  EXPECT_FALSE(ParseScreenModel("240x64", &model));
  EXPECT_FALSE(ParseScreenModel("", &model));
}

// On the older model, ESC 0x40 blanks the view. The A drawn before it does not come back on
// waking; only B shows. On a newer model the same 0x41 is just an unknown command.
TEST(TerminalScreenTest, OlderTerminalsSleepOnEsc40UntilEsc41) {
  TerminalScreen older("1.0.0", Model("128x64"));
  older.Feed("A\x1B\x40");
  EXPECT_EQ(
      "[screen off: asleep]\n"
      "[asleep: screen, scanner and backlight off until ESC 0x41]\n",
      older.TakeView());
  older.Feed(
      "\x1B\x41"
      "B");
  EXPECT_EQ("B\n[woken up]\n", older.TakeView());
  TerminalScreen newer("1.0.0", Model("240x128"));
  newer.Feed("\x1B\x41");
  EXPECT_EQ("[empty screen]\n[unknown command ESC 0x41]\n", newer.TakeView());
}

TEST(TerminalScreenTest, TextIsReadInTheTerminalsCodePage) {
  const struct {
    TerminalCodePage page;
    std::string bytes;  // ŻÓŁW zł
    std::string view;
  } kCases[] = {
      {TerminalCodePage::kCp852, "\xBD\xE0\x9DW z\x88", "ŻÓŁW zł\n"},
      {TerminalCodePage::kCp1250, "\xAF\xD3\xA3W z\xB3", "ŻÓŁW zł\n"},
      {TerminalCodePage::kIso8859_2, "\xAF\xD3\xA3W z\xB3", "ŻÓŁW zł\n"},
      {TerminalCodePage::kUtf8, "ŻÓŁW zł", "ŻÓŁW zł\n"},
      {TerminalCodePage::kAscii, "ZOLW zl", "ZOLW zl\n"},
      {TerminalCodePage::kAscii, "\xBD", "\uFFFD\n"},
      {TerminalCodePage::kUtf8, "\xBB\xC5", "\uFFFD\n"},  // broken UTF-8
  };
  // In the broken UTF-8 case, 0xBB is a continuation with nothing begun, so it becomes U+FFFD.
  // 0xC5 begins a character that never ends, so nothing is shown for it.
  for (const auto& c : kCases) {
    TerminalScreen screen("1.0.0", {}, c.page);
    // Byte by byte: a UTF-8 character may come in two reads.
    for (const char byte : c.bytes) screen.Feed(std::string(1, byte));
    EXPECT_EQ(c.view, screen.TakeView()) << c.bytes;
  }
  // Names must match exactly, so an alias such as latin2 is refused.
  TerminalCodePage page;
  EXPECT_TRUE(ParseTerminalCodePage("iso-8859-2", &page));
  EXPECT_EQ(TerminalCodePage::kIso8859_2, page);
  EXPECT_FALSE(ParseTerminalCodePage("latin2", &page));
}

// The same bytes fed whole and one at a time must give the same view. was_in_command shows that
// the one-byte feeds did stop inside a command at least once, so completion across calls is really
// exercised.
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

// TakeView empties the notes but keeps the canvas, so a second call repeats the screen without the
// beep.
TEST(TerminalScreenTest, NotesAreShownOnceAndTheScreenStays) {
  TerminalScreen screen("1.0.0");
  screen.Feed("A\x1B\x5E");
  EXPECT_EQ("A\n[beep]\n", screen.TakeView());
  EXPECT_EQ("A\n", screen.TakeView());
}

// ESC 0x5F and ESC 0x60 each queue a reply carrying the constructor's version, in the order asked,
// and each also leaves a note. After TakeReplies drains the queue, the next call returns an empty
// string.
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
