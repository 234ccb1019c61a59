// The checker network turned against the store, through the whole service
// as a process: datagrams that are more than one message, answers that
// would come back as scans, connections that hold places without asking,
// a flood of scans, more connections than the process has files for, and a
// burst of connections beside a checker at work. Limits that take minutes
// run on a clock the test drives (test_spr_lan_clock.so).
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "articles/article_store.h"
#include "platform/files.h"
#include "platform/open_files.h"
#include "platform/socket.h"
#include "service/service_process_fixture.h"
#include "testing/free_port.h"
#include "testing/till_record.h"

namespace spr {
namespace {

constexpr int kWaitMs = 10000;
constexpr char kStocked[] = "5901234123457";

// A checker's end of a TCP connection, from an address of its own.
class Checker {
 public:
  // Connects and waits for the connection; false when it cannot.
  bool Connect(int port, const char* source) {
    SocketOptions options;
    Endpoint from;
    if (!ParseIpAddress(source, &from.ip)) return false;
    options.source = from;
    std::string error;
    return ConnectTcp({IpAddress::LoopbackV4(), static_cast<uint16_t>(port)},
                      options, kWaitMs, &socket_, &error);
  }
  // Starts connecting without waiting.
  bool StartConnecting(int port, const char* source) {
    SocketOptions options;
    Endpoint from;
    if (!ParseIpAddress(source, &from.ip)) return false;
    options.source = from;
    std::string error;
    return StartConnect({IpAddress::LoopbackV4(), static_cast<uint16_t>(port)},
                        options, &socket_, &error) != ConnectStatus::kFailed;
  }
  bool Send(const std::string& bytes) {
    return SendAll(socket_.handle(), bytes.data(), bytes.size(), kWaitMs);
  }
  // The next line without its CR LF; "<closed>" when the connection ended
  // (or broke), "<timeout>" when nothing came within `timeout_ms`.
  std::string ReadLine(int timeout_ms = kWaitMs) {
    for (;;) {
      const size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
      }
      char buffer[4096];
      const int64_t got =
          ReceiveWithin(socket_.handle(), buffer, sizeof buffer, timeout_ms);
      if (got == kWouldBlock) return "<timeout>";
      if (got <= 0) return "<closed>";
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
  SocketHandle handle() const { return socket_.handle(); }
  // Whether the service ends the connection within `timeout_ms`.
  bool WaitClosed(int timeout_ms = kWaitMs) {
    return ReadLine(timeout_ms) == "<closed>";
  }

 private:
  Socket socket_;
  std::string pending_;
};

// A UDP socket of the test's, bound to `at`.
Socket BoundUdp(const Endpoint& at) {
  Socket socket;
  std::string error;
  EXPECT_EQ(OpenStatus::kOpen, BindUdp(at, {}, &socket, &error)) << error;
  return socket;
}

Endpoint Loopback(const char* ip, uint16_t port) {
  Endpoint at;
  EXPECT_TRUE(ParseIpAddress(ip, &at.ip));
  at.port = port;
  return at;
}

// How many datagrams come to `socket` until none came for `quiet_ms`.
int DatagramsUntilQuiet(const Socket& socket, int quiet_ms) {
  int count = 0;
  char buffer[2048];
  Endpoint from;
  while (WaitReadable(socket.handle(), nullptr, quiet_ms) ==
         WaitStatus::kReady) {
    if (ReceiveFrom(socket.handle(), buffer, sizeof buffer, &from) >= 0)
      ++count;
  }
  return count;
}

// Waits until `count` of `checkers` were closed by the service, for at
// most `timeout_ms`; how many were.
int AwaitClosed(const std::vector<std::unique_ptr<Checker>>& checkers,
                size_t count, int timeout_ms) {
  std::vector<bool> closed(checkers.size(), false);
  size_t seen = 0;
  Clock& clock = Clock::System();
  const int64_t deadline = clock.MonotonicMs() + timeout_ms;
  std::vector<PollItem> items;
  while (seen < count && clock.MonotonicMs() < deadline) {
    items.clear();
    for (size_t i = 0; i < checkers.size(); ++i)
      items.push_back(
          {closed[i] ? kNoSocket : checkers[i]->handle(), kPollRead, 0});
    if (Poll(&items, nullptr, 100) != WaitStatus::kReady) continue;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].found == 0) continue;
      char byte;
      if (Receive(items[i].socket, &byte, 1) == kWouldBlock) continue;
      closed[i] = true;
      ++seen;
    }
  }
  return static_cast<int>(seen);
}

