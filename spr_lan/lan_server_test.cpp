// The checker network library over real TCP on 127.0.0.1: what a checker
// and the service see of it.
#include <future>

#include "spr_lan/lan_test_helpers.h"
#include "spr_lan/text.h"

namespace spr_lan::testing {
namespace {

using LanServerTest = LanTest;

// Each step's bytes go out as sent, so line ends may be CR, LF or CRLF, may mix inside one send,
// and a code may be split over two sends. For example, "44\r5\n6\r\n" must give three answers in
// order, and "\r\n\n\r\r\n" none, because empty lines reach nobody.
TEST_F(LanServerTest, AnswersEveryCodeWhateverItsLineEndAndSkipsEmptyLines) {
  ASSERT_EQ(kStartListening, Start());
  Call listening;
  // The listening log must name the loopback address with the port the fixture got, so the test
  // knows which endpoint the library really bound.
  ASSERT_TRUE(Recorder::Get().WaitForLog("spr_lan listening on", &listening));
  EXPECT_NE(std::string::npos,
            listening.text.find("127.0.0.1:" + std::to_string(port_)))
      << listening.text;

  TestClient checker;
  ASSERT_TRUE(checker.Connect(port_));
  // 64 bytes is the longest code that is answered. The next test shows that 65 bytes are dropped.
  const std::string k64(64, '6');
  const struct {
    std::string sent;
    std::vector<std::string> answers;
  } kSteps[] = {
      {"111\n", {"ANS:111"}},
      {"222\r", {"ANS:222"}},
      {"333\r\n", {"ANS:333"}},
      {"\r\n\n\r\r\n", {}},  // empty lines: no answer
      {"44\r5\n6\r\n", {"ANS:44", "ANS:5", "ANS:6"}},
      {"590123", {}},  // a code in two pieces
      {"4123457\r\n", {"ANS:5901234123457"}},
      {k64 + "\r\n", {"ANS:" + k64}},  // the longest code
  };
  // The expected query texts, built from the answers. substr(4) strips "ANS:", so "ANS:111" gives
  // "111".
  std::vector<std::string> codes;
  for (const auto& step : kSteps) {
    ASSERT_TRUE(checker.Send(step.sent));
    for (const std::string& answer : step.answers) {
      EXPECT_EQ(answer, checker.ReadLine()) << EscapedAscii(step.sent);
      codes.push_back(answer.substr(4));
    }
  }
  const std::vector<Call> queries = Recorder::Get().Queries();
  // Equal counts prove that the empty lines and the first half of the split code made no query of
  // their own. The order is checked one by one below.
  ASSERT_EQ(codes.size(), queries.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(codes[i], queries[i].text);
    EXPECT_EQ("127.0.0.1", queries[i].ip);
  }
  EXPECT_TRUE(Recorder::Get().WaitForLog("checker connected"));
}

// Each bad line is followed by a good one, and the good one's answer proves the connection
// survived the drop. Only the first case of each kind expects a log: the 5000-byte line repeats
// the too-long kind, and NUL, 0xE9, 0x7F and tab repeat the unprintable-byte kind of 0x07.
TEST_F(LanServerTest,
       BadLinesNeverReachTheServiceAreLoggedAndTheCheckerGoesOn) {
  ASSERT_EQ(kStartListening, Start());
  TestClient checker;
  ASSERT_TRUE(checker.Connect(port_));
  const struct {
    std::string line;
    const char* logged;  // the first of a kind is logged
  } kCases[] = {
      {std::string(65, '7'), "line dropped: longer than 64 bytes"},
      {std::string(5000, '7'), nullptr},
      {"12\x07"
       "3",
       "line dropped: byte 0x07 is not a printable character"},
      {std::string("12\0"
                   "3",
                   4),
       nullptr},
      {"\xE9"
       "123",
       nullptr},
      {"123\x7F", nullptr},
      {"\t123", nullptr},
  };
  // n numbers the good lines OK1 to OK7, one per case.
  int n = 0;
  for (const auto& c : kCases) {
    const std::string ok = "OK" + std::to_string(++n);
    ASSERT_TRUE(checker.Send(c.line + "\r\n" + ok + "\r\n"));
    EXPECT_EQ("ANS:" + ok, checker.ReadLine()) << EscapedAscii(c.line);
    if (c.logged != nullptr) {
      Call line;
      EXPECT_TRUE(Recorder::Get().WaitForLog(c.logged, &line)) << c.logged;
      EXPECT_EQ("127.0.0.1", line.ip);
    }
  }
  const std::vector<Call> queries = Recorder::Get().Queries();
  // The query count equals n, so no bad line reached the service.
  ASSERT_EQ(static_cast<size_t>(n), queries.size());
  for (int i = 0; i < n; ++i)
    EXPECT_EQ("OK" + std::to_string(i + 1), queries[i].text);
}

TEST_F(LanServerTest, AllowListRefusesCheckersOutsideIt) {
  ASSERT_EQ(kStartListening, Start("allow=127.0.0.2/32, 10.0.0.0/8\n"));
  // Linux answers the whole of 127.0.0.0/8 on the loopback interface.
  auto inside = Served("127.0.0.2");
  EXPECT_EQ("127.0.0.2", Recorder::Get().Queries().at(0).ip);

  TestClient outside;
  ASSERT_TRUE(outside.Connect(port_, "127.0.0.1", "127.0.0.1"));
  outside.Send("123\r\n");
  EXPECT_TRUE(outside.WaitClosed());
  Call refusal;
  ASSERT_TRUE(Recorder::Get().WaitForLog("not in the allow list", &refusal));
  EXPECT_EQ("127.0.0.1", refusal.ip);
  // The refused checker's "123" was never looked up.
  EXPECT_EQ(1u, Recorder::Get().Queries().size());  // the HELLO only

  // The checker inside goes on.
  ASSERT_TRUE(inside->Send("456\r"));
  EXPECT_EQ("ANS:456", inside->ReadLine());
}

// The listener binds [::] on port 0. An IPv4 checker must be reported as plain IPv4, not in its
// mapped IPv6 form.
TEST_F(LanServerTest, DualStackListenerKnowsIpv4CheckersByTheirIpv4Address) {
  const int32_t result = Start("listen=[::]:0\nallow=127.0.0.2 ::1\n");
  // A start that fails with a network error means IPv6 is not available on this machine, so the
  // test is skipped.
  if (result == kStartNetworkError) GTEST_SKIP() << "no IPv6 here";
  ASSERT_EQ(kStartListening, result);
  auto v4 = Served("127.0.0.2");
  auto v6 = Served(nullptr, "::1");
  const std::vector<Call> queries = Recorder::Get().Queries();
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ("127.0.0.2", queries[0].ip);  // not ::ffff:127.0.0.2
  EXPECT_EQ("::1", queries[1].ip);

  TestClient outside;
  ASSERT_TRUE(outside.Connect(port_, "127.0.0.1", "127.0.0.1"));
  EXPECT_TRUE(outside.WaitClosed());
  Call refusal;
  ASSERT_TRUE(Recorder::Get().WaitForLog("not in the allow list", &refusal));
  EXPECT_EQ("127.0.0.1", refusal.ip);
}

TEST_F(LanServerTest, RefusesConnectionsOverTheLimitUntilOneEnds) {
  // With the limit at 2, the third connection is closed. Its refusal log names the count.
  ASSERT_EQ(kStartListening, Start("max_connections = 2\n"));
  auto first = Served();
  auto second = Served();

  TestClient third;
  ASSERT_TRUE(third.Connect(port_));
  EXPECT_TRUE(third.WaitClosed());
  Call refusal;
  ASSERT_TRUE(Recorder::Get().WaitForLog("connection refused", &refusal));
  EXPECT_NE(std::string::npos, refusal.text.find("already 2 connections"))
      << refusal.text;
  EXPECT_EQ("127.0.0.1", refusal.ip);

  // Once the library logged that a checker left, its place is free.
  first.reset();
  // The test waits for the disconnect log before connecting again. Connecting earlier could still
  // find both places taken.
  ASSERT_TRUE(Recorder::Get().WaitForLog("checker disconnected"));
  auto fourth = Served();
  // The second checker is unaffected by the first one leaving and the fourth one joining.
  ASSERT_TRUE(second->Send("2\r"));
  EXPECT_EQ("ANS:2", second->ReadLine());
}

TEST_F(LanServerTest, StalledPartialLineIsDroppedAfterTheLineTimeout) {
  ASSERT_EQ(kStartListening, Start("line_timeout_ms=200\n"));
  TestClient checker;
  ASSERT_TRUE(checker.Connect(port_));
  // "123" has no line end, so it stays an unfinished line until the 200 ms timeout passes.
  ASSERT_TRUE(checker.Send("123"));
  Call drop;
  ASSERT_TRUE(Recorder::Get().WaitForLog("unfinished line dropped", &drop));
  EXPECT_NE(std::string::npos, drop.text.find("3 bytes")) << drop.text;
  EXPECT_EQ("127.0.0.1", drop.ip);
  // The rest of the line starts a code of its own.
  ASSERT_TRUE(checker.Send("456\r\n"));
  EXPECT_EQ("ANS:456", checker.ReadLine());
  // There is exactly one query, "456", not "123456", because the dropped bytes were not kept.
  ASSERT_EQ(1u, Recorder::Get().Queries().size());
}

TEST_F(LanServerTest, StartResultTellsWhatWentWrong) {
  PortTaker taken;
  ASSERT_NE(0, taken.port());
  const struct {
    std::string ini;
    std::string env;  // SPR_LAN_LISTEN; "" unset
    int32_t result;
  } kCases[] = {
      {"listen=localhost:9101\n", "", kStartBadConfig},
      {"listen=127.0.0.1:70000\n", "", kStartBadConfig},
      {"max_connections=0\n", "", kStartBadConfig},
      {"line_timeout_ms=fast\n", "", kStartBadConfig},
      {"allow=10.0.0.1/8\n", "", kStartBadConfig},
      {"colour=blue\n", "", kStartBadConfig},
      {"", "127.0.0.1", kStartBadConfig},
      {"listen=127.0.0.1:" + std::to_string(taken.port()) + "\n", "",
       kStartCannotBind},
      {"", "127.0.0.1:" + std::to_string(taken.port()), kStartCannotBind},
  };
  for (const auto& c : kCases) {
    // The environment variable is set only when the case names one, and it is unset after every
    // case so the next case starts without it.
    if (!c.env.empty()) spr::SetEnv(kListenEnvVar, c.env);
    // The reset makes LogsWith count only this case's logs. Each failed start must log "not
    // started" exactly once.
    Recorder::Get().Reset();
    EXPECT_EQ(c.result, Start(c.ini)) << c.ini << c.env;
    EXPECT_EQ(1u, Recorder::Get().LogsWith("spr_lan not started").size())
        << c.ini;
    spr::UnsetEnv(kListenEnvVar);
  }

  // -99 is a value the library never returns, so the checks show whether the result was written.
  int32_t result = -99;
  char buffer[kLibraryBufferBytes] = {};
  // A null query callback, a null log callback and a null result pointer are each refused as bad
  // arguments. With the null result pointer, the return value itself carries the result.
  UruchomionoObslugeSprawdzarek(&result, buffer, nullptr, 1, &Recorder::OnLog);
  EXPECT_EQ(kStartBadArguments, result);
  UruchomionoObslugeSprawdzarek(&result, buffer, &Recorder::OnQuery, 1,
                                nullptr);
  EXPECT_EQ(kStartBadArguments, result);
  EXPECT_EQ(kStartBadArguments,
            UruchomionoObslugeSprawdzarek(nullptr, buffer, &Recorder::OnQuery,
                                          1, &Recorder::OnLog));

  // None of that left anything behind: the library starts, once.
  ASSERT_EQ(kStartListening, Start());
  // A second start while the library is already running is refused with the same code.
  EXPECT_EQ(kStartBadArguments, Start());
  Served();
}

TEST_F(LanServerTest, StopWaitsForCallbacksInProgressAndNoneRunsAfterIt) {
  ASSERT_EQ(kStartListening, Start());
  StopDuringACallback stop;
  auto idle = Served();
  TestClient busy;
  ASSERT_TRUE(busy.Connect(port_));
  // NEXT sits behind HOLD on the same connection, so it can only be looked up after HOLD's
  // callback returns.
  ASSERT_TRUE(busy.Send("HOLD\rNEXT\r"));  // NEXT waits behind HOLD
  ASSERT_TRUE(Recorder::Get().WaitForQuery("HOLD"));

  // StopDuringACallback keeps the HOLD callback blocked, so the stop cannot finish until that
  // callback is released.
  stop.BeginStop();
  // The stop has begun once it ends the idle checker's connection; it must
  // now wait for the callback.
  EXPECT_TRUE(idle->WaitClosed());
  EXPECT_FALSE(stop.stop_returned());
  // Checkers trying now are turned away at once, not left in the backlog.
  TestClient during;
  // While the stop is under way, a new connection is refused at once instead of waiting in the
  // backlog.
  EXPECT_FALSE(during.Connect(port_));
  EXPECT_TRUE(stop.ReleaseAndFinishStop());

  const size_t queries = Recorder::Get().Queries().size();
  const size_t logs = Recorder::Get().Logs().size();
  // NEXT never reached the service, even though its bytes had already arrived.
  EXPECT_EQ("HOLD", Recorder::Get().Queries().back().text);  // not NEXT
  EXPECT_EQ(0, BoundPortForTesting());
  // Nothing is called any more, and nothing listens.
  TestClient late;
  EXPECT_FALSE(late.Connect(port_));
  // The counts taken after the stop stay the same after a late connection attempt, so no callback
  // runs once the stop has returned.
  EXPECT_EQ(queries, Recorder::Get().Queries().size());
  EXPECT_EQ(logs, Recorder::Get().Logs().size());
}

}  // namespace
}  // namespace spr_lan::testing
