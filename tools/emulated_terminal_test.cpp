/*
 * Tests EmulatedTerminal::Scan against ScriptedLink, a TerminalLink that plays back a queue of
 * statuses and bytes. ScriptedLink records each message sent, each wait's timeout and the replies.
 * The cases cover a stream answer that arrives in two reads, a command split across reads on both
 * kinds of link, and a datagram taken whole. They also cover each way of getting no answer, a
 * reply to a command, and raw output.
 */
#include "tools/emulated_terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

namespace spr_tools {
namespace {

constexpr int kTimeoutMs = 5000;

// A link that plays back what the server "sends" and records the rest.
class ScriptedLink : public TerminalLink {
 public:
  explicit ScriptedLink(bool datagrams) : datagrams_(datagrams) {}

  // Queues one Receive result; once the queue is empty Receive returns kTimeout, which is how a
  // stream's pause or plain silence is played.
  void Then(LinkStatus status, std::string bytes = "") {
    script_.push_back({status, std::move(bytes)});
  }

  bool Send(const std::string& bytes, std::string* error) override {
    if (!send_works_) {
      *error = "Broken pipe";
      return false;
    }
    sent_.push_back(bytes);
    return true;
  }
  // The timeout is recorded before anything else, so waits_ also lists the final wait that found
  // nothing.
  LinkStatus Receive(int timeout_ms, std::string* bytes) override {
    waits_.push_back(timeout_ms);
    if (script_.empty()) return LinkStatus::kTimeout;
    const auto [status, data] = script_.front();
    script_.pop_front();
    *bytes = data;
    return status;
  }
  bool Reply(const std::string& bytes) override {
    replies_ += bytes;
    return true;
  }
  bool datagrams() const override { return datagrams_; }