// The test's own room for connections; false when it cannot have `files`.
bool RoomForFiles(int64_t files) {
  std::string error;
  RaiseOpenFileLimit(&error);
  return OpenFileLimit() >= files;
}

class CheckerNetworkAbuseTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    ArticleStore store(dir_.File("pomo.dat"));
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    ASSERT_EQ(ArticleStore::Change::kInserted,
              store.Upsert({kStocked, "SCANNED ARTICLE", 150}));
    ASSERT_TRUE(store.Commit());
    SetClock(1000000);
  }

  // Starts the service (the quick-settle build) with `library` and `ini`,
  // `wrapper` before it on the command line, and waits until it is ready;
  // the caller returns when HasFatalFailure().
  void StartService(const std::string& ini,
                    const std::string& library = kBin + "/spr_lan.so",
                    const std::vector<std::string>& wrapper = {}) {
    if (!FileExists(dir_.File("sprawdzarka")))
      Install(library, kTestLibs + "/sprawdzarka_quick_settle");
    WriteWholeFile(dir_.File("spr_lan.ini"), ini);
    StartProcess(wrapper);
    for (int waited = 0; waited < 30000; waited += 100) {
      if (AwaitNotification("READY=1", 100)) return;
      if (!service_->running()) break;
    }
    FAIL() << "the service did not start\n" << seen_ << Log();
  }

  void StartProcess(const std::vector<std::string>& wrapper) {
    std::string err;
    notify_ = NotifySocket::Create(run_dir_.File("notify"), &err);
    ASSERT_TRUE(notify_) << err;
    std::vector<std::string> argv = wrapper;
    argv.push_back(dir_.File("sprawdzarka"));
    service_ = ChildProcess::Start(
        argv,
        {{"NOTIFY_SOCKET", notify_->path()},
         {"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(port_)},
         {"SPR_TEST_CLOCK_FILE", run_dir_.File("clock")}},
        {}, run_dir_.File("output.txt"), &err);
    ASSERT_TRUE(service_) << err;
  }

  // The time of test_spr_lan_clock.so, in milliseconds.
  void SetClock(int64_t ms) {
    clock_ms_ = ms;
    std::string err;
    ASSERT_TRUE(ReplaceFileAtomically(run_dir_.File("clock"),
                                      std::to_string(ms) + "\n", &err))
        << err;
  }
  void AdvanceClock(int64_t ms) { SetClock(clock_ms_ + ms); }

  void Stop() {
    service_->Signal(StopSignal::kTerminate);
    EXPECT_EQ(0, AwaitExit());
  }

  // The log lines that hold `text`.
  int LogLinesWith(const std::string& text) {
    int count = 0;
    const std::string log = Log();
    for (size_t at = log.find(text); at != std::string::npos;
         at = log.find(text, at + text.size()))
      ++count;
    return count;
  }

  // What the service's output (its standard error) holds.
  std::string Output() { return ReadWholeFile(run_dir_.File("output.txt")); }

  // A checker from `source` that is answered at once.
  std::unique_ptr<Checker> Answered(const char* source,
                                    const std::string& code = kStocked) {
    auto checker = std::make_unique<Checker>();
    EXPECT_TRUE(checker->Connect(port_, source)) << source;
    EXPECT_TRUE(checker->Send(code + "\r\n"));
    const std::string answer = checker->ReadLine();
    EXPECT_EQ(40u, answer.size()) << source << ": " << answer;
    return checker;
  }

  int64_t clock_ms_ = 0;
};

