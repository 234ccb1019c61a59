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
#include "service/service_process_fixture.h"
#include "testing/checker_sim_process.h"
#include "testing/free_port.h"

namespace spr {
namespace {

// The store's articles, and how the terminal shows them (CP852 in the
// store: 0xBD 0xE0 0x9D ŻÓŁ, 0x88 ł).
struct Stock {
  std::string ean;
  std::string nazwa;
  int cena;
};
const Stock kTurtle{"5901234123457",
                    "\xBD\xE0\x9DW \x9D"
                    "ACIATY",
                    1299};
const Stock kEan8{"0000059012341", "SER", 450};  // scanned as 59012341
const char kTurtleShown[] = "ŻÓŁW ŁACIATY        \nCENA:       12,99 zł\n";
const char kEan8Shown[] = "SER                 \nCENA:        4,50 zł\n";

// What the terminal shows for a code the store does not hold.
std::string NotFoundShown(const std::string& code) {
  return "BRAK TOWARU O KODZIE\n" + std::string(16 - code.size(), ' ') + code +
         "    \n";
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
    for (const Stock& a : {kTurtle, kEan8}) {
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
  EXPECT_EQ(std::string(kTurtleShown) + kEan8Shown +
                NotFoundShown("012345678905") + NotFoundShown("ABC-123"),
            output);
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
  std::string shown;
  for (const char* prefix :
       {"F", "FF", "A", "E", "#", "P", "*", "i", "%", "c", "q", "R",
        "B", "r",  "s", "u", "z", "Z", "v", "o", "m", "n", "h", "U"}) {
    scans.push_back(prefix + code);
    shown += kTurtleShown;
  }
  scans.push_back("FF59012341");  // not F + "F59012341"
  shown += kEan8Shown;
  std::vector<std::string> args = TcpClient(scans);
  args.push_back("--no-prefix");  // the codes carry their own
  std::string output;
  EXPECT_EQ(0, Terminal(args, &output));
  EXPECT_EQ(shown, output);

  // Card, timeout, key, input, warning, status, information, unknown: no
  // answer, and the scan after them is answered on the same connection.
  std::vector<std::string> others = {
      "MF1234", "T", "K1", "I1", "Wfull", "NS0", "NI0", "Q" + code, "F" + code};
  args = TcpClient(others, "1");  // the silence is awaited once a message
  args.push_back("--no-prefix");
  EXPECT_EQ(1, Terminal(args, &output));
  std::string silent;
  for (size_t i = 0; i + 1 < others.size(); ++i)
    silent += "[no answer within 1 s]\n";
  EXPECT_EQ(silent + kTurtleShown, output);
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
  EXPECT_EQ(kTurtleShown + NotFoundShown("F" + kTurtle.ean), output);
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
  const std::string shown =
      "checker-sim: waiting for the server to connect to 127.0.0.3:" + port +
      "\n" + kTurtleShown;
  std::string output;
  EXPECT_EQ(0, first->Finish(&output));
  EXPECT_EQ(shown, output);
  // Back after at most the longest pause between attempts.
  for (const char* name : {"second", "third"}) {
    CheckerSimProcess restarted(run_dir_, name, terminal);
    EXPECT_EQ(0, restarted.Finish(&output, 90000));
    EXPECT_EQ(shown, output);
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
  EXPECT_NE(std::string::npos, output.find(kTurtleShown)) << output;
  // Scans over the listener go on too.
  EXPECT_EQ(0, Terminal(TcpClient({"59012341"}), &output));
  EXPECT_EQ(kEan8Shown, output);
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
  EXPECT_EQ(std::string(kTurtleShown) + kEan8Shown + NotFoundShown("ABC-123"),
            output);
  Stop();
  EXPECT_NE(std::string::npos,
            Log().find("IP = 127.0.0.5, EAN: 59012341, TOWAR: SER"))
      << Log();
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
      EXPECT_EQ(kTurtleShown, output);
    }
    args = over_udp;
    args.insert(args.end(), {"--source", source, kTurtle.ean});
    EXPECT_EQ(allowed ? 0 : 1, Terminal(args, &output));
    EXPECT_EQ(allowed ? kTurtleShown : "[no answer within 1 s]\n", output);
  }
  Stop();
  EXPECT_EQ(std::string::npos, Log().find("IP = 127.0.0.7, EAN")) << Log();
}

// While a price list is applied a terminal is told to try later.
TEST_F(CheckerTerminalsTest, TerminalIsToldToTryLaterDuringAnImport) {
  // 100 000 records at 1 ms each: far longer than the test.
  std::string till;
  char record[64];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(record, sizeof record, "01%013d%-20s%08d\r\n", i, "TOWAR",
                  100 + i);
    till += record;
  }
  WriteWholeFile(dir_.File("till.ok"), till);
  WriteWholeFile(dir_.File("spr_lan.ini"), "protocol = terminal\n");
  Start();
  if (!AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) NotStarted();
  if (StartFailed()) return;
  std::string output;
  EXPECT_EQ(0, Terminal(TcpClient({kTurtle.ean}), &output));
  EXPECT_EQ("   *** IMPORT ***   \nSPROBUJ POZNIEJ     \n", output);
  Stop();
}

}  // namespace
}  // namespace spr
