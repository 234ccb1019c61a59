/*
 * Builds the HTML pages, JSON bodies and Prometheus text the HTTP front serves, as strings made
 * from the service's CP852 answer text or a StatusReport. Each page is Head (doctype, viewport,
 * escaped title, the shared style, optional extra markup) followed by a body and kTail; the
 * checker pages also end with kScanForm so that a scanner's Enter asks the next price. Answer text
 * is cut at its first NUL, split by ReadAnswer into an upper and a lower line, trimmed, converted
 * to UTF-8 and only then escaped. The status page, its JSON and the metrics walk the same report
 * fields, with transports taken by index up to kTransports.
 */
#include "spr_lan/http_pages.h"

#include <algorithm>
#include <cstdio>

#include "spr_lan/answer_text.h"
#include "spr_lan/code_page.h"

namespace spr_lan {
namespace {

// Sizes follow the screen, so that a 240 x 128 or 320 x 240 terminal and a
// tablet all show the name and the price from a step away; each sized
// declaration has a plain one before it for browsers without min().
constexpr char kStyle[] =
    "html,body{margin:0;height:100%;background:#fff;color:#000;"
    "font-family:'DejaVu Sans',Arial,sans-serif}"
    "main{display:flex;flex-direction:column;justify-content:center;"
    "align-items:center;min-height:100%;padding:2vh 3vw;box-sizing:border-box;"
    "text-align:center}"
    "h1{font-size:24px;font-size:min(8vw,14vh,72px);margin:0 0 4vh}"
    "#line1{font-size:22px;font-size:min(8.5vw,12vh,80px);font-weight:bold;"
    "margin:0;overflow-wrap:anywhere}"
    "#line2{font-size:18px;font-size:min(6vw,10vh,56px);margin:1vh 0 3vh;"
    "overflow-wrap:anywhere}"
    "#price{display:block;font-weight:bold;white-space:nowrap}"
    "form{margin:0}"
    "input{font-size:16px;font-size:min(4vw,8vh,32px);width:80vw;"
    "max-width:30em;text-align:center}";

// The price's size by its length, so that the longest a record holds
// (999999,99 zł) fits the screen's width whole: a digit of the bold face
// is about 0.62 of its size, and the screen keeps 94% of its width.
std::string PriceStyle(size_t characters) {
  // The width is 150 divided by the length in bytes (at least 1), capped at 16vw. For "999999,99
  // zł", 12 bytes, 150 / 12 = 12vw, and 12 × 0.62 × 12 ≈ 89vw, under the 94 kept; a short "1,99
  // zł" (7 bytes) gives 21, capped to 16.
  const size_t vw = 150 / std::max<size_t>(characters, 1);
  return "font-size:36px;font-size:min(" + std::to_string(std::min<size_t>(
                                                vw, 16)) +
         "vw,30vh,160px)";
}

std::string Head(std::string_view title, const std::string& extra) {
  // `extra` goes into the head as markup, unescaped, so callers pass either "" or a tag built here
  // (ReturnAfter); only the title is escaped.
  return "<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,"
         "initial-scale=1\">" +
         extra + "<title>" + EscapeHtml(title) + "</title><style>" + kStyle +
         "</style></head>\n<body><main>";
}

// For 5 this gives content="5;url=/", which sends the browser back to the welcome page after five
// seconds.
std::string ReturnAfter(int seconds) {
  return "<meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) +
         ";url=/\">";
}

// The form every page for a checker ends with: Enter, which a scanner
// sends after the code, asks the next answer.
constexpr char kScanForm[] =
    "<form id=\"scan\" action=\"/price\" method=\"get\">"
    "<input id=\"code\" name=\"code\" autofocus autocomplete=\"off\" "
    "aria-label=\"Kod towaru\"></form>";

constexpr char kTail[] = "</main></body></html>\n";

// The CP852 answer text, up to its first NUL, in UTF-8.
std::string Utf8Of(std::string_view cp852) {
  // Built once, on the first call, by a thread-safe static initialisation. The buffer is sized for
  // the widest conversion of every byte so Write cannot run past it, then shrunk to the bytes
  // written.
  static const TerminalText utf8(CodePage::kUtf8);
  std::string out(cp852.size() * utf8.max_bytes_per_byte(), '\0');
  out.resize(utf8.Write(cp852, out.data()));
  return out;
}

// With no NUL, find returns npos and substr keeps the whole text.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// The lower line, with the price large when the answer is a found
// article's.
std::string LowerLine(const AnswerParts& parts) {
  // Without a price the lower line is shown whole; with one, the label is what comes before the
  // price's bytes at the end of the lower line, and only the price gets the large span.
  if (parts.price.empty())
    return EscapeHtml(Utf8Of(WithoutSpaces(parts.lower)));
  const std::string_view label = WithoutSpaces(
      parts.lower.substr(0, parts.lower.size() - parts.price.size()));
  return EscapeHtml(Utf8Of(label)) + " <span id=\"price\" style=\"" +
         PriceStyle(parts.price.size()) + "\">" +
         EscapeHtml(Utf8Of(parts.price)) + "</span>";
}

// Truncates: 1999 ms gives "1".
std::string Seconds(int64_t ms) { return std::to_string(ms / 1000); }

// Each unit is kept until two of the next unit fit, and values truncate: 119 s stays "119 s", 7199
// s gives "119 min", 7200 s gives "2 h".
std::string Duration(int64_t ms) {
  const int64_t s = ms / 1000;
  if (s < 120) return std::to_string(s) + " s";
  if (s < 7200) return std::to_string(s / 60) + " min";
  if (s < 172800) return std::to_string(s / 3600) + " h";
  return std::to_string(s / 86400) + " d";
}

// Three states come out of two fields: connected, waiting with for_ms > 0, or "connecting" when
// for_ms is 0; the last error is added only while not connected.
std::string TerminalStateText(const TerminalState& terminal) {
  std::string text =
      terminal.connected
          ? "connected for " + Duration(terminal.for_ms)
          : (terminal.for_ms > 0
                 ? "not connected, next attempt in " + Duration(terminal.for_ms)
                 : std::string("connecting"));
  if (!terminal.connected && !terminal.last_error.empty())
    text += " (" + terminal.last_error + ")";
  return text;
}

// A Prometheus label value: \ " and line ends escaped.
std::string LabelValue(std::string_view text) {
  // Backslash and quote get a backslash before them and a newline becomes the two characters \n,
  // which is all a quoted label value needs.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// The HELP and TYPE lines a family needs before its samples; `help` goes in as is.
void AddMetric(std::string* out, const char* name, const char* type,
               const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name +
          " " + type + "\n";
}

// A counter with one sample per transport.
void AddPerTransport(std::string* out, const char* name, const char* help,
                     const std::array<uint64_t, kTransports>& counts) {
  // One sample per Transport value, labelled by TransportName, so every transport appears even at
  // zero.
  AddMetric(out, name, "counter", help);
  for (size_t i = 0; i < kTransports; ++i)
    *out += std::string(name) + "{transport=\"" +
            TransportName(static_cast<Transport>(i)) + "\"} " +
            std::to_string(counts[i]) + "\n";
}

}  // namespace

// Works byte by byte: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so none matches
// the five replaced characters and the sequences pass through whole. The reserve is only a first
// guess; each reference grows the output.
std::string EscapeHtml(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>' ||
               c == '&') {  // no markup even where JSON is taken for HTML
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ShownCode(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    // Whether char is signed or not, every byte outside 0x20..0x7E is caught: a signed char holds
    // bytes from 0x80 up as negative, below 0x20, and an unsigned one holds them above 0x7E.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

std::string WelcomePage() {
  // The title's universal character names become UTF-8 bytes where the execution character set is
  // UTF-8, as the page's charset meta declares.
  return Head("Sprawd\u017a cen\u0119", "") +
         "<h1 id=\"prompt\">Zeskanuj kod towaru</h1>" + kScanForm + kTail;
}

// The title falls back to the code, made printable, when the answer carries no name; the refresh
// returns to the welcome page after answer_seconds.
std::string AnswerPage(std::string_view code, std::string_view answer_cp852,
                       int answer_seconds) {
  const AnswerParts parts = ReadAnswer(UpToNul(answer_cp852));
  const std::string name = Utf8Of(WithoutSpaces(parts.upper));
  return Head(name.empty() ? ShownCode(code) : name,
              ReturnAfter(answer_seconds)) +
         "<p id=\"line1\">" + EscapeHtml(name) + "</p><p id=\"line2\">" +
         LowerLine(parts) + "</p>" + kScanForm + kTail;
}

// Unlike the page, the lines go through WithoutTrailingSpaces, and the code is made printable
// before JsonString so the body stays valid UTF-8.
std::string AnswerJson(std::string_view code, std::string_view answer_cp852) {
  const AnswerParts parts = ReadAnswer(UpToNul(answer_cp852));
  return "{\"code\": " + JsonString(ShownCode(code)) + ", \"lines\": [" +
         JsonString(Utf8Of(WithoutTrailingSpaces(parts.upper))) + ", " +
         JsonString(Utf8Of(WithoutTrailingSpaces(parts.lower))) + "]}\n";
}

// The code goes through ShownCode before escaping, so bytes a client sent that are not printable
// ASCII show as '?' and cannot break the page's UTF-8.
std::string UnreadableCodePage(std::string_view code, int answer_seconds) {
  return Head("Nieczytelny kod", ReturnAfter(answer_seconds)) +
         "<p id=\"line1\">Nieczytelny kod</p><p id=\"line2\">" +
         EscapeHtml(ShownCode(code)) + "</p>" + kScanForm + kTail;
}

// The status number and title are written together in the heading, with a link back to the welcome
// page.
std::string ErrorPage(int status, std::string_view title) {
  return Head(title, "") + "<h1 id=\"error\">" + std::to_string(status) + " " +
         EscapeHtml(title) + "</h1><p><a href=\"/\">/</a></p>" + kTail;
}

std::string StatusPage(const StatusReport& report) {
  std::string page =
      Head("spr_lan status", "") + "<h1>spr_lan " +
      EscapeHtml(report.version) + "</h1><p>Running for " +
      Duration(report.uptime_ms) + "; " +
      std::to_string(report.open_connections) + " of " +
      std::to_string(report.max_connections) +
      " connections open.</p><h2>Listening</h2><ul>";
  for (const std::string& where : report.listening)
    page += "<li>" + EscapeHtml(where) + "</li>";
  page += "</ul>";
  // The terminals table appears only when the report lists terminals; the per-transport table
  // always has a row for each transport.
  if (!report.terminals.empty()) {
    page += "<h2>Terminals</h2><table><tr><th>Terminal</th><th>State</th></tr>";
    for (const TerminalState& terminal : report.terminals)
      page += "<tr><td>" + EscapeHtml(terminal.endpoint) + "</td><td>" +
              EscapeHtml(TerminalStateText(terminal)) + "</td></tr>";
    page += "</table>";
  }
  page +=
      "<h2>Since start</h2><table><tr><th>Transport</th><th>Queries</th>"
      "<th>Refusals</th></tr>";
  for (size_t i = 0; i < kTransports; ++i)
    page += std::string("<tr><td>") +
            TransportName(static_cast<Transport>(i)) + "</td><td>" +
            std::to_string(report.queries[i]) + "</td><td>" +
            std::to_string(report.refusals[i]) + "</td></tr>";
  return page + "</table>" + kTail;
}

// Durations are whole seconds, truncated by Seconds.
std::string StatusJson(const StatusReport& report) {
  std::string json = "{\"version\": " + JsonString(report.version) +
                     ", \"uptime_seconds\": " + Seconds(report.uptime_ms) +
                     ", \"open_connections\": " +
                     std::to_string(report.open_connections) +
                     ", \"max_connections\": " +
                     std::to_string(report.max_connections) +
                     ", \"listening\": [";
  for (size_t i = 0; i < report.listening.size(); ++i)
    json += (i == 0 ? "" : ", ") + JsonString(report.listening[i]);
  json += "], \"terminals\": [";
  for (size_t i = 0; i < report.terminals.size(); ++i) {
    const TerminalState& terminal = report.terminals[i];
    // The key for for_ms depends on the state: connected_seconds while connected,
    // next_attempt_seconds otherwise, where 0 means an attempt is under way.
    json += std::string(i == 0 ? "" : ", ") +
            "{\"endpoint\": " + JsonString(terminal.endpoint) +
            ", \"connected\": " + (terminal.connected ? "true" : "false") +
            (terminal.connected ? ", \"connected_seconds\": "
                                : ", \"next_attempt_seconds\": ") +
            Seconds(terminal.for_ms) +
            ", \"last_error\": " + JsonString(terminal.last_error) + "}";
  }
  json += "], \"transports\": {";
  for (size_t i = 0; i < kTransports; ++i)
    json += std::string(i == 0 ? "" : ", ") + "\"" +
            TransportName(static_cast<Transport>(i)) + "\": {\"queries\": " +
            std::to_string(report.queries[i]) +
            ", \"refusals\": " + std::to_string(report.refusals[i]) + "}";
  return json + "}}\n";
}

std::string Metrics(const StatusReport& report) {
  std::string out;
  AddMetric(&out, "spr_lan_uptime_seconds", "gauge",
            "Seconds since the checker network started.");
  out += "spr_lan_uptime_seconds " + Seconds(report.uptime_ms) + "\n";
  AddPerTransport(&out, "spr_lan_queries_total",
                  "Lookups asked of the service since start, per transport.",
                  report.queries);
  AddPerTransport(&out, "spr_lan_refusals_total",
                  "Connections, lines, datagrams and requests refused since "
                  "start, per transport.",
                  report.refusals);
  AddMetric(&out, "spr_lan_open_connections", "gauge",
            "Connections checkers and browsers have open.");
  out += "spr_lan_open_connections " +
         std::to_string(report.open_connections) + "\n";
  AddMetric(&out, "spr_lan_max_connections", "gauge",
            "The most connections taken at once (max_connections).");
  out += "spr_lan_max_connections " + std::to_string(report.max_connections) +
         "\n";
  // With no terminals the terminal family is left out entirely rather than given HELP and TYPE
  // lines with no samples.
  if (report.terminals.empty()) return out;
  AddMetric(&out, "spr_lan_terminal_connected", "gauge",
            "1 when the terminal in TCP-server mode is connected.");
  for (const TerminalState& terminal : report.terminals)
    out += "spr_lan_terminal_connected{terminal=\"" +
           LabelValue(terminal.endpoint) + "\"} " +
           (terminal.connected ? "1" : "0") + "\n";
  return out;
}

}  // namespace spr_lan
