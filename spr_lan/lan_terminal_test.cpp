// The terminals' protocol over each transport, on 127.0.0.1: checkers that
// connect, terminals the library connects to, and datagrams.
#include <future>

#include "spr_lan/lan_test_helpers.h"
#include "spr_lan/text.h"
#include "testing/fake_clock.h"

namespace spr_lan::testing {
namespace {

// What a terminal gets for the recorder's answer to `code` in the default
// layout: it is no price, so two lines in the small font.
std::string Screen(const std::string& code) {
  const std::string text = "ANS:" + code;
  const size_t upper = std::min<size_t>(text.size(), 20);
  return "\x1B%\x1B"
         "B0" +
         text.substr(0, upper) + "\r" + text.substr(upper);
}

// A terminal in its TCP-server mode: it listens on 127.0.0.1 and takes the
// library's connection.
class ServerModeTerminal {
 public:
  ServerModeTerminal() { Listen(0); }
  uint16_t port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits for the library to connect.
  std::unique_ptr<TestClient> Accept() {
    if (spr::WaitReadable(listener_.handle(), nullptr, kWaitMs) !=
        spr::WaitStatus::kReady)
      return nullptr;
    spr::Socket socket;
    spr::Endpoint peer;
    std::string error;
    if (spr::Accept(listener_.handle(), &socket, &peer, &error) !=
        spr::AcceptStatus::kAccepted)
      return nullptr;
    auto connection = std::make_unique<TestClient>();
    connection->Adopt(std::move(socket));
    return connection;
  }
  // Switched off: no more listening.
  void SwitchOff() { listener_.Close(); }
  // Switched on again, on its port.
  bool SwitchOn() { return Listen(port_); }

 private:
  bool Listen(uint16_t port) {
    std::string error;
    spr::Endpoint at{spr::IpAddress::LoopbackV4(), port};
    if (spr::ListenTcp(at, &listener_, &error) != spr::OpenStatus::kOpen ||
        !spr::LocalEndpoint(listener_.handle(), &at))
      return false;
    port_ = at.port;
    return true;
  }

  spr::Socket listener_;
  uint16_t port_ = 0;
};

// A terminal's UDP side: sends from a port of its own and takes the
// answers on another, its answer port; or, as older terminals do, sends
// from its answer port.
class UdpTerminal {
 public:
  enum SendsFrom { kOwnPort, kAnswerPort };
  explicit UdpTerminal(SendsFrom sends_from = kOwnPort) {
    spr::Endpoint at{spr::IpAddress::LoopbackV4(), 0};
    std::string error;
    spr::BindUdp(at, {}, &answers_, &error);
    spr::LocalEndpoint(answers_.handle(), &at);
    answer_port_ = at.port;
    at.port = 0;
    if (sends_from == kOwnPort) spr::BindUdp(at, {}, &sender_, &error);
  }
  uint16_t answer_port() const { return answer_port_; }

  bool Send(const std::string& datagram, uint16_t library_port) {
    std::string error;
    return spr::SendTo(from().handle(), datagram.data(), datagram.size(),
                       {spr::IpAddress::LoopbackV4(), library_port}, &error);
  }
  // The next answer datagram at the answer port; "<timeout>" when none
  // comes.
  std::string Answer(int wait_ms = kWaitMs) { return Take(answers_, wait_ms); }
  // The next answer datagram at the port it sends from.
  std::string SourceAnswer() { return Take(from(), kWaitMs); }

 private:
  const spr::Socket& from() const {
    return sender_.valid() ? sender_ : answers_;
  }
  static std::string Take(const spr::Socket& socket, int wait_ms) {
    if (spr::WaitReadable(socket.handle(), nullptr, wait_ms) !=
        spr::WaitStatus::kReady)
      return "<timeout>";
    char buffer[2048];
    spr::Endpoint from;
    const int64_t got =
        spr::ReceiveFrom(socket.handle(), buffer, sizeof buffer, &from);
    return got < 0 ? "<failed>" : std::string(buffer, got);
  }