  const bool datagrams_;
  bool send_works_ = true;
  std::deque<std::pair<LinkStatus, std::string>> script_;
  std::vector<std::string> sent_;
  std::vector<int> waits_;
  std::string replies_;
};

// One answer's bytes and the two lines its screen is expected to show.
const std::string kAnswer =
    "\x1B\x25\x1B\x42\x31\x1B\x27\x30\x30MLEKO               "
    "\x1B\x27\x30\x31"
    "CENA:        2,99 z\x88";  // zł
const std::string kShown = "MLEKO               \nCENA:        2,99 zł\n";

TEST(EmulatedTerminalTest, AStreamsAnswerEndsWhenItPauses) {
  ScriptedLink link(/*datagrams=*/false);
  // Split at byte 11, so the answer needs two reads.
  link.Then(LinkStatus::kData, kAnswer.substr(0, 11));
  link.Then(LinkStatus::kData, kAnswer.substr(11));
  EmulatedTerminal terminal(&link, {}, false, kTimeoutMs, "1.0.0");
  std::string printed;
  EXPECT_EQ(ScanOutcome::kAnswered, terminal.Scan("5901234123457", &printed));
  EXPECT_EQ(kShown, printed);
  EXPECT_EQ(std::vector<std::string>{"F5901234123457\n"}, link.sent_);
  // The answer is awaited in full, its pauses only briefly.
  EXPECT_EQ((std::vector<int>{kTimeoutMs, EmulatedTerminal::kQuietMs,
                              EmulatedTerminal::kQuietMs}),
            link.waits_);
}

TEST(EmulatedTerminalTest, ACommandCutShortIsWaitedForInFull) {
  // Both kinds of link must wait in full for the rest of a command.
  for (const bool datagrams : {false, true}) {
    ScriptedLink link(datagrams);
    // The first read ends partway through a command, so the second wait (waits_[1]) must be
    // kTimeoutMs, not kQuietMs, even on a stream.
    link.Then(LinkStatus::kData, "AB\x1B\x2E");
    link.Then(LinkStatus::kData,
              "\x30"
              "CD\x03");
    EmulatedTerminal terminal(&link, {}, false, kTimeoutMs, "1.0.0");
    std::string printed;
    EXPECT_EQ(ScanOutcome::kAnswered, terminal.Scan("1", &printed));
    EXPECT_EQ("CD\n", printed) << datagrams;
    EXPECT_EQ(kTimeoutMs, link.waits_.at(1)) << datagrams;
  }
}

TEST(EmulatedTerminalTest, ADatagramIsAWholeAnswer) {
  ScriptedLink link(/*datagrams=*/true);
  link.Then(LinkStatus::kData, kAnswer);
  // Queued but never read: a datagram link stops after one whole answer, as the single recorded
  // wait shows.
  link.Then(LinkStatus::kData, "NOT THIS ONE");
  // The tag comes first, then the implied prefix "FF" for 8 digits, giving "T1:FF59012341\n".
  EmulatedTerminal terminal(&link, {true, "", "T1:"}, false, kTimeoutMs,
                            "1.0.0");
  std::string printed;
  EXPECT_EQ(ScanOutcome::kAnswered, terminal.Scan("59012341", &printed));
  EXPECT_EQ(kShown, printed);
  EXPECT_EQ(std::vector<std::string>{"T1:FF59012341\n"}, link.sent_);
  EXPECT_EQ(1u, link.waits_.size());
}

TEST(EmulatedTerminalTest, SaysWhyThereIsNoAnswer) {
  // Each case has a label, the link's script, whether Send works, and the outcome and printed text
  // expected.
  const struct {
    const char* what;
    std::vector<std::pair<LinkStatus, std::string>> script;
    bool send_works;
    ScanOutcome outcome;
    std::string printed;
  } kCases[] = {
      {"nothing came",
       {},
       true,
       ScanOutcome::kNoAnswer,
       "[no answer within 5 s]\n"},
      {"closed at once",
       {{LinkStatus::kClosed, ""}},
       true,
       ScanOutcome::kLost,
       "[connection closed by the server]\n"},
      {"closed after an answer",
       {{LinkStatus::kData, "BYE"}, {LinkStatus::kClosed, ""}},
       true,
       ScanOutcome::kLost,
       "BYE\n[connection closed by the server]\n"},
      {"cannot send",
       {},
       false,
       ScanOutcome::kLost,
       "[connection lost: Broken pipe]\n"},
  };
  for (const auto& c : kCases) {
    ScriptedLink link(/*datagrams=*/false);
    for (const auto& [status, bytes] : c.script) link.Then(status, bytes);
    link.send_works_ = c.send_works;
    EmulatedTerminal terminal(&link, {}, false, kTimeoutMs, "1.0.0");
    std::string printed;
    EXPECT_EQ(c.outcome, terminal.Scan("1", &printed)) << c.what;
    EXPECT_EQ(c.printed, printed) << c.what;
  }
}

TEST(EmulatedTerminalTest, AnswersVersionRequestsWhereTheyCameFrom) {
  ScriptedLink link(/*datagrams=*/true);
  link.Then(LinkStatus::kData,
            "\x1B\x5F"
            "OK");
  EmulatedTerminal terminal(&link, {}, false, kTimeoutMs, "3.2");
  std::string printed;
  EXPECT_EQ(ScanOutcome::kAnswered, terminal.Scan("1", &printed));
  // The reply carries the version given to the constructor and goes out through Reply, not Send.
  EXPECT_EQ("3.2\n", link.replies_);
  EXPECT_EQ("OK\n[version asked: 3.2]\n", printed);
}

TEST(EmulatedTerminalTest, RawShowsTheAnswersBytes) {
  ScriptedLink link(/*datagrams=*/false);
  link.Then(LinkStatus::kData, kAnswer.substr(0, 5));
  link.Then(LinkStatus::kData, kAnswer.substr(5));
  // No prefix and no tag, so the message is the bare code and LF; printed is the answer's bytes
  // unchanged with one newline, although they came in two reads.
  EmulatedTerminal terminal(&link, {false, "", ""}, true, kTimeoutMs, "1.0.0");
  std::string printed;
  EXPECT_EQ(ScanOutcome::kAnswered, terminal.Scan("42", &printed));
  EXPECT_EQ(kAnswer + "\n", printed);
  EXPECT_EQ(std::vector<std::string>{"42\n"}, link.sent_);
}

}  // namespace
}  // namespace spr_tools