// A datagram is one message: one longer than a message (cut by the
// receive, its tail would look like a scan) or holding many is refused
// whole; one scan with its line end gets one answer. In both protocols.
TEST_F(CheckerNetworkAbuseTest, ADatagramIsOneScanAndOneAnswerAtMost) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "line");
    const uint16_t udp = FindFreeUdpPort();
    // The answer goes to the sender's address, at the answer port.
    Socket answers = BoundUdp(Loopback("127.0.0.5", 0));
    Endpoint answers_at;
    ASSERT_TRUE(LocalEndpoint(answers.handle(), &answers_at));
    StartService(std::string(terminal ? "protocol = terminal\n" : "") +
                 "udp_listen = 127.0.0.1:" + std::to_string(udp) +
                 "\nudp_answer_port = " + std::to_string(answers_at.port) +
                 "\n");
    if (HasFatalFailure()) return;
    const std::string prefix = terminal ? "F" : "";
    std::string cut_to_a_scan;  // 2 049 bytes
    for (int i = 0; i < 1018; ++i) cut_to_a_scan += "\r\n";
    cut_to_a_scan += prefix + "5900000000123";
    cut_to_a_scan.resize(2049, '3');
    std::string many_scans;  // 341 scans in 2 046 bytes
    char scan[16];
    for (int i = 0; i < 341; ++i) {
      std::snprintf(scan, sizeof scan, "%04d\r\n", i);
      many_scans += scan;
    }
    if (terminal) many_scans.resize(2046);
    const std::string refused[] = {cut_to_a_scan, many_scans,
                                   prefix + "4000\r\n" + prefix + "4001",
                                   prefix + "4002\n\n"};
    Socket sender = BoundUdp(Loopback("127.0.0.5", 0));
    const Endpoint service = Loopback("127.0.0.1", udp);
    std::string error;
    for (const std::string& datagram : refused)
      ASSERT_TRUE(SendTo(sender.handle(), datagram.data(), datagram.size(),
                         service, &error))
          << error;
    const std::string one = prefix + kStocked + "\r\n";
    ASSERT_TRUE(
        SendTo(sender.handle(), one.data(), one.size(), service, &error));
    // Its answer comes after anything the others would have had.
    EXPECT_EQ(1, DatagramsUntilQuiet(answers, 1000));
    Stop();
    EXPECT_EQ(1, LogLinesWith("EAN: ")) << Log();
    EXPECT_EQ(1, LogLinesWith(std::string("EAN: ") + kStocked + ","));
    EXPECT_EQ(0, LogLinesWith("EAN: 5900000000123"));
    EXPECT_EQ(1, LogLinesWith("datagram refused: more than one message"));
    EXPECT_EQ(1, LogLinesWith("datagram refused: at least 2048 bytes"));
    notify_.reset();
    std::filesystem::remove_all(dir_.File("LOG"));
  }
}

// udp_answer_port is the service's own UDP port, and the answer reads as a
// scan: an answer to the service itself would be looked up, answered to
// itself, and so on for ever. It is never sent, and a datagram from that
// port on any of the machine's addresses is never answered.
TEST_F(CheckerNetworkAbuseTest, NoAnswerComesBackAsAScan) {
  const uint16_t udp = FindFreeUdpPort();
  const std::string port = std::to_string(udp);
  StartService(
      "protocol = terminal\nterminal_prefixes = no\n"
      "terminal_answer = {upper}\\x0A\n"
      "udp_listen = 127.0.0.1:" +
      port + "\nudp_answer_port = " + port + "\n");
  if (HasFatalFailure()) return;
  const Endpoint service = Loopback("127.0.0.1", udp);
  std::string error;
  // From another port of the service's own address: its answer would go
  // to the service.
  Socket neighbour = BoundUdp(Loopback("127.0.0.1", 0));
  ASSERT_TRUE(SendTo(neighbour.handle(), "LOOP1\n", 6, service, &error));
  ASSERT_TRUE(AwaitLogLine("is this service's own UDP port", kWaitMs)) << Log();
  // From the service's port on another of the machine's addresses.
  Socket twin = BoundUdp(Loopback("127.0.0.2", udp));
  ASSERT_TRUE(SendTo(twin.handle(), "LOOP2\n", 6, service, &error));
  ASSERT_TRUE(
      AwaitLogLine("datagram refused: it comes from this service's own UDP "
                   "port " +
                       port,
                   kWaitMs))
      << Log();
  // The loop would have looked the answer up by now; a scan after it
  // shows the service went on.
  Socket later = BoundUdp(Loopback("127.0.0.3", 0));
  ASSERT_TRUE(SendTo(later.handle(), kStocked, 13, service, &error));
  ASSERT_TRUE(AwaitLogLine(std::string("EAN: ") + kStocked, kWaitMs));
  Stop();
  // LOOP1 and the scan, each once.
  EXPECT_EQ(1, LogLinesWith("EAN: LOOP1")) << Log();
  EXPECT_EQ(0, LogLinesWith("EAN: LOOP2"));
  EXPECT_EQ(2, LogLinesWith("EAN: ")) << Log();
}

