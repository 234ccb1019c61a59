// Web checkers and kiosks over real HTTP on 127.0.0.1: the pages a browser
// gets, what the service and the log see, the status and the metrics, and
// what a hostile or broken client cannot do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spr_lan/http_test_client.h"
#include "spr_lan/lan_test_helpers.h"
#include "spr_lan/testing_hooks.h"

namespace spr_lan::testing {
namespace {

// A found article as the service lays it out, in CP852: "KIEŁBASA ŚLĄSKA"
// (Ł 0x9D, Ś 0x97, Ą 0xA4) and "CENA:" with "18,99 zł" (ł 0x88).
const std::string kSausageAnswer =
    "KIE\x9D"
    "BASA \x97L\xA4SKA     "
    "CENA:       18,99 z\x88";
// The CP852 name of kSausageAnswer as the page must show it in UTF-8: Ł U+0141, Ś U+015A, Ą
// U+0104.
constexpr char kSausageUtf8[] = "KIE\u0141BASA \u015aL\u0104SKA";
// The price from the lower line, with ł as U+0142.
constexpr char kPriceUtf8[] = "18,99 z\u0142";

// Starts the library with an HTTP listener beside the checkers' one and keeps the port it got.
class LanHttpTest : public LanTest {
 protected:
  int32_t StartHttp(const std::string& ini = "") {
    // Port 0 lets the system choose a free port. The caller's keys follow http_listen in the same
    // ini text.
    const int32_t result = Start("http_listen=127.0.0.1:0\n" + ini);
    // Read whatever Start returned, so a test can check it against 0.
    http_port_ = BoundHttpPortForTesting();
    return result;
  }
  // Each call opens a connection of its own through Fetch. Status 0 means no answer came.
  HttpReply Get(const std::string& target, const std::string& method = "GET") {
    return Fetch(http_port_, target, method);
  }