  spr::Socket sender_, answers_;
  uint16_t answer_port_ = 0;
};

using LanTerminalTest = LanTest;

TEST_F(LanTerminalTest, EveryTransportAnswersAScanInEscapeCodes) {
  ServerModeTerminal server_mode;
  UdpTerminal udp;
  ASSERT_EQ(kStartListening,
            Start("protocol=terminal\nterminals=" + server_mode.Address() +
                  "\nudp_listen=127.0.0.1:0\nudp_answer_port=" +
                  std::to_string(udp.answer_port()) + "\n"));
  TestClient client_mode;
  ASSERT_TRUE(client_mode.Connect(port_));
  ASSERT_TRUE(client_mode.Send("F5901234123457\n"));
  EXPECT_EQ(Screen("5901234123457"),
            client_mode.ReadBytes(Screen("5901234123457").size()));

  std::unique_ptr<TestClient> link = server_mode.Accept();
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send("FF12345670\r\n"));
  EXPECT_EQ(Screen("12345670"), link->ReadBytes(Screen("12345670").size()));

  ASSERT_TRUE(udp.Send("A012345678905", BoundUdpPortForTesting()));
  EXPECT_EQ(Screen("0012345678905"), udp.Answer());  // UPC-A as EAN-13
  ASSERT_TRUE(udp.Send("#LONG-CODE-128-WITH-MORE-THAN-20\r\n",
                       BoundUdpPortForTesting()));
  EXPECT_EQ(Screen("LONG-CODE-128-WITH-MORE-THAN-20"), udp.Answer());

  const std::vector<Call> queries = Recorder::Get().Queries();
  ASSERT_EQ(4u, queries.size());
  for (const Call& query : queries) EXPECT_EQ("127.0.0.1", query.ip);
  Call listening;
  ASSERT_TRUE(Recorder::Get().WaitForLog("spr_lan listening", &listening));
  EXPECT_NE(std::string::npos,
            listening.text.find("protocol terminal; terminal_prefixes yes; "
                                "terminal_tag no; terminal_codepage cp852; "
                                "terminals " +
                                server_mode.Address() + "; udp_listen"))
      << listening.text;
}

// Each answer goes to the datagram's source port and to udp_answer_port,
// once when they are one; udp_answer_port = source answers the source
// only. Each case's second scan shows that no other datagram came first.
TEST_F(LanTerminalTest, DatagramsAreAnsweredAtTheirSourceAndTheAnswerPort) {
  const struct {
    const char* what;
    UdpTerminal::SendsFrom sends_from;
    bool source_only;
  } kCases[] = {
      {"from another port", UdpTerminal::kOwnPort, false},
      {"from the answer port", UdpTerminal::kAnswerPort, false},
      {"udp_answer_port = source", UdpTerminal::kOwnPort, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    UdpTerminal terminal(c.sends_from);
    ASSERT_EQ(kStartListening,
              Start("protocol=terminal\nudp_listen=127.0.0.1:0\n"
                    "udp_answer_port=" +
                    (c.source_only ? std::string("source")
                                   : std::to_string(terminal.answer_port())) +
                    "\n"));
    for (const char* code : {"1", "2"}) {
      ASSERT_TRUE(
          terminal.Send(std::string("#") + code, BoundUdpPortForTesting()));
      EXPECT_EQ(Screen(code), terminal.SourceAnswer());
      if (c.sends_from == UdpTerminal::kOwnPort && !c.source_only) {
        EXPECT_EQ(Screen(code), terminal.Answer());
      }
    }
    // Once stopped it sent all it will; on loopback that has arrived.
    ZatrzymanieObslugiSprawdzarek();
    if (c.source_only) {
      EXPECT_EQ("<timeout>", terminal.Answer(0));
    }
  }
}

TEST_F(LanTerminalTest, MessagesThatAreNoScansAreNeverLookedUp) {
  ASSERT_EQ(kStartListening, Start("protocol=terminal\n"));
  TestClient terminal;
  ASSERT_TRUE(terminal.Connect(port_));
  // A card's bytes may hold a line end: what follows it is no scan either.
  ASSERT_TRUE(terminal.Send(std::string("T\nT\nT\nMF\x01\x02\x0A\x04\nK1\n") +
                            "W\n5901234123457\nF\nF1\n"));
  EXPECT_EQ(Screen("1"), terminal.ReadBytes(Screen("1").size()));
  ASSERT_EQ(1u, Recorder::Get().Queries().size());

  // One line of a kind, then the count of the rest within a second.
  EXPECT_TRUE(Recorder::Get().WaitForLog(
      "2 more messages not looked up (prefix T) since the last such line"));
  EXPECT_EQ(1u,
            Recorder::Get().LogsWith("message not looked up: prefix T").size());
  for (const char* logged :
       {"message not looked up: prefix MF", "message not looked up: prefix K",
        "message not looked up: prefix W",
        "message not looked up: unknown prefix", "no code after its prefix"})
    EXPECT_EQ(1u, Recorder::Get().LogsWith(logged).size()) << logged;
}

TEST_F(LanTerminalTest, TagAndPrefixesAsTheTerminalIsSetUp) {
  ASSERT_EQ(kStartListening,
            Start("protocol=terminal\nterminal_tag=yes\nterminal_prefixes=no\n"
                  "terminal_answer={upper}|{lower}\\x0D\n"));
  TestClient terminal;
  ASSERT_TRUE(terminal.Connect(port_));
  ASSERT_TRUE(terminal.Send("EI0123456RW:5901234123457\rT\r"));
  const std::string answers = "ANS:5901234123457|\rANS:T|\r";
  EXPECT_EQ(answers, terminal.ReadBytes(answers.size()));
  ASSERT_EQ(2u, Recorder::Get().Queries().size());
  EXPECT_EQ("5901234123457", Recorder::Get().Queries()[0].text);
}

TEST_F(LanTerminalTest, ATerminalThatRestartsIsConnectedAgain) {
  ServerModeTerminal terminal;
  ASSERT_EQ(kStartListening,
            Start("protocol=terminal\nterminals=" + terminal.Address() + "\n"));
  std::unique_ptr<TestClient> link = terminal.Accept();
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send("F1\n"));
  EXPECT_EQ(Screen("1"), link->ReadBytes(Screen("1").size()));

  terminal.SwitchOff();
  link->Abort();
  Call lost;
  ASSERT_TRUE(Recorder::Get().WaitForLog("terminal connection lost", &lost));
  EXPECT_EQ("127.0.0.1", lost.ip);
  EXPECT_NE(std::string::npos, lost.text.find("next attempt in 1 s"))
      << lost.text;
  ASSERT_TRUE(terminal.SwitchOn());
  link = terminal.Accept();
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send("F2\n"));
  EXPECT_EQ(Screen("2"), link->ReadBytes(Screen("2").size()));
  EXPECT_EQ(2u, Recorder::Get()
                    .LogsWith("connecting to terminal " + terminal.Address())
                    .size());
  EXPECT_EQ(2u, Recorder::Get().LogsWith("terminal connected").size());
}