// Connections that never send a message hold no place for long, on any
// clock: one address gets max_connections_per_address places at once, and
// a connection with no complete message for idle_timeout_s (300 s) is
// closed, however it drips; a terminal the service connected to is kept.
TEST_F(CheckerNetworkAbuseTest, IdleConnectionsGiveWayToANewChecker) {
  Socket terminal_listener;
  std::string error;
  ASSERT_EQ(OpenStatus::kOpen,
            ListenTcp(Loopback("127.0.0.9", 0), &terminal_listener, &error));
  Endpoint terminal_at;
  ASSERT_TRUE(LocalEndpoint(terminal_listener.handle(), &terminal_at));
  StartService("terminals = " + FormatEndpoint(terminal_at) + "\n",
               kTestLibs + "/test_spr_lan_clock.so");
  if (HasFatalFailure()) return;
  ASSERT_EQ(WaitStatus::kReady,
            WaitReadable(terminal_listener.handle(), nullptr, kWaitMs));
  Socket terminal;
  Endpoint service_at;
  ASSERT_EQ(AcceptStatus::kAccepted,
            Accept(terminal_listener.handle(), &terminal, &service_at, &error));

  // 64 connections from one address that send nothing: 8 are kept, the
  // rest closed at once, and a checker elsewhere is answered.
  std::vector<std::unique_ptr<Checker>> holders(64);
  for (auto& holder : holders) {
    holder = std::make_unique<Checker>();
    ASSERT_TRUE(holder->Connect(port_, "127.0.0.10"));
  }
  int closed = 0;
  for (auto& holder : holders) closed += holder->WaitClosed(200) ? 1 : 0;
  ASSERT_EQ(56, closed);
  holders.resize(8);
  holders.push_back(Answered("127.0.0.2"));

  // Every place taken: 55 more from 7 addresses, each answered once (so it
  // is known to hold its place), then silent, but for every other one that
  // sends a digit every 4 s. A new checker is refused until 300 s passed
  // without a message; then every place is free again.
  for (int i = 0; i < 55; ++i) {
    const std::string source = "127.0.0." + std::to_string(20 + i % 7);
    holders.push_back(Answered(source.c_str()));
  }
  const auto drip = [&] {
    for (size_t i = 9; i < holders.size(); i += 2)
      ASSERT_TRUE(holders[i]->Send("7"));
  };
  for (int second = 0; second < 296; second += 4) {
    drip();
    AdvanceClock(4000);
  }
  Checker refused;
  ASSERT_TRUE(refused.Connect(port_, "127.0.0.3"));
  EXPECT_TRUE(refused.WaitClosed());
  AdvanceClock(8000);  // 304 s
  drip();
  closed = 0;
  for (auto& holder : holders) closed += holder->WaitClosed() ? 1 : 0;
  EXPECT_EQ(64, closed);
  Answered("127.0.0.3");

  // The terminal's connection is still there, and answers.
  ASSERT_TRUE(SendAll(terminal.handle(), "TERMINAL\r", 9, kWaitMs));
  char answer[64];
  EXPECT_LT(0,
            ReceiveWithin(terminal.handle(), answer, sizeof answer, kWaitMs));
  Stop();
  EXPECT_EQ(0, LogLinesWith("terminal connection lost")) << Log();
  EXPECT_LE(1, LogLinesWith("connection closed: no complete message within "
                            "300 s (idle_timeout_s)"));
  EXPECT_LE(1, LogLinesWith("connection refused: already 8 connections from "
                            "this address (max_connections_per_address)"));
}

