#include "spr_lan/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spr_lan {
namespace {

// Writes the events as text: "code|" for a code, "<long>|", "<0x07>|".
class EventText final : public LineSink {
 public:
  void OnCode(const char* code, size_t size) override {
    EXPECT_EQ(size, std::string(code).size());  // NUL-terminated, no NULs
    text += std::string(code, size) + "|";
  }
  void OnDropped(DropReason reason, unsigned char byte) override {
    static const char kHex[] = "0123456789ABCDEF";
    if (reason == DropReason::kTooLong)
      text += "<long>|";
    else
      text += std::string("<0x") + kHex[byte >> 4] + kHex[byte & 0xF] + ">|";
  }
  std::string text;
};

std::string Framed(const std::vector<std::string>& chunks) {
  LineFramer framer;
  EventText events;
  for (const std::string& chunk : chunks)
    framer.Feed(chunk.data(), chunk.size(), &events);
  return events.text;
}

const std::string k64(64, '7');

TEST(LineFramerTest, CutsCodesAndDropsBadLines) {
  const struct {
    std::vector<std::string> chunks;
    std::string events;
  } kCases[] = {
      {{"123\r"}, "123|"},
      {{"123\n"}, "123|"},
      {{"123\r\n456\r\n"}, "123|456|"},
      {{"1\r2\n3\r\n4\r"}, "1|2|3|4|"},                 // mixed line ends
      {{"590123", "4123", "457\r"}, "5901234123457|"},  // split over packets
      {{"1\r", "\n2\r"}, "1|2|"},                       // CR LF split too
      {{"\r\n\n\r\r\n", "\n"}, ""},                     // empty lines only
      {{"A B-/\r"}, "A B-/|"},                          // any printable byte
      {{"5901234123457"}, ""},                          // no line end yet
      {{k64 + "\r"}, k64 + "|"},                        // longest code
      {{k64 + "8\rOK\r"}, "<long>|OK|"},
      {{k64.substr(0, 40), k64.substr(0, 40), "\nOK\n"}, "<long>|OK|"},
      {{k64 + std::string(500, 'x') + "\r\nOK\r"}, "<long>|OK|"},  // once
      {{"12\x07"
        "3\rOK\r"},
       "<0x07>|OK|"},
      {{"\t1\r"}, "<0x09>|"},
      {{std::string("1\0"
                    "2\r",
                    4),
        "OK\n"},
       "<0x00>|OK|"},
      {{"\x7F\r\xE9\r\x88"
        "OK\r"},
       "<0x7F>|<0xE9>|<0x88>|"},
      {{"1\x01" + std::string(100, 'x') + "\x02\rOK\r"}, "<0x01>|OK|"},
      {{"1\r\r\n\n2\r"}, "1|2|"},
  };
  for (const auto& c : kCases) {
    std::string input;
    for (const std::string& chunk : c.chunks) input += chunk + "¦";
    EXPECT_EQ(c.events, Framed(c.chunks)) << input;
  }
}

TEST(LineFramerTest, DroppedPartialLineDoesNotPrefixTheNextCode) {
  LineFramer framer;
  EventText events;
  framer.Feed("123", 3, &events);
  EXPECT_TRUE(framer.HasPartialLine());
  EXPECT_EQ(3u, framer.DropPartialLine());
  EXPECT_FALSE(framer.HasPartialLine());
  framer.Feed("456\r", 4, &events);
  EXPECT_EQ("456|", events.text);
}

TEST(LineFramerTest, LineBeingDiscardedIsNoPartialCode) {
  LineFramer framer;
  EventText events;
  const std::string long_line = k64 + "9999";
  framer.Feed(long_line.data(), long_line.size(), &events);
  EXPECT_FALSE(framer.HasPartialLine());
  framer.Feed("tail\rOK\r", 8, &events);  // the rest of the long line
  EXPECT_EQ("<long>|OK|", events.text);
}

// A terminal's messages: any byte but the line ends, up to
// kMaxMessageBytes; what they mean is decided after the framing.
TEST(LineFramerTest, TerminalMessagesTakeAnyByteButTheLineEnds) {
  const std::string k256(kMaxMessageBytes, 'x');
  const struct {
    std::string stream;
    std::vector<std::string> lines;  // "<long>" for a drop
  } kCases[] = {
      {"F5901234123457\n", {"F5901234123457"}},
      {std::string("MF\x01\0\xFF\x7F\r\nT\r", 10),
       {std::string("MF\x01\0\xFF\x7F", 6), "T"}},
      {"EI0123456RW:FF12345670\r", {"EI0123456RW:FF12345670"}},
      {k256 + "\n", {k256}},
      {k256 + "y\nOK\n", {"<long>", "OK"}},
      {"\n\r\n", {}},
  };
  for (const auto& c : kCases) {
    struct Lines final : LineSink {
      void OnCode(const char* code, size_t size) override {
        EXPECT_EQ('\0', code[size]);
        got.emplace_back(code, size);
      }
      void OnDropped(DropReason reason, unsigned char) override {
        EXPECT_EQ(DropReason::kTooLong, reason);
        got.push_back("<long>");
      }
      std::vector<std::string> got;
    } lines;
    LineFramer framer(kTerminalMessages);
    framer.Feed(c.stream.data(), c.stream.size(), &lines);
    EXPECT_EQ(c.lines, lines.got) << c.stream;
  }
}

// A card message's 4 bytes after "MF" (at the start, or after the tag's
// ':') are its own, whatever they are; the line ends after them.
TEST(LineFramerTest, ACardMessagesFourBytesEndNoLine) {
  const struct {
    std::string stream;
    std::vector<std::string> lines;
  } kCases[] = {
      {"MF\x0A\x0D\x01\x02\nF1\n", {"MF\x0A\x0D\x01\x02", "F1"}},
      {"MF\r\n\r\n\r\n", {"MF\r\n\r\n"}},
      {"EI0123456RW:MF\n\n\n\n\rT\r", {"EI0123456RW:MF\n\n\n\n", "T"}},
      {"MF1:MF\n\n\n\n", {"MF1:MF"}},  // one card a line
      {"A:B:MF\n", {"A:B:MF"}},        // not after the first ':'
      {"XMF\n", {"XMF"}},              // nor inside a tag
      {"F12MF\n", {"F12MF"}},          // nor inside a code
      {"MF\n", {}},                    // its bytes still to come
  };
  for (const auto& c : kCases) {
    struct Lines final : LineSink {
      void OnCode(const char* code, size_t size) override {
        got.emplace_back(code, size);
      }
      void OnDropped(DropReason, unsigned char) override { got.push_back("!"); }
      std::vector<std::string> got;
    } lines;
    LineFramer framer(kTerminalPrefixedMessages);
    framer.Feed(c.stream.data(), c.stream.size(), &lines);
    EXPECT_EQ(c.lines, lines.got) << c.stream;
  }
  // Fed byte by byte, the same.
  LineFramer framer(kTerminalPrefixedMessages);
  struct Count final : LineSink {
    void OnCode(const char*, size_t size) override { sizes.push_back(size); }
    void OnDropped(DropReason, unsigned char) override {}
    std::vector<size_t> sizes;
  } count;
  for (const char byte : std::string("MF\n\r\n\r\nMF1234\r\n"))
    framer.Feed(&byte, 1, &count);
  EXPECT_EQ((std::vector<size_t>{6, 6}), count.sizes);
}

}  // namespace
}  // namespace spr_lan
