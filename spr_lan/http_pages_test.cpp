// The web checkers' pages and the status as text: what is escaped, how the
// service's CP852 answer becomes the page's UTF-8, and the formats the
// monitoring reads.
#include "spr_lan/http_pages.h"

#include <gtest/gtest.h>

namespace spr_lan {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HttpPagesTest, TextsAreEscapedForHtmlAndJson) {
  EXPECT_EQ("&lt;a href=&quot;x&quot;&gt;&amp;&#39;", EscapeHtml("<a href=\"x\">&'"));
  EXPECT_EQ("\"\\\"\\\\\\u000a\\u0001\\u003c/script\\u003e\\u0026\u0141\"",
            JsonString("\"\\\n\x01</script>&\u0141"));
  EXPECT_EQ("12?34?", ShownCode(std::string("12\0" "34\xE9", 6)));
}

TEST(HttpPagesTest, AnswerPageShowsEachKindOfAnswer) {
  const struct {
    std::string answer_cp852;
    const char* line1;
    const char* line2;  // the lower line's HTML
  } kCases[] = {
      // "ŻÓŁTY SER GOUDA" (Ż 0xBD, Ó 0xE0, Ł 0x9D) at 24,90 zł (ł 0x88).
      {"\xBD\xE0\x9DTY SER GOUDA     CENA:       24,90 z\x88",
       "\u017b\u00d3\u0141TY SER GOUDA",
       "CENA: <span id=\"price\" style=\"font-size:36px;font-size:min(16vw,"
       "30vh,160px)\">24,90 z\u0142</span>"},
      // Not found: the code on the lower line, no price.
      {"BRAK TOWARU O KODZIE       5900000000099", "BRAK TOWARU O KODZIE",
       "5900000000099"},
      // A name holding "CENA:" is no price line.
      {"CENA: PROMOCYJNA    dowolny tekst", "CENA: PROMOCYJNA", "dowolny tekst"},
      // Nothing after the first NUL counts.
      {std::string("KROTKI\0CENA:", 12), "KROTKI", ""},
      // The highest price a record holds is made smaller to fit the width.
      {"WWWWWWWWWWWWWWWWWWWWCENA:   999999,99 z\x88", "WWWWWWWWWWWWWWWWWWWW",
       "CENA: <span id=\"price\" style=\"font-size:36px;font-size:min(12vw,"
       "30vh,160px)\">999999,99 z\u0142</span>"},
  };
  for (const auto& c : kCases) {
    const std::string page = AnswerPage("590", c.answer_cp852, 4);
    EXPECT_TRUE(Has(page, std::string("<p id=\"line1\">") + c.line1 + "</p>"))
        << page;
    EXPECT_TRUE(Has(page, std::string("<p id=\"line2\">") + c.line2 + "</p>"))
        << page;
    EXPECT_EQ(Has(c.line2, "price"), Has(page, "id=\"price\"")) << page;
    EXPECT_TRUE(Has(page, "<meta http-equiv=\"refresh\" content=\"4;url=/\">"));
    EXPECT_TRUE(Has(page, "<input id=\"code\" name=\"code\" autofocus"));
  }
}

TEST(HttpPagesTest, StatusAndMetricsTellTerminalsAndCountsPerTransport) {
  StatusReport report;
  report.version = "1.0.0";
  report.uptime_ms = 125000;
  report.listening = {"tcp 0.0.0.0:9101 (terminal)", "http 0.0.0.0:8080"};
  report.terminals = {{"10.0.0.5:9101", true, 65000, ""},
                      {"10.0.0.6:9101", false, 4000, "Connection refused"},
                      {"[fe80::\"x]:1", false, 0, ""}};
  report.queries = {7, 0, 2, 11};
  report.refusals = {1, 0, 0, 3};
  report.open_connections = 3;
  report.max_connections = 64;

  const std::string page = StatusPage(report);
  for (const char* part :
       {"2 min", "3 of 64 connections", "tcp 0.0.0.0:9101 (terminal)",
        "connected for 65 s",
        "not connected, next attempt in 4 s (Connection refused)",
        "connecting", "[fe80::&quot;x]:1",
        "<td>http</td><td>11</td><td>3</td>"})
    EXPECT_TRUE(Has(page, part)) << part;

  const std::string json = StatusJson(report);
  for (const char* part :
       {"\"uptime_seconds\": 125", "\"connected\": true, \"connected_seconds\": 65",
        "\"next_attempt_seconds\": 4, \"last_error\": \"Connection refused\"",
        "\"udp\": {\"queries\": 2, \"refusals\": 0}"})
    EXPECT_TRUE(Has(json, part)) << part << "\n" << json;

  const std::string metrics = Metrics(report);
  for (const char* line :
       {"spr_lan_queries_total{transport=\"tcp\"} 7\n",
        "spr_lan_refusals_total{transport=\"http\"} 3\n",
        "spr_lan_terminal_connected{terminal=\"10.0.0.5:9101\"} 1\n",
        "spr_lan_terminal_connected{terminal=\"[fe80::\\\"x]:1\"} 0\n",
        "spr_lan_open_connections 3\n", "spr_lan_uptime_seconds 125\n"})
    EXPECT_TRUE(Has(metrics, line)) << line;
  // Each metric family says its type once, before its samples.
  EXPECT_TRUE(Has(metrics, "# TYPE spr_lan_queries_total counter\n"
                           "spr_lan_queries_total{transport=\"tcp\"}"));
}

}  // namespace
}  // namespace spr_lan
