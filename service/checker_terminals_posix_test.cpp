// Price-checker terminals of the escape-code protocol against the whole
// service, the way a store runs it: the service as a process with the real
// checker library, spr_lan.ini with protocol = terminal, and checker-sim
// as each terminal, over every way a terminal reaches the service.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/socket.h"
#include "platform/tcp_client.h"
#include "service/service_process_fixture.h"
#include "testing/checker_sim_process.h"
#include "testing/free_port.h"
#include "testing/till_record.h"

namespace spr {
namespace {

// The store's articles (CP852 in the store: 0xBD 0xE0 0x9D ŻÓŁ, 0x88 ł).
struct Stock {
  std::string ean;
  std::string nazwa;
  int cena;
};
const Stock kTurtle{"5901234123457",
                    "\xBD\xE0\x9DW \x9D"
                    "ACIATY",
                    1299};
const Stock kEan8{"0000059012341", "SER", 450};    // scanned as 59012341
const Stock kUpcA{"0012345678905", "UPC-A", 199};  // A012345678905
const Stock kUpcE{"0042100005264", "UPC-E", 5};    // E04252614
const Stock kWide{"5900000000017", std::string(20, 'W'), 123456};
// A name that holds what a price line does.
const Stock kPriceName{"5900000000024", "CENA: 9,99 z\x88 X", 1050};

// What a customer reads on the terminal's screen: its lines without the
// blanks around them, the empty ones left out, notes included.
using Reading = std::vector<std::string>;
Reading Read(const std::string& output) {
  Reading lines;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = output.substr(start, end - start);
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The readings of the answers to the articles above, and to a code the
// store does not hold.
const Reading kTurtleShown = {"ŻÓŁW ŁACIATY", "12,99 zł"};
const Reading kEan8Shown = {"SER", "4,50 zł"};
Reading NotFoundShown(const std::string& code) {
  return {"BRAK TOWARU O KODZIE", code};
}
Reading Joined(std::initializer_list<Reading> readings) {
  Reading all;
  for (const Reading& reading : readings)
    all.insert(all.end(), reading.begin(), reading.end());
  return all;
}

// Reads `size` bytes of a terminal's answer, at most 10 s.
std::string ReadAnswer(const spr::TcpClient& terminal, size_t size) {
  std::string answer;
  char buffer[256];
  while (answer.size() < size) {
    const int64_t got =
        ReceiveWithin(terminal.handle(), buffer,
                      std::min(sizeof buffer, size - answer.size()), 10000);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  return answer;
}

class CheckerTerminalsTest : public ServiceProcessTest {
 protected:
  // The service with a short settle wait (for the import test) and a store
  // of two articles, written as another program would.
  void SetUp() override {
    Install(kBin + "/spr_lan.so", kTestLibs + "/sprawdzarka_quick_settle");
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir_.File("pomo.dat").c_str(), &db));
    std::string sql =
        "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);";
    for (const Stock& a : {kTurtle, kEan8, kUpcA, kUpcE, kWide, kPriceName}) {
      sql += "INSERT INTO articles VALUES ('" + a.ean + "', X'";
      for (const char c : a.nazwa) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        sql += hex;
      }
      sql += "', " + std::to_string(a.cena) + ");";
    }
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc);
  }

  // Starts the service with `ini` after "protocol = terminal" in
  // spr_lan.ini and waits until it is ready. The caller returns when
  // StartFailed().
  void StartWith(const std::string& ini) {
    WriteWholeFile(dir_.File("spr_lan.ini"), "protocol = terminal\n" + ini);
    Start();
    if (!AwaitReady()) NotStarted();
  }
  void NotStarted() {
    FAIL() << "the service did not start\n" << seen_ << Log();
  }
  bool StartFailed() { return HasFatalFailure(); }

  // True once the service is ready; false as soon as it ended.
  bool AwaitReady() {
    for (int waited = 0; waited < 30000; waited += 100) {
      if (AwaitNotification("READY=1", 100)) return true;
      if (!service_->running()) return false;
    }
    return false;
  }

  // Runs a terminal to its end: its exit code, *output what it showed.
  int Terminal(const std::vector<std::string>& args, std::string* output) {
    CheckerSimProcess sim(run_dir_, "sim" + std::to_string(sims_++), args);
    return sim.Finish(output);
  }

