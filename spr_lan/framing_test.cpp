/*
 * Tests Framing with table-driven cases. The first test runs lines through Decide for the line
 * protocol and for three terminal configs, comparing short summaries made by Decided. The second
 * checks that LayOut stops at the first NUL of a padded answer buffer. The third checks that the
 * longest answers stay within max_answer_bytes in both code pages.
 */
#include "spr_lan/framing.h"

#include <gtest/gtest.h>

#include <string>

#include "checkerlib/checker_library.h"
#include "spr_lan/text.h"

namespace spr_lan {
namespace {

// terminal_rules takes prefixes first, then tag; "tagged" below turns on both.
Config TerminalConfig(bool prefixes, bool tag) {
  Config config;
  config.protocol = Protocol::kTerminal;
  config.terminal_rules = {prefixes, tag};
  return config;
}

// What Decide makes of a line: "look CODE", "not PREFIX", "drop REASON".
std::string Decided(const Framing& framing, const std::string& line) {
  // The decision's kind picks the summary; only kDropped falls through to the reason switch.
  const Decision decision = framing.Decide(line.c_str(), line.size());
  switch (decision.kind) {
    case Decision::kLookUp:
      return "look " + std::string(decision.code);
    case Decision::kNotScan:
      return std::string("not ") + MessageKindText(decision.message);
    case Decision::kDropped:
      break;
  }
  switch (decision.reason) {
    case DropReason::kTooLong:
      return "drop long";
    case DropReason::kBadByte:
      // The bad byte is shown escaped, as in "drop \x01".
      return "drop " + EscapedAscii(std::string(1, decision.byte));
    case DropReason::kNoGtin:
      return "drop no gtin";
    case DropReason::kNoCode:
      break;
  }
  return "drop no code";
}

TEST(FramingTest, EachProtocolDecidesWhatIsLookedUp) {
  // A default Config speaks the line protocol: "F5901234123457" is looked up whole, prefix and
  // all.
  const Framing line(Config{});
  const Framing prefixed(TerminalConfig(true, false));
  const Framing tagged(TerminalConfig(true, true));
  const Framing bare(TerminalConfig(false, false));
  // "#" plus these 64 bytes is looked up, while one byte more gives "drop long", so 64 bytes is
  // the longest code these cases accept.
  const std::string k64(64, '6');
  const struct {
    const Framing& framing;
    std::string line;
    std::string decided;
  } kCases[] = {
      // Our own protocol: the framer held the line to the code rule.
      {line, "5901234123457", "look 5901234123457"},
      {line, "F5901234123457", "look F5901234123457"},  // no prefixes
      {line, "T", "look T"},
      // The terminals': the code after prefix and tag.
      {prefixed, "F5901234123457", "look 5901234123457"},
      {prefixed, "FF12345670", "look 12345670"},
      {prefixed, "#" + k64, "look " + k64},
      {prefixed, "#" + k64 + "7", "drop long"},
      {prefixed, "F", "drop no code"},
      {prefixed, "F59\x01", "drop \\x01"},
      {prefixed,
       std::string("F1\0"
                   "2",
                   4),
       "drop \\x00"},
      {prefixed, "F5901234123457 ", "look 5901234123457 "},
      {prefixed, "MF\x01\x02\x03\x04", "not prefix MF"},
      {prefixed, "T", "not prefix T"},
      {prefixed, "K1", "not prefix K"},
      {prefixed, "I0", "not prefix I"},
      {prefixed, "Wfs full", "not prefix W"},
      {prefixed, "NS", "not prefix NS"},
      {prefixed, "NI", "not prefix NI"},
      {prefixed, "5901234123457", "not unknown prefix"},
      {prefixed,
       "\xE9"
       "123",
       "not unknown prefix"},
      // Tags are recognised without terminal_tag, before any prefix.
      {prefixed, "EI0123456RW:F5901234123457", "look 5901234123457"},
      {prefixed, "EI0123456RW:T", "not prefix T"},
      {prefixed, "EI0123456RW:MF\x0A\x0D:F", "not prefix MF"},
      {prefixed, "MF\x01:F2", "not prefix MF"},  // a card, not a tag
      {prefixed, "EI0123456RW:5901234123457", "look I0123456RW:5901234123457"},
      // Codes looked up in another form; the converted one is checked.
      {prefixed, "A012345678905", "look 0012345678905"},
      {prefixed, "E04252614", "look 0042100005264"},
      {prefixed,
       "P]C10105901234123457\x1D"
       "10ABC",
       "look 5901234123457"},
      {prefixed, "P10ABC", "drop no gtin"},
      {prefixed, "A", "drop no code"},
      {tagged, "EI0123456RW:F5901234123457", "look 5901234123457"},
      {tagged, "EI0123456RW:", "not unknown prefix"},
      {tagged, "EI0123456RW:MF1234", "not prefix MF"},
      {bare, "5901234123457", "look 5901234123457"},
      {bare, "T", "look T"},
      {bare, "12\x7F", "drop \\x7F"},
  };
  // The line is printed escaped on failure, so its control bytes can be read.
  for (const auto& c : kCases)
    EXPECT_EQ(c.decided, Decided(c.framing, c.line)) << EscapedAscii(c.line);
}

TEST(FramingTest, AnswersAreLaidOutUpToTheFirstNul) {
  const Framing line(Config{});
  const Framing terminal(TerminalConfig(true, false));
  // The name ends in blanks; the terminal cases expect them gone before the line end.
  const std::string name = "MLEKO 3,2% 1L       ";
  const struct {
    const Framing& framing;
    std::string text;  // the service's answer buffer
    std::string bytes;
  } kCases[] = {
      {line, name + "CENA: 2,99", name + "CENA: 2,99\r\n"},
      {line, std::string("AB\0CD", 5), "AB\r\n"},
      {line, "", "\r\n"},
      {line, std::string(kMaxAnswerBytes, 'x'),
       std::string(kMaxAnswerBytes, 'x') + "\r\n"},
      {terminal, name + "CENA: 2,99",
       "\x1B%\x1B"
       "B0MLEKO 3,2% 1L\rCENA: 2,99"},
      {terminal, name + "CENA:        2,99 z\x88",
       "\x1B%\x1B"
       "B0MLEKO 3,2% 1L\x1B"
       "B1\x1B.82,99 z\x88\x03"},
      {terminal, std::string("AB\0CD", 5),
       "\x1B%\x1B"
       "B0AB\r"},
  };
  for (const auto& c : kCases) {
    // Padding with NULs to kMaxAnswerBytes mimics the service's answer buffer, so only the bytes
    // before the first NUL should come out.
    std::string buffer = c.text;
    buffer.resize(kMaxAnswerBytes, '\0');
    // out starts at max_answer_bytes() and is cut to the count LayOut returns; "42" stands as the
    // looked-up code.
    std::string out(c.framing.max_answer_bytes(), '?');
    out.resize(c.framing.LayOut(buffer.data(), "42", out.data()));
    EXPECT_EQ(c.bytes, out) << EscapedAscii(c.text);
  }
}

// Every CP852 byte of an answer may take three in UTF-8.
TEST(FramingTest, TheLongestAnswerFitsInEveryCodePage) {
  // Both code pages are tried, since the bound depends on how many bytes each text byte can
  // become.
  for (const CodePage page : {CodePage::kCp852, CodePage::kUtf8}) {
    Config config = TerminalConfig(true, false);
    config.terminal_codepage = page;
    const Framing framing(config);
    const std::string code(kMaxCodeBytes, '1');
    // Two texts: the full kMaxAnswerBytes of one high byte, and a 20-byte name of it followed by a
    // price line carrying a long number.
    for (const std::string& text : {std::string(kMaxAnswerBytes, '\xB0'),
                                    std::string(20, '\xB0') + "CENA: " +
                                        std::string(245, '1') + ",00 z\x88"}) {
      // The 64 spare bytes let an overrun show up as a count above the bound rather than a write
      // past the buffer.
      std::string out(framing.max_answer_bytes() + 64, '\0');
      EXPECT_LE(framing.LayOut(text.data(), code.c_str(), out.data()),
                framing.max_answer_bytes())
          << CodePageName(page);
    }
  }
}

}  // namespace
}  // namespace spr_lan
