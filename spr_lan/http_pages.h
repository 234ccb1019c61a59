// The pages web checkers, Android price checkers and kiosk tablets get,
// and the status and metrics the store's staff and a chain's monitoring
// read: UTF-8 text made from the service's CP852 answers and the library's
// counts. Every text put in a page is escaped. Pure logic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spr_lan/traffic.h"

namespace spr_lan {

// Text for HTML: & < > " ' as character references.
std::string EscapeHtml(std::string_view utf8);
// A JSON string, quotes included.
std::string JsonString(std::string_view utf8);
// A code as it may be shown: bytes outside 0x20..0x7E as '?', so that a
// page is UTF-8 whatever a client sent.
std::string ShownCode(std::string_view code);

// The welcome page: a heading asking to scan and the one input, focused,
// whose Enter asks /price?code=.
std::string WelcomePage();
// The answer page for `code`: the service's answer text (CP852, up to its
// first NUL), name and price large, the input again, and the welcome page
// back after `answer_seconds`.
std::string AnswerPage(std::string_view code, std::string_view answer_cp852,
                       int answer_seconds);
// {"code": "...", "lines": ["...", "..."]}: the answer's two lines, in
// UTF-8, without the spaces at their ends.
std::string AnswerJson(std::string_view code, std::string_view answer_cp852);
// A code that is none (too long, a byte not allowed): said on a page like
// the answer page.
std::string UnreadableCodePage(std::string_view code, int answer_seconds);
// A short page for the errors a browser may show: 404, 405, 403, 431, 503.
std::string ErrorPage(int status, std::string_view title);

// One terminal in its TCP-server mode, as the library's loop last saw it.
struct TerminalState {
  std::string endpoint;  // "10.0.0.5:9101"
  bool connected = false;
  // Connected: how long; otherwise: until the next attempt (0: under way).
  int64_t for_ms = 0;
  std::string last_error;  // why the last connection ended or failed
};

// What /status, /status.json and /metrics tell.
struct StatusReport {
  std::string version;
  int64_t uptime_ms = 0;
  // "tcp 127.0.0.1:9101 (line)", "udp 0.0.0.0:9000", "http 0.0.0.0:8080".
  std::vector<std::string> listening;
  std::vector<TerminalState> terminals;
  std::array<uint64_t, kTransports> queries{};
  std::array<uint64_t, kTransports> refusals{};
  size_t open_connections = 0;  // checkers' TCP and HTTP together
  int max_connections = 0;
};

std::string StatusPage(const StatusReport& report);
std::string StatusJson(const StatusReport& report);
// The Prometheus text format (version 0.0.4).
std::string Metrics(const StatusReport& report);

}  // namespace spr_lan