// (One that takes connections and ends them at once, say because another
// server holds its only place, is not flooded with attempts.)
TEST_F(LanTerminalTest,
       ATerminalThatEndsEveryConnectionAtOnceIsTriedLessOften) {
  ServerModeTerminal terminal;
  ASSERT_EQ(kStartListening,
            Start("protocol=terminal\nterminals=" + terminal.Address() + "\n"));
  for (const char* next : {"next attempt in 1 s", "next attempt in 2 s"}) {
    std::unique_ptr<TestClient> link = terminal.Accept();
    ASSERT_TRUE(link);
    link->Abort();
    // Lost, or not reached when the end comes before the connection is
    // seen complete.
    Call lost;
    ASSERT_TRUE(Recorder::Get().WaitForLog(next, &lost)) << next;
    EXPECT_EQ("127.0.0.1", lost.ip);
  }
}

// A terminal switched off delays neither the start nor anybody else, and
// is tried again ever more seldom.
TEST_F(LanTerminalTest, ATerminalThatCannotBeReachedDelaysNothing) {
  ServerModeTerminal off, on;
  off.SwitchOff();
  ASSERT_EQ(kStartListening, Start("protocol=terminal\nterminals=" +
                                   off.Address() + ", " + on.Address() + "\n"));
  TestClient client_mode;
  ASSERT_TRUE(client_mode.Connect(port_));
  ASSERT_TRUE(client_mode.Send("F1\n"));
  EXPECT_EQ(Screen("1"), client_mode.ReadBytes(Screen("1").size()));
  std::unique_ptr<TestClient> link = on.Accept();
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send("F2\n"));
  EXPECT_EQ(Screen("2"), link->ReadBytes(Screen("2").size()));

  Call second;
  ASSERT_TRUE(Recorder::Get().WaitForLog("next attempt in 2 s", &second));
  EXPECT_NE(std::string::npos,
            second.text.find("terminal not reached: " + off.Address()))
      << second.text;
  EXPECT_EQ(1u, Recorder::Get().LogsWith("next attempt in 1 s").size());
}

