/*
 * Checks ReadTerminalMessage against a table of messages under each combination of the prefix and
 * tag settings, and checks which prefixes give a symbology other than kOther.
 */
#include "spr_lan/terminal_message.h"

#include <gtest/gtest.h>

#include <string>

namespace spr_lan {
namespace {

TEST(TerminalMessageTest, TellsScansFromOtherMessagesAndTakesOffPrefixAndTag) {
  // Each TerminalRules is {prefixes, tag}.
  const TerminalRules kPrefixes{true, false};
  const TerminalRules kTagged{true, true};
  const TerminalRules kBare{false, false};
  const TerminalRules kBareTagged{false, true};
  // The cases trace TagLength's rules. Tagged "A:X:F1" drops "A:" and finds no prefix at "X", so
  // it is unknown. "#A:B" drops "#A:" because "B" is a prefix, which leaves an empty ISBN code.
  // "MF\x01:F\x02" is six bytes, a whole card, so its ':' ends no tag.
  const struct {
    std::string message;
    TerminalRules rules;
    MessageKind kind;
    std::string code;  // a scan's
  } kCases[] = {
      {"F5901234123457", kPrefixes, MessageKind::kScan, "5901234123457"},
      {"FF12345670", kPrefixes, MessageKind::kScan, "12345670"},  // not F
      {"F", kPrefixes, MessageKind::kScan, ""},  // a prefix, no code
      {"A012345678905", kPrefixes, MessageKind::kScan, "012345678905"},
      {"#ABC-123", kPrefixes, MessageKind::kScan, "ABC-123"},
      {"UF123", kPrefixes, MessageKind::kScan, "F123"},  // one prefix only
      {"h1", kPrefixes, MessageKind::kScan, "1"},
      {"MF\x01\x02\x03\x04", kPrefixes, MessageKind::kCard, ""},
      {"T", kPrefixes, MessageKind::kTimeout, ""},
      {"K3", kPrefixes, MessageKind::kKey, ""},
      {"I1", kPrefixes, MessageKind::kInput, ""},
      {"Wdisk full", kPrefixes, MessageKind::kWarning, ""},
      {"NS0", kPrefixes, MessageKind::kStatus, ""},
      {"NIinfo", kPrefixes, MessageKind::kInfo, ""},
      {"N", kPrefixes, MessageKind::kUnknown, ""},
      {"M12", kPrefixes, MessageKind::kUnknown, ""},
      {"5901234123457", kPrefixes, MessageKind::kUnknown, ""},  // no prefix
      {"", kPrefixes, MessageKind::kUnknown, ""},
      {"EI0123456RW:F5901234123457", kTagged, MessageKind::kScan,
       "5901234123457"},
      {"EI0123456RW:T", kTagged, MessageKind::kTimeout, ""},
      {"A:X:F1", kTagged, MessageKind::kUnknown, ""},  // up to the first ':'
      {"F5901234123457", kTagged, MessageKind::kScan, "5901234123457"},
      // A tag is recognised without the setting when a known prefix follows
      // its ':' (else EI0123456RW would be read as UPC-E).
      {"EI0123456RW:F1", kPrefixes, MessageKind::kScan, "1"},
      {"EI0123456RW:MF\x0A\x0D\x01\x02", kPrefixes, MessageKind::kCard, ""},
      {"EI0123456RW:W", kPrefixes, MessageKind::kWarning, ""},
      {"#A:B", kPrefixes, MessageKind::kScan, ""},          // B: ISBN, no code
      {"#A:QB", kPrefixes, MessageKind::kScan, "A:QB"},     // Q: no prefix
      {"MF\x01:F\x02", kPrefixes, MessageKind::kCard, ""},  // a card's ':'
      {"F123:", kPrefixes, MessageKind::kScan, "123:"},
      {"5901234123457", kBare, MessageKind::kScan, "5901234123457"},
      {"T", kBare, MessageKind::kScan, "T"},
      {"tag:5901", kBareTagged, MessageKind::kScan, "5901"},
  };
  for (const auto& c : kCases) {
    const TerminalMessage read = ReadTerminalMessage(c.message, c.rules);
    // SCOPED_TRACE, placed after the call, still labels every failure of the expectations below it
    // with the message.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.kind, read.kind) << c.message;
    // The code is compared only for scans; other kinds are checked by kind alone.
    if (c.kind == MessageKind::kScan) {
      EXPECT_EQ(c.code, read.code) << c.message;
    }
  }
}

TEST(TerminalMessageTest, NamesTheSymbologiesLookedUpInAnotherForm) {
  const struct {
    std::string message;
    Symbology symbology;
  } kCases[] = {
      {"A012345678905", Symbology::kUpcA},
      {"E04252614", Symbology::kUpcE},
      {"P0105901234123457", Symbology::kGs1_128},
      {"T1:P0105901234123457", Symbology::kGs1_128},
      {"F5901234123457", Symbology::kOther},
      {"#A", Symbology::kOther},
  };
  // Empty braces give the default rules, prefixes on and tag off. "T1:P..." therefore loses its
  // "T1:" tag only because "P" follows the ':'.
  for (const auto& c : kCases)
    EXPECT_EQ(c.symbology, ReadTerminalMessage(c.message, {}).symbology)
        << c.message;
}

}  // namespace
}  // namespace spr_lan