  // A terminal in TCP client mode, to the service's listener, that waits
  // `timeout` seconds for each answer.
  std::vector<std::string> TcpClient(const std::vector<std::string>& codes,
                                     const std::string& timeout = "2") {
    std::vector<std::string> args = {
        "--terminal", "--port", std::to_string(port_), "--timeout", timeout};
    args.insert(args.end(), codes.begin(), codes.end());
    return args;
  }

  // The keys of a UDP listener on a free port, answering to another.
  std::string UdpKeys() {
    udp_ = std::to_string(FindFreeUdpPort());
    answers_ = std::to_string(FindFreeUdpPort());
    return "udp_listen = 127.0.0.1:" + udp_ +
           "\nudp_answer_port = " + answers_ + "\n";
  }

  void Stop() {
    service_->Signal(StopSignal::kTerminate);
    EXPECT_EQ(0, AwaitExit());
  }

  int sims_ = 0;
  std::string udp_, answers_;  // set by UdpKeys
};

// Incoming TCP: found and not found, each code with the prefix its form
// implies, and the address the service logs is the terminal's own.
TEST_F(CheckerTerminalsTest, TerminalConnectingToTheServiceIsAnswered) {
  StartWith("");
  if (StartFailed()) return;
  std::string output;
  std::vector<std::string> args =
      TcpClient({"5901234123457", "59012341", "012345678905", "ABC-123"});
  args.insert(args.end(), {"--source", "127.0.0.2"});
  EXPECT_EQ(0, Terminal(args, &output));
  // 012345678905 is a UPC-A by its form: looked up as 0012345678905.
  EXPECT_EQ(Joined({kTurtleShown,
                    kEan8Shown,
                    {"UPC-A", "1,99 zł"},
                    NotFoundShown("ABC-123")}),
            Read(output));
  Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("IP = 127.0.0.2, EAN: 5901234123457, TOWAR: "))
      << log;
}

// Every scan prefix of the table is taken off before the lookup, FF before
// F; messages that are no scans get no answer, and the terminal goes on.
TEST_F(CheckerTerminalsTest, ScanPrefixesAreRemovedAndOtherMessagesIgnored) {
  StartWith("");
  if (StartFailed()) return;
  const std::string code = kTurtle.ean;
  std::vector<std::string> scans;
  Reading shown;
  // A and E take 12 and 8 digits: 13 are looked up as they are. A GS1-128
  // is looked up by its GTIN.
  for (const char* prefix :
       {"F", "FF", "A", "E", "#", "P010", "*", "i", "%", "c", "q", "R",
        "B", "r",  "s", "u", "z", "Z",    "v", "o", "m", "n", "h", "U"}) {
    scans.push_back(prefix + code);
    shown = Joined({shown, kTurtleShown});
  }
  scans.push_back("FF59012341");  // not F + "F59012341"
  shown = Joined({shown, kEan8Shown});
  std::vector<std::string> args = TcpClient(scans);
  args.push_back("--no-prefix");  // the codes carry their own
  std::string output;
  EXPECT_EQ(0, Terminal(args, &output));
  EXPECT_EQ(shown, Read(output));

  // Card, timeout, key, input, warning, status, information, unknown: no
  // answer, and the scan after them is answered on the same connection.
  std::vector<std::string> others = {
      "MF1234", "T", "K1", "I1", "Wfull", "NS0", "NI0", "Q" + code, "F" + code};
  args = TcpClient(others, "1");  // the silence is awaited once a message
  args.push_back("--no-prefix");
  EXPECT_EQ(1, Terminal(args, &output));
  Reading silent;
  for (size_t i = 0; i + 1 < others.size(); ++i)
    silent.push_back("[no answer within 1 s]");
  EXPECT_EQ(Joined({silent, kTurtleShown}), Read(output));
  Stop();
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("EAN: MF")) << log;
  EXPECT_EQ(std::string::npos, log.find("EAN: Q")) << log;
}