// A checker sends 10 000 scans at one moment: the limit's 50 are looked
// up, over TCP and over UDP, and the log gets a line for those dropped
// and their count, not a line each.
TEST_F(CheckerNetworkAbuseTest, AFloodOfScansGetsTheLimitsLookups) {
  const uint16_t udp = FindFreeUdpPort();
  Socket answers = BoundUdp(Loopback("127.0.0.4", 0));
  Endpoint answers_at;
  ASSERT_TRUE(LocalEndpoint(answers.handle(), &answers_at));
  StartService("udp_listen = 127.0.0.1:" + std::to_string(udp) +
                   "\nudp_answer_port = " + std::to_string(answers_at.port) +
                   "\n",
               kTestLibs + "/test_spr_lan_clock.so");
  if (HasFatalFailure()) return;
  constexpr int kScans = 10000;
  std::string scans;
  char scan[16];
  for (int i = 0; i < kScans; ++i) {
    std::snprintf(scan, sizeof scan, "T%05d\r", i);
    scans += scan;
  }
  Checker flood;
  ASSERT_TRUE(flood.Connect(port_, "127.0.0.3"));
  ASSERT_TRUE(flood.Send(scans));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(40u, flood.ReadLine().size()) << i;
  EXPECT_EQ("<timeout>", flood.ReadLine(500));
  Socket sender = BoundUdp(Loopback("127.0.0.4", 0));
  const Endpoint service = Loopback("127.0.0.1", udp);
  std::string error;
  for (int i = 0; i < kScans; ++i) {
    std::snprintf(scan, sizeof scan, "U%05d", i);
    if (!SendTo(sender.handle(), scan, 6, service, &error))
      WaitReadable(kNoSocket, nullptr, 1);  // the system's buffer is full
  }
  // Another sender's scan is looked up after the flood's datagrams (sent
  // again while the system's buffer has no room for it).
  Socket other = BoundUdp(Loopback("127.0.0.6", 0));
  bool marked = false;
  for (int i = 0; i < 50 && !marked; ++i) {
    ASSERT_TRUE(SendTo(other.handle(), "MARK", 4, service, &error));
    marked = AwaitLogLine("EAN: MARK", 200);
  }
  ASSERT_TRUE(marked);
  const int udp_answers = DatagramsUntilQuiet(answers, 500);
  Stop();
  EXPECT_EQ(50, LogLinesWith("IP = 127.0.0.3, EAN: T"));
  EXPECT_GE(50, LogLinesWith("IP = 127.0.0.4, EAN: U"));
  EXPECT_LE(1, LogLinesWith("IP = 127.0.0.4, EAN: U"));
  EXPECT_GE(50, udp_answers);
  // A line for the first drop (the clock stands still); the rest counted
  // at the stop, when the service's log is closed already.
  EXPECT_EQ(1, LogLinesWith("query dropped: more than 50 a second "
                            "(max_queries_per_second)"))
      << Log();
  EXPECT_NE(std::string::npos,
            Output().find("more queries dropped (max_queries_per_second)"))
      << Output();
  // The lookups, a connection and its end, and at most that line.
  EXPECT_GE(53, LogLinesWith("IP = 127.0.0.3, "));
}