  uint16_t http_port_ = 0;
};

TEST_F(LanHttpTest, AScanGetsItsAnswerAsPageAndJsonInUtf8) {
  Recorder::Get().SetAnswer([](const std::string&) { return kSausageAnswer; });
  // The 7 seconds come back as the refresh delay of every answer page.
  ASSERT_EQ(kStartListening, StartHttp("http_answer_seconds=7\n"));
  ASSERT_NE(0, http_port_);

  const HttpReply welcome = Get("/");
  EXPECT_EQ(200, welcome.status);
  EXPECT_NE(std::string::npos, welcome.body.find("id=\"prompt\""));
  // The form sends the code to /price as a query, the first of the two targets tried below.
  EXPECT_NE(std::string::npos,
            welcome.body.find("<form id=\"scan\" action=\"/price\" "
                              "method=\"get\"><input id=\"code\" name=\"code\" "
                              "autofocus"));
  EXPECT_EQ("text/html; charset=utf-8", welcome.headers.at("content-type"));
  EXPECT_EQ("no-store", welcome.headers.at("cache-control"));
  EXPECT_EQ("nosniff", welcome.headers.at("x-content-type-options"));
  EXPECT_NE(std::string::npos,
            welcome.headers.at("content-security-policy")
                .find("default-src 'none'"));

  // The query form and the path form must give the same page for the same code.
  for (const char* target :
       {"/price?code=5900000000048", "/price/5900000000048"}) {
    const HttpReply answer = Get(target);
    EXPECT_EQ(200, answer.status) << target;
    EXPECT_NE(std::string::npos,
              answer.body.find(std::string("<p id=\"line1\">") + kSausageUtf8 +
                               "</p>"))
        << answer.body;
    // The price sits in its own span, which ends the style attribute with the quote and bracket
    // matched here.
    EXPECT_NE(std::string::npos,
              answer.body.find(std::string("\">") + kPriceUtf8 + "</span>"))
        << answer.body;
    EXPECT_NE(std::string::npos,
              answer.body.find("http-equiv=\"refresh\" content=\"7;url=/\""));
    EXPECT_NE(std::string::npos, answer.body.find("id=\"code\""));
  }

  const HttpReply json = Get("/price.json?code=5900000000048");
  EXPECT_EQ(200, json.status);
  EXPECT_EQ("application/json; charset=utf-8", json.headers.at("content-type"));
  // The JSON gives both lines as text: the name without the trailing spaces of its field, and the
  // lower line with its spacing kept rather than split into label and price span.
  EXPECT_EQ(std::string("{\"code\": \"5900000000048\", \"lines\": [\"") +
                kSausageUtf8 + "\", \"CENA:       " + kPriceUtf8 + "\"]}\n",
            json.body);

  // HEAD must announce the same length as GET; ReadHttpReply is told it is HEAD and reads no body.
  const HttpReply head = Get("/", "HEAD");
  EXPECT_EQ(200, head.status);
  EXPECT_EQ(welcome.headers.at("content-length"),
            head.headers.at("content-length"));

  EXPECT_EQ(404, Get("/favicon.ico").status);
  // A path that looks like a file is just another unknown target.
  EXPECT_EQ(404, Get("/etc/passwd").status);

  // Three lookups, each a query like a checker's.
  const std::vector<Call> queries = Recorder::Get().Queries();
  // Only the two page targets and the JSON ask the service; "/", HEAD and the 404s ask nothing.
  ASSERT_EQ(3u, queries.size());
  for (const Call& query : queries) {
    // The query carries the browser's address, as a checker's would carry its own.
    EXPECT_EQ("127.0.0.1", query.ip);
    EXPECT_EQ("5900000000048", query.text);
  }
}

TEST_F(LanHttpTest, CodesAreHeldToTheCheckersRulesAndShownNeverRun) {
  ASSERT_EQ(kStartListening, StartHttp());
  const struct {
    const char* target;
    int status;
    const char* asked;     // what the service is asked; nullptr: nothing
    const char* in_body;   // escaped text the page must show
    // nullptr: that case logs nothing it must be tested on.
    const char* logged;    // the first of a kind in a second is logged
  } kCases[] = {
      {"/price?code=%3Cscript%3Ealert(1)%3C/script%3E", 200,
       "<script>alert(1)</script>", "ANS:&lt;script&gt;alert(1)",
       nullptr},
      {"/price/%22%3E%3Cb%3E", 200, "\"><b>", "&quot;&gt;&lt;b&gt;", nullptr},
      {"/price?code=++590+123++", 200, "590 123", "ANS:590 123", nullptr},
      {"/price?code=", 200, nullptr, "id=\"prompt\"", nullptr},
      {"/price?code=12%0A34", 400, nullptr, "12?34",
       "line dropped: byte 0x0A is not a printable character"},
      {"/price?code=%E9123", 400, nullptr, "?123", nullptr},  // same kind
      {"/price?code=12%0034", 400, nullptr, "12?34", nullptr},
      {"/price.json?code=%3Cb%3E", 200, "<b>", "\\u003cb\\u003e", nullptr},
  };
  // Counts the cases that reach the service, so that after each request the recorder's total shows
  // at once whether a refused case was asked anyway.
  size_t asked = 0;
  for (const auto& c : kCases) {
    const HttpReply reply = Get(c.target);
    EXPECT_EQ(c.status, reply.status) << c.target;
    EXPECT_NE(std::string::npos, reply.body.find(c.in_body))
        << c.target << "\n" << reply.body;
    // No reply may hold a raw tag, whatever the code carried.
    EXPECT_EQ(std::string::npos, reply.body.find("<script>")) << c.target;
    EXPECT_EQ(std::string::npos, reply.body.find("<b>")) << c.target;
    if (c.asked != nullptr) {
      ++asked;
      ASSERT_EQ(asked, Recorder::Get().Queries().size()) << c.target;
      EXPECT_EQ(c.asked, Recorder::Get().Queries().back().text);
    }
    if (c.logged != nullptr) {
      EXPECT_TRUE(Recorder::Get().WaitForLog(c.logged));
    }
  }
  // 64 bytes is the longest code taken; one byte more gives 400 and a log line, and only the
  // 64-byte code is asked.
  const std::string longest(64, '7');
  EXPECT_EQ(200, Get("/price/" + longest).status);
  EXPECT_EQ(400, Get("/price/" + longest + "7").status);
  EXPECT_TRUE(Recorder::Get().WaitForLog("line dropped: longer than 64"));
  EXPECT_EQ(asked + 1, Recorder::Get().Queries().size());
}

TEST_F(LanHttpTest, OnlyGetAndHeadWithHeadsUpTo8KB) {
  ASSERT_EQ(kStartListening, StartHttp());
  // Every method but GET and HEAD gets 405 with an Allow header.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
    const HttpReply reply = Get("/price?code=1", method);
    EXPECT_EQ(405, reply.status) << method;
    // The count comes first because at() would throw on a missing header.
    EXPECT_EQ(1u, reply.headers.count("allow")) << method;
    if (reply.headers.count("allow") != 0) {
      EXPECT_EQ("GET, HEAD", reply.headers.at("allow")) << method;
    }
  }
  EXPECT_TRUE(Recorder::Get().WaitForLog("method not GET or HEAD"));