TEST_F(CheckerTerminalsTest, PrefixesOffAndTagsOn) {
  StartWith("terminal_prefixes = no\nterminal_tag = yes\n");
  if (StartFailed()) return;
  std::vector<std::string> args = TcpClient({kTurtle.ean, "F" + kTurtle.ean});
  args.insert(args.end(), {"--no-prefix", "--tag", "EI0123456RW:"});
  std::string output;
  EXPECT_EQ(0, Terminal(args, &output));
  // Without prefixes an F is part of the code.
  EXPECT_EQ(Joined({kTurtleShown, NotFoundShown("F" + kTurtle.ean)}),
            Read(output));
  Stop();
  EXPECT_EQ(std::string::npos, Log().find("EI0123456RW")) << Log();
}

// Outgoing TCP: the service connects to a terminal in TCP server mode, and
// again each time the terminal was switched off and on.
TEST_F(CheckerTerminalsTest, ServiceConnectsToTerminalsAndReconnects) {
  const std::string port = std::to_string(FindFreeTcpPort());
  const std::vector<std::string> terminal = {
      "--wait-for-server", port, "--source", "127.0.0.3", kTurtle.ean};
  auto first = std::make_unique<CheckerSimProcess>(run_dir_, "first", terminal);
  ASSERT_TRUE(first->AwaitOutput("waiting for the server"));
  StartWith("terminals = 127.0.0.3:" + port + "\n");
  if (StartFailed()) return;
  const Reading shown = Joined(
      {{"checker-sim: waiting for the server to connect to 127.0.0.3:" + port},
       kTurtleShown});
  std::string output;
  EXPECT_EQ(0, first->Finish(&output));
  EXPECT_EQ(shown, Read(output));
  // Back after at most the longest pause between attempts.
  for (const char* name : {"second", "third"}) {
    CheckerSimProcess restarted(run_dir_, name, terminal);
    EXPECT_EQ(0, restarted.Finish(&output, 90000));
    EXPECT_EQ(shown, Read(output));
  }
  Stop();
  EXPECT_NE(std::string::npos,
            Log().find("IP = 127.0.0.3, EAN: 5901234123457, TOWAR: "))
      << Log();
}

// Terminals that are switched off (nothing listens), hung (their system
// takes the connection, the terminal never reads it) or out of reach (on a
// store's network an address nobody has never answers; here it may be
// refused at once) delay neither the start nor the others.
TEST_F(CheckerTerminalsTest, TerminalsThatNeverAnswerDelayNothing) {
  const std::string port = std::to_string(FindFreeTcpPort());
  const std::string off = std::to_string(FindFreeTcpPort());
  Socket hung;
  Endpoint hung_at;
  std::string error;
  ASSERT_EQ(OpenStatus::kOpen,
            ListenTcp({IpAddress::LoopbackV4(), 0}, &hung, &error))
      << error;
  ASSERT_TRUE(LocalEndpoint(hung.handle(), &hung_at));
  CheckerSimProcess working(
      run_dir_, "working",
      {"--wait-for-server", port, "--source", "127.0.0.4", kTurtle.ean});
  ASSERT_TRUE(working.AwaitOutput("waiting for the server"));
  // 192.0.2.1 is for documentation: no machine has it.
  StartWith("terminals = 192.0.2.1, 127.0.0.1:" + off + ", " +
            FormatEndpoint(hung_at) + ", 127.0.0.4:" + port + "\n");
  if (StartFailed()) return;
  std::string output;
  EXPECT_EQ(0, working.Finish(&output)) << output;
  EXPECT_NE(std::string::npos, output.find("12,99 zł")) << output;
  // Scans over the listener go on too.
  EXPECT_EQ(0, Terminal(TcpClient({"59012341"}), &output));
  EXPECT_EQ(kEan8Shown, Read(output));
  Stop();
}

// UDP: a datagram from the terminal, the answer to the terminal's own UDP
// port at the datagram's address.
TEST_F(CheckerTerminalsTest, UdpTerminalIsAnsweredAtItsPort) {
  StartWith(UdpKeys());
  if (StartFailed()) return;
  std::string output;
  EXPECT_EQ(
      0, Terminal({"--udp", "--port", udp_, "--answer-port", answers_,
                   "--source", "127.0.0.5", kTurtle.ean, "59012341", "ABC-123"},
                  &output));
  EXPECT_EQ(Joined({kTurtleShown, kEan8Shown, NotFoundShown("ABC-123")}),
            Read(output));
  Stop();
  EXPECT_NE(std::string::npos,
            Log().find("IP = 127.0.0.5, EAN: 59012341, TOWAR: SER"))
      << Log();
}