// The service may open as many files as its hard limit allows; a
// max_connections more files than that would need is refused at the start,
// and one it can hold is held, with the store's work going on.
TEST_F(CheckerNetworkAbuseTest, MaxConnectionsNeedsTheFilesForThem) {
  if (!RoomForFiles(1300)) GTEST_SKIP() << "the test cannot open 1 300 files";
  const std::string ini =
      "max_connections = 1024\nmax_connections_per_address = 1024\n";
  Install(kBin + "/spr_lan.so", kTestLibs + "/sprawdzarka_quick_settle");
  WriteWholeFile(dir_.File("spr_lan.ini"), ini);
  StartProcess({"/usr/bin/prlimit", "--nofile=1024:1024"});
  if (HasFatalFailure()) return;
  EXPECT_NE(0, AwaitExit());
  EXPECT_EQ(1, LogLinesWith("max_connections = 1024 needs 1088 open files, "
                            "and the process may open only 1024 "
                            "(RLIMIT_NOFILE, its hard limit)"))
      << Log();
  notify_.reset();

  // systemd's soft limit, and room above it.
  StartService(ini, kBin + "/spr_lan.so",
               {"/usr/bin/prlimit", "--nofile=1024:4096"});
  if (HasFatalFailure()) return;
  const std::string limits =
      ReadWholeFile("/proc/" + std::to_string(service_->pid()) + "/limits");
  EXPECT_NE(std::string::npos,
            limits.find("Max open files            4096                 4096"))
      << limits;
  std::vector<std::unique_ptr<Checker>> idle(1100);
  for (auto& checker : idle) {
    checker = std::make_unique<Checker>();
    ASSERT_TRUE(checker->StartConnecting(port_, "127.0.0.11"));
  }
  // The last 76 are refused at once instead of hanging in the backlog.
  EXPECT_EQ(76, AwaitClosed(idle, 76, 30000));
  // A price file waiting is applied at the service's next look, within a
  // minute.
  WriteWholeFile(dir_.File("till.ok"),
                 TillLine("01", "5900000000123", "NEW ARTICLE", 250));
  EXPECT_TRUE(AwaitLogLine("Inserted = 1", 90000)) << Log();
  // A place that comes free is taken by the next checker.
  idle.front().reset();
  std::unique_ptr<Checker> next;
  for (int i = 0; i < 100 && !next; ++i) {
    next = std::make_unique<Checker>();
    if (!next->Connect(port_, "127.0.0.12") || !next->Send("5900000000123\r") ||
        next->ReadLine().substr(0, 11) != "NEW ARTICLE")
      next.reset();
  }
  EXPECT_TRUE(next);
  idle.clear();
  Stop();
}

// A checker at work on its connection while 1 000 others arrive at once,
// each from an address of its own, and all but the places left are
// refused: every one of its scans is answered on that one connection.
TEST_F(CheckerNetworkAbuseTest, ABurstOfConnectionsLeavesACheckerAtWorkAlone) {
  if (!RoomForFiles(1200)) GTEST_SKIP() << "the test cannot open 1 200 files";
  StartService("");
  if (HasFatalFailure()) return;
  Checker worker;
  ASSERT_TRUE(worker.Connect(port_, "127.0.0.2"));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::string failure;  // the worker thread's until it is joined
  std::thread scanning([&] {
    while (!stop) {
      if (!worker.Send(std::string(kStocked) + "\r")) {
        failure = "send failed";
        return;
      }
      const std::string answer = worker.ReadLine();
      if (answer.substr(0, 15) != "SCANNED ARTICLE") {
        failure = "answer " + answer + " after " + std::to_string(answered);
        return;
      }
      ++answered;
      Clock::System().SleepMs(25);  // 40 a second, within the limit
    }
  });
  while (answered < 3 && failure.empty()) Clock::System().SleepMs(5);
  std::vector<std::unique_ptr<Checker>> burst(1000);
  for (size_t i = 0; i < burst.size(); ++i) {
    burst[i] = std::make_unique<Checker>();
    const std::string from = "127." + std::to_string(1 + i / 250) + "." +
                             std::to_string(i % 250) + ".1";
    ASSERT_TRUE(burst[i]->StartConnecting(port_, from.c_str())) << from;
  }
  // 63 places were left.
  EXPECT_EQ(937, AwaitClosed(burst, 937, 30000));
  const int after_burst = answered;
  while (answered < after_burst + 3 && failure.empty())
    Clock::System().SleepMs(5);
  stop = true;
  scanning.join();
  EXPECT_EQ("", failure);
  burst.clear();
  Stop();
  EXPECT_LE(1, LogLinesWith("connection refused: already 64 connections "
                            "(max_connections)"));
}

}  // namespace
}  // namespace spr