  // Sends "/" with one filler header of `bytes` bytes on a fresh connection and gives back the
  // status.
  const auto with_header = [&](size_t bytes) {
    TestClient browser;
    EXPECT_TRUE(browser.Connect(http_port_));
    EXPECT_TRUE(browser.Send(GetRequest(
        "/", "GET", "X-Filler: " + std::string(bytes, 'x') + "\r\n")));
    return ReadHttpReply(browser).status;
  };
  // An older terminal's browser: HTTP/1.0, no Host.
  TestClient old;
  ASSERT_TRUE(old.Connect(http_port_));
  // HTTP/1.0 without Host is still served, and its connection is closed after the answer.
  ASSERT_TRUE(old.Send("GET /price/42 HTTP/1.0\r\n\r\n"));
  const HttpReply old_reply = ReadHttpReply(old);
  EXPECT_EQ(200, old_reply.status);
  EXPECT_NE(std::string::npos, old_reply.body.find("ANS:42"));
  EXPECT_TRUE(old.WaitClosed());

  // 7000 filler bytes plus the request line and Host stay under 8192. 8500 go over and get 431.
  EXPECT_EQ(200, with_header(7000));
  EXPECT_EQ(431, with_header(8500));
  EXPECT_TRUE(Recorder::Get().WaitForLog("request line and headers over 8192"));
  // Only "not 200" is checked: the answer may be 431 or no answer at all, status 0.
  const int huge = with_header(64 * 1024);  // refused before it is read whole
  EXPECT_NE(200, huge);
  // The filler requests ask for "/", so only /price/42 reached the service.
  EXPECT_EQ(1u, Recorder::Get().Queries().size());  // the old browser's
}

TEST_F(LanHttpTest, ThousandsOfRequestsOnKeptConnections) {
  // max_queries_per_second=0 lifts the rate limit, so all 10000 requests (4 × 2500) are asked.
  ASSERT_EQ(kStartListening, StartHttp("max_queries_per_second=0\n"));
  constexpr int kConnections = 4;
  constexpr int kRequestsEach = 2500;
  std::vector<TestClient> browsers(kConnections);
  for (TestClient& browser : browsers) ASSERT_TRUE(browser.Connect(http_port_));
  int answered = 0;
  for (int i = 0; i < kRequestsEach; ++i) {
    for (int b = 0; b < kConnections; ++b) {
      // Codes are unique across connections: browser 1 at i = 3 asks "2503".
      const std::string code = std::to_string(b * kRequestsEach + i);
      ASSERT_TRUE(browsers[b].Send(GetRequest("/price.json?code=" + code)));
      const HttpReply reply = ReadHttpReply(browsers[b]);
      ASSERT_EQ(200, reply.status) << i;
      // No Connection header means the library keeps the connection for the next request.
      ASSERT_EQ(0u, reply.headers.count("connection")) << i;
      // Counted rather than asserted, so one comparison at the end tells how many answers were
      // wrong.
      answered += reply.body.find("ANS:" + code) != std::string::npos;
    }
  }
  EXPECT_EQ(kConnections * kRequestsEach, answered);
  EXPECT_EQ(static_cast<size_t>(kConnections * kRequestsEach),
            Recorder::Get().Queries().size());
}

TEST_F(LanHttpTest, SlowClientsAreCutAfterTheLineTimeout) {
  ASSERT_EQ(kStartListening, StartHttp("line_timeout_ms=300\n"));
  // A head sent a byte at a time, much faster than the timeout.
  TestClient trickler;
  ASSERT_TRUE(trickler.Connect(http_port_));
  // A head that never ends, kept open by one more header byte at a time.
  ASSERT_TRUE(trickler.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  bool cut = false;
  // Up to 200 bytes at up to 30 ms each is about 6 s, far beyond the 300 ms timeout.
  for (int sent = 0; !cut && sent < 200; ++sent) {
    if (!trickler.Send("x")) break;
    cut = Recorder::Get().WaitForLog("HTTP connection cut", nullptr, 30);
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(trickler.WaitClosed());

  // One that connects and says nothing (a browser's connection opened
  // ahead), and one kept alive after its answer are let go quietly.
  Recorder::Get().Reset();
  TestClient silent;
  ASSERT_TRUE(silent.Connect(http_port_));
  // A connection that sends nothing is closed once the timeout passes, without a log line.
  EXPECT_TRUE(silent.WaitClosed());
  TestClient kept;
  ASSERT_TRUE(kept.Connect(http_port_));
  ASSERT_TRUE(kept.Send(GetRequest("/")));
  EXPECT_EQ(200, ReadHttpReply(kept).status);
  // An idle kept connection is closed the same way after its answer.
  EXPECT_TRUE(kept.WaitClosed());
  EXPECT_TRUE(Recorder::Get().LogsWith("HTTP connection cut").empty());
}

TEST_F(LanHttpTest, AllowAppliesToEveryRequestStatusAllowToTheStatus) {
  ASSERT_EQ(kStartListening, StartHttp("allow=10.0.0.0/8\n"));
  TestClient outsider;
  ASSERT_TRUE(outsider.Connect(http_port_));
  outsider.Send(GetRequest("/"));
  EXPECT_EQ(0, ReadHttpReply(outsider).status);
  EXPECT_TRUE(Recorder::Get().WaitForLog(
      "HTTP connection refused: address not in the allow list"));
  // Stopped so the library can start again with other keys in the same test.
  ZatrzymanieObslugiSprawdzarek();

  // status_allow: 127.0.0.2 only; the pages are for everyone.
  ASSERT_EQ(kStartListening, StartHttp("status_allow=127.0.0.2\n"));
  for (const char* target : {"/status", "/status.json", "/metrics"}) {
    EXPECT_EQ(403, Get(target).status) << target;
    TestClient staff;
    ASSERT_TRUE(staff.Connect(http_port_, "127.0.0.1", "127.0.0.2"));
    ASSERT_TRUE(staff.Send(GetRequest(target)));
    EXPECT_EQ(200, ReadHttpReply(staff).status) << target;
  }
  // status_allow guards only the status targets; the price page still answers.
  EXPECT_EQ(200, Get("/price?code=1").status);
  EXPECT_TRUE(
      Recorder::Get().WaitForLog("/status from an address not in status_allow"));
}

TEST_F(LanHttpTest, HttpConnectionsCountInMaxConnections) {
  ASSERT_EQ(kStartListening, StartHttp("max_connections=2\n"));
  // Both browsers keep their connections after the answer, filling max_connections=2.
  std::vector<TestClient> browsers(2);
  for (TestClient& browser : browsers) {
    ASSERT_TRUE(browser.Connect(http_port_));
    ASSERT_TRUE(browser.Send(GetRequest("/")));
    ASSERT_EQ(200, ReadHttpReply(browser).status);
  }
  TestClient checker;
  ASSERT_TRUE(checker.Connect(port_));
  // A checker on the line port is refused once HTTP has taken both places.
  EXPECT_TRUE(checker.WaitClosed());
  EXPECT_TRUE(
      Recorder::Get().WaitForLog("already 2 connections (max_connections)"));
  TestClient third;
  ASSERT_TRUE(third.Connect(http_port_));
  third.Send(GetRequest("/"));
  EXPECT_EQ(0, ReadHttpReply(third).status);

  // Destroying the client closes its connection. The library sees that on its own time, hence up
  // to 100 attempts.
  browsers.pop_back();  // one leaves: a checker may come
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    TestClient again;
    served = again.Connect(port_) && again.Send("OK\r\n") &&
             again.ReadLine() == "ANS:OK";
  }
  EXPECT_TRUE(served);
}

TEST_F(LanHttpTest, StatusAndMetricsTellListenersTerminalsAndCounts) {
  std::string terminal;  // a port nobody listens on any more
  {
    // The port is released when PortTaker goes out of scope, so the terminal address refuses
    // connections.
    PortTaker nobody;
    terminal = "127.0.0.1:" + std::to_string(nobody.port());
  }
  ASSERT_EQ(kStartListening,
            StartHttp("udp_listen=127.0.0.1:0\nterminals=" + terminal + "\n"));
  // One HTTP query and one HTTP refusal (the 405), as the JSON and metrics below count them.
  EXPECT_EQ(200, Get("/price?code=1").status);
  EXPECT_EQ(405, Get("/", "POST").status);
  // The TCP query counted below.
  Served();
  // Waits for the failed attempt so the status says "not connected".
  ASSERT_TRUE(Recorder::Get().WaitForLog("terminal not reached"));

  const HttpReply page = Get("/status");
  EXPECT_EQ(200, page.status);
  // The line listener is labelled "(line)", unlike a listener for terminals.
  for (const std::string& part :
       {"tcp 127.0.0.1:" + std::to_string(port_) + " (line)",
        "http 127.0.0.1:" + std::to_string(http_port_), std::string("udp "),
        terminal, std::string("not connected, next attempt in")})
    EXPECT_NE(std::string::npos, page.body.find(part)) << part;

  const HttpReply json = Get("/status.json");
  EXPECT_NE(std::string::npos,
            json.body.find("\"http\": {\"queries\": 1, \"refusals\": 1}"))
      << json.body;
  EXPECT_NE(std::string::npos,
            json.body.find("\"tcp\": {\"queries\": 1, \"refusals\": 0}"));
  EXPECT_NE(std::string::npos, json.body.find("\"connected\": false"));

  const HttpReply metrics = Get("/metrics");
  // The Prometheus text exposition format, version 0.0.4.
  EXPECT_EQ("text/plain; version=0.0.4; charset=utf-8",
            metrics.headers.at("content-type"));
  for (const std::string& line :
       {std::string("spr_lan_queries_total{transport=\"http\"} 1\n"),
        std::string("spr_lan_refusals_total{transport=\"http\"} 1\n"),
        std::string("spr_lan_queries_total{transport=\"tcp\"} 1\n"),
        "spr_lan_terminal_connected{terminal=\"" + terminal + "\"} 0\n",
        std::string("# TYPE spr_lan_queries_total counter\n")})
    EXPECT_NE(std::string::npos, metrics.body.find(line)) << line;
}

TEST_F(LanHttpTest, KeysNeedHttpListenAndABusyPortIsSaid) {
  // status_allow without http_listen is refused as bad config.
  EXPECT_EQ(kStartBadConfig, Start("status_allow=127.0.0.1\n"));
  EXPECT_TRUE(Recorder::Get().WaitForLog("status_allow needs http_listen"));
  PortTaker taken;
  // The port is still held, so binding http_listen fails, and the log names the key.
  EXPECT_EQ(kStartCannotBind,
            Start("http_listen=127.0.0.1:" + std::to_string(taken.port()) +
                  "\n"));
  EXPECT_TRUE(Recorder::Get().WaitForLog("http_listen: "));
}

}  // namespace
}  // namespace spr_lan::testing