// udp_answer_port = source: the answer goes back to the port the datagram
// came from, which the terminal listens on too.
TEST_F(CheckerTerminalsTest, UdpAnswersGoToTheSourcePortOnlyWhenAsked) {
  udp_ = std::to_string(FindFreeUdpPort());
  StartWith("udp_listen = 127.0.0.1:" + udp_ + "\nudp_answer_port = source\n");
  if (StartFailed()) return;
  const std::string unused = std::to_string(FindFreeUdpPort());
  std::string output;
  EXPECT_EQ(0, Terminal({"--udp", "--port", udp_, "--answer-port", unused,
                         kTurtle.ean, "59012341"},
                        &output));
  EXPECT_EQ(Joined({kTurtleShown, kEan8Shown}), Read(output));
  Stop();
}

// On every screen the terminals have, the customer reads the whole price,
// right: the name in the small font (cut only where the screen is too
// narrow for it), the price below it.
TEST_F(CheckerTerminalsTest, EveryScreenShowsTheWholePrice) {
  StartWith(UdpKeys());
  if (StartFailed()) return;
  const std::string wide_name(20, 'W');
  const struct {
    const char* screen;
    std::string wide_shown;  // 20 W: the older screen holds 16 small ones
    const char* wide_cut;
  } kScreens[] = {
      {"128x64", std::string(16, 'W'),
       "[4 characters beyond the screen's edge]"},
      {"240x128", wide_name, nullptr},
      {"320x240", wide_name, nullptr},
  };
  for (const auto& screen : kScreens) {
    SCOPED_TRACE(screen.screen);
    // A scan with the prefix its form implies, or `prefix`.
    const auto scan = [&](const std::string& code,
                          const std::string& prefix = "") {
      std::vector<std::string> args = {"--udp",         "--port", udp_,
                                       "--answer-port", answers_, "--screen",
                                       screen.screen};
      if (!prefix.empty()) args.insert(args.end(), {"--prefix", prefix});
      args.push_back(code);
      std::string output;
      EXPECT_EQ(0, Terminal(args, &output));
      return Read(output);
    };
    EXPECT_EQ(kTurtleShown, scan(kTurtle.ean));
    Reading wide = {screen.wide_shown, "1234,56 zł"};
    if (screen.wide_cut != nullptr) wide.push_back(screen.wide_cut);
    EXPECT_EQ(wide, scan(kWide.ean));
    EXPECT_EQ((Reading{"CENA: 9,99 zł X", "10,50 zł"}), scan(kPriceName.ean));
    EXPECT_EQ((Reading{"UPC-E", "0,05 zł"}), scan("04252614", "E"));
    // The older screen's 16 small characters cut the not-found text, never
    // the code.
    const Reading not_found = scan("5909999999997");
    ASSERT_EQ(2u + (screen.wide_cut != nullptr), not_found.size());
    EXPECT_EQ(0u, std::string("BRAK TOWARU O KODZIE").find(not_found[0]));
    EXPECT_EQ("5909999999997", not_found[1]);
  }
  Stop();
}

// Every code page a terminal may be set to shows the Polish letters of the
// name and the currency (ascii: their plain letters).
TEST_F(CheckerTerminalsTest, NamesWithPolishLettersInEveryCodePage) {
  const struct {
    const char* page;
    Reading shown;
  } kPages[] = {
      {"cp852", kTurtleShown},
      {"cp1250", kTurtleShown},
      {"iso-8859-2", kTurtleShown},
      {"utf-8", kTurtleShown},
      {"ascii", {"ZOLW LACIATY", "12,99 zl"}},
  };
  for (const auto& page : kPages) {
    SCOPED_TRACE(page.page);
    StartWith(std::string("terminal_codepage = ") + page.page + "\n");
    if (StartFailed()) return;
    std::string output;
    EXPECT_EQ(0, Terminal({"--terminal", "--port", std::to_string(port_),
                           "--codepage", page.page, "--screen", "128x64",
                           kTurtle.ean},
                          &output));
    EXPECT_EQ(page.shown, Read(output));
    Stop();
    notify_.reset();  // the next start makes its own
  }
}

