#include "spr_lan/framing.h"

#include <gtest/gtest.h>

#include <string>

#include "checkerlib/checker_library.h"
#include "spr_lan/text.h"

namespace spr_lan {
namespace {

Config TerminalConfig(bool prefixes, bool tag) {
  Config config;
  config.protocol = Protocol::kTerminal;
  config.terminal_rules = {prefixes, tag};
  return config;
}

// What Decide makes of a line: "look CODE", "not PREFIX", "drop REASON".
std::string Decided(const Framing& framing, const std::string& line) {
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
      return "drop " + EscapedAscii(std::string(1, decision.byte));
    case DropReason::kNoCode:
      break;
  }
  return "drop no code";
}

TEST(FramingTest, EachProtocolDecidesWhatIsLookedUp) {
  const Framing line(Config{});
  const Framing prefixed(TerminalConfig(true, false));
  const Framing tagged(TerminalConfig(true, true));
  const Framing bare(TerminalConfig(false, false));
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
      {tagged, "EI0123456RW:F5901234123457", "look 5901234123457"},
      {tagged, "EI0123456RW:", "not unknown prefix"},
      {tagged, "EI0123456RW:MF1234", "not prefix MF"},
      {bare, "5901234123457", "look 5901234123457"},
      {bare, "T", "look T"},
      {bare, "12\x7F", "drop \\x7F"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.decided, Decided(c.framing, c.line)) << EscapedAscii(c.line);
}

TEST(FramingTest, AnswersAreLaidOutUpToTheFirstNul) {
  const Framing line(Config{});
  const Framing terminal(TerminalConfig(true, false));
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
       "B1\x1B'00" +
           name + "\x1B'01CENA: 2,99"},
      {terminal, std::string("AB\0CD", 5),
       "\x1B%\x1B"
       "B1\x1B'00AB\x1B'01"},
  };
  for (const auto& c : kCases) {
    std::string buffer = c.text;
    buffer.resize(kMaxAnswerBytes, '\0');
    std::string out(c.framing.max_answer_bytes(), '?');
    out.resize(c.framing.LayOut(buffer.data(), out.data()));
    EXPECT_EQ(c.bytes, out) << EscapedAscii(c.text);
  }
}

}  // namespace
}  // namespace spr_lan