// (The allow list changes, not the sender's address: wine gives datagrams
// from other loopback addresses 127.0.0.1 as their source.)
TEST_F(LanTerminalTest, DatagramsFromOutsideTheAllowListAreRefused) {
  UdpTerminal terminal;
  const struct {
    const char* allow;
    bool answered;
  } kCases[] = {
      {"10.0.0.0/8", false},
      {"10.0.0.0/8, 127.0.0.1", true},
  };
  for (const auto& c : kCases) {
    Recorder::Get().Reset();
    ASSERT_EQ(kStartListening,
              Start(std::string("protocol=terminal\nallow=") + c.allow +
                    "\nudp_listen=127.0.0.1:0\nudp_answer_port=" +
                    std::to_string(terminal.answer_port()) + "\n"));
    ASSERT_TRUE(terminal.Send("F1", BoundUdpPortForTesting()));
    if (c.answered) {
      EXPECT_EQ(Screen("1"), terminal.Answer());
    } else {
      Call refusal;
      EXPECT_TRUE(Recorder::Get().WaitForLog("datagram refused", &refusal));
      EXPECT_EQ("127.0.0.1", refusal.ip);
    }
    ZatrzymanieObslugiSprawdzarek();
    EXPECT_EQ(c.answered ? 1u : 0u, Recorder::Get().Queries().size())
        << c.allow;
  }
}

TEST_F(LanTerminalTest, StopWaitsForATerminalsCallbackAndEndsItsConnection) {
  ServerModeTerminal terminal;
  ASSERT_EQ(kStartListening,
            Start("protocol=terminal\nterminals=" + terminal.Address() +
                  "\nudp_listen=127.0.0.1:0\n"));
  StopDuringACallback stop;
  std::unique_ptr<TestClient> link = terminal.Accept();
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send("#HOLD\n#NEXT\n"));
  ASSERT_TRUE(Recorder::Get().WaitForQuery("HOLD"));

  stop.BeginStop();
  // The terminal sees its connection end while the callback still runs.
  EXPECT_TRUE(link->WaitClosed());
  EXPECT_FALSE(stop.stop_returned());
  EXPECT_TRUE(stop.ReleaseAndFinishStop());
  EXPECT_EQ("HOLD", Recorder::Get().Queries().back().text);  // not NEXT
  EXPECT_EQ(0, BoundUdpPortForTesting());
}

// The service closes its log before it stops the library, so what the log
// still owes at the stop goes to standard error as well.
TEST_F(LanTerminalTest, CountsHeldBackAtTheStopReachStandardError) {
  spr::FakeClock clock;  // stands still: nothing is counted out before
  SetClockForTesting(&clock);
  ASSERT_EQ(kStartListening, Start());
  TestClient checker;
  ASSERT_TRUE(checker.Connect(port_));
  const std::string too_long(kMaxCodeBytes + 1, '7');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(checker.Send(too_long + "\n"));
  ASSERT_TRUE(checker.Send("OK\n"));
  ASSERT_EQ("ANS:OK", checker.ReadLine());

  ::testing::internal::CaptureStderr();
  ZatrzymanieObslugiSprawdzarek();
  const std::string written = ::testing::internal::GetCapturedStderr();
  const std::string counts =
      "4 more lines dropped (too long) since the last such line";
  EXPECT_NE(std::string::npos, written.find("spr_lan: " + counts + "\n"))
      << written;
  EXPECT_EQ(1u, Recorder::Get().LogsWith(counts).size());
}

}  // namespace
}  // namespace spr_lan::testing