// UPC-A, UPC-E and GS1-128 are looked up as the EAN they stand for, and
// logged so; a tag is taken off without terminal_tag; a card message is
// never looked up, whatever its 4 bytes.
TEST_F(CheckerTerminalsTest,
       SymbologiesTagsAndCardsAreReadAsTerminalsSendThem) {
  StartWith("");
  if (StartFailed()) return;
  const struct {
    std::string message;
    Reading shown;
  } kScans[] = {
      {"A012345678905", {"UPC-A", "1,99 zł"}},
      {"E04252614", {"UPC-E", "0,05 zł"}},
      {"E425261", {"UPC-E", "0,05 zł"}},  // six digits, no check digit
      {"P0105901234123457", kTurtleShown},
      {"P]C10105901234123457", kTurtleShown},
      {"P17261231"
       "0105901234123457",
       kTurtleShown},  // after an element
      {"EI0123456RW:F5901234123457", kTurtleShown},
      {"EI0123456RW:A012345678905", {"UPC-A", "1,99 zł"}},
  };
  std::vector<std::string> args = TcpClient({}, "2");
  args.push_back("--no-prefix");  // the messages carry their own
  Reading shown;
  for (const auto& scan : kScans) {
    args.push_back(scan.message);
    shown = Joined({shown, scan.shown});
  }
  std::string output;
  EXPECT_EQ(0, Terminal(args, &output));
  EXPECT_EQ(shown, Read(output));

  // What no emulated terminal sends: FNC1 between GS1 elements, and cards
  // whose bytes hold line ends. The scan after the cards is the first
  // message answered.
  std::string error;
  auto terminal = spr::TcpClient::Connect("127.0.0.1", port_, &error);
  ASSERT_TRUE(terminal) << error;
  const std::string turtle_answer =
      "\x1B\x25\x1B\x42\x30\xBD\xE0\x9DW \x9D"
      "ACIATY\x1B\x42\x31\x1B\x2E\x38"
      "12,99 z\x88\x03";
  ASSERT_TRUE(
      terminal->Send("P17261231\x1D"
                     "0105901234123457\n"));
  EXPECT_EQ(turtle_answer, ReadAnswer(*terminal, turtle_answer.size()));
  ASSERT_TRUE(terminal->Send(std::string("MF\x0A\x0D"
                                         "F1\n"
                                         "EI0123456RW:MF\x0D\x0A"
                                         "F2\r\n"
                                         "MF\0\x0A\x0A\x0A\n",
                                         34) +
                             "F" + kTurtle.ean + "\n"));
  EXPECT_EQ(turtle_answer, ReadAnswer(*terminal, turtle_answer.size()));
  Stop();
  const std::string log = Log();
  for (const char* looked_up :
       {"EAN: 0012345678905, TOWAR: UPC-A", "EAN: 0042100005264, TOWAR: UPC-E",
        "EAN: 5901234123457, TOWAR: "})
    EXPECT_NE(std::string::npos, log.find(looked_up)) << looked_up << log;
  EXPECT_EQ(std::string::npos, log.find("EI0123456RW")) << log;
}

// A terminal outside `allow` is not served, over TCP or UDP; one inside is.
TEST_F(CheckerTerminalsTest, TerminalsOutsideAllowAreNotServed) {
  StartWith("allow = 127.0.0.6/32\n" + UdpKeys());
  if (StartFailed()) return;
  const std::vector<std::string> over_udp = {
      "--udp", "--port", udp_, "--answer-port", answers_, "--timeout", "1"};
  for (const char* source : {"127.0.0.6", "127.0.0.7"}) {
    SCOPED_TRACE(source);
    const bool allowed = std::string(source) == "127.0.0.6";
    std::string output;
    std::vector<std::string> args = TcpClient({kTurtle.ean});
    args.insert(args.end(), {"--source", source});
    EXPECT_EQ(allowed ? 0 : 1, Terminal(args, &output));
    if (allowed) {
      EXPECT_EQ(kTurtleShown, Read(output));
    }
    args = over_udp;
    args.insert(args.end(), {"--source", source, kTurtle.ean});
    EXPECT_EQ(allowed ? 0 : 1, Terminal(args, &output));
    EXPECT_EQ(allowed ? kTurtleShown : Reading{"[no answer within 1 s]"},
              Read(output));
  }
  Stop();
  EXPECT_EQ(std::string::npos, Log().find("IP = 127.0.0.7, EAN")) << Log();
}

// While a price list is applied a terminal is told to try later.
TEST_F(CheckerTerminalsTest, TerminalIsToldToTryLaterDuringAnImport) {
  // 100 000 records at 1 ms each: far longer than the test.
  std::string till;
  char code[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(code, sizeof code, "%013d", i);
    till += TillLine("01", code, "TOWAR", 100 + i);
  }
  WriteWholeFile(dir_.File("till.ok"), till);
  WriteWholeFile(dir_.File("spr_lan.ini"), "protocol = terminal\n");
  Start();
  if (!AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) NotStarted();
  if (StartFailed()) return;
  // Whole on every screen.
  for (const char* screen : {"128x64", "240x128", "320x240"}) {
    std::vector<std::string> args = TcpClient({kTurtle.ean});
    args.insert(args.end(), {"--screen", screen});
    std::string output;
    EXPECT_EQ(0, Terminal(args, &output));
    EXPECT_EQ((Reading{"*** IMPORT ***", "SPROBUJ POZNIEJ"}), Read(output))
        << screen;
  }
  Stop();
}

// What a browser gets for `target` from the service's HTTP port: the whole
// answer, head and body, as the connection ends.
std::string HttpGet(uint16_t port, const std::string& target) {
  std::string err;
  auto browser = spr::TcpClient::Connect("127.0.0.1", port, &err);
  EXPECT_TRUE(browser) << err;
  if (!browser) return "";
  EXPECT_TRUE(browser->Send("GET " + target +
                            " HTTP/1.1\r\nHost: kiosk\r\n"
                            "Connection: close\r\n\r\n"));
  return ReadAnswer(*browser, 1 << 20);
}

// A kiosk's browser and a terminal served by one service at once: the same
// store, the same answers, Polish letters in UTF-8 on the page, and each
// query in the log with the browser's address.
TEST_F(CheckerTerminalsTest, BrowsersAndTerminalsAreServedTogether) {
  const uint16_t http_port = FindFreeTcpPort();
  StartWith("http_listen = 127.0.0.1:" + std::to_string(http_port) +
            "\nhttp_answer_seconds = 4\n");
  if (StartFailed()) return;
  std::string output;
  EXPECT_EQ(0, Terminal(TcpClient({kTurtle.ean}), &output));
  EXPECT_EQ(kTurtleShown, Read(output));

  const std::string page = HttpGet(http_port, "/price?code=" + kTurtle.ean);
  EXPECT_EQ(0u, page.find("HTTP/1.1 200 OK\r\n")) << page;
  EXPECT_NE(std::string::npos,
            page.find("<p id=\"line1\">\u017b\u00d3\u0141W \u0141ACIATY</p>"))
      << page;
  EXPECT_NE(std::string::npos,
            page.find("\">12,99 z\u0142</span>"))
      << page;
  EXPECT_NE(std::string::npos, page.find("content=\"4;url=/\""));

  const std::string json = HttpGet(http_port, "/price.json?code=ABC-123");
  EXPECT_NE(std::string::npos,
            json.find("{\"code\": \"ABC-123\", \"lines\": "
                      "[\"BRAK TOWARU O KODZIE\", \""))
      << json;

  const std::string status = HttpGet(http_port, "/status.json");
  EXPECT_NE(std::string::npos,
            status.find("\"http\": {\"queries\": 2, \"refusals\": 0}"))
      << status;
  EXPECT_NE(std::string::npos,
            status.find("\"tcp\": {\"queries\": 1, \"refusals\": 0}"))
      << status;
  Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("IP = 127.0.0.1, EAN: 5901234123457, TOWAR: "))
      << log;
  EXPECT_NE(std::string::npos, log.find("EAN: ABC-123")) << log;
  EXPECT_NE(std::string::npos, log.find("http_listen 127.0.0.1:")) << log;
}

}  // namespace
}  // namespace spr
