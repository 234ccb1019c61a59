// The checker network library under abuse from one connection while a
// well-behaved checker on another keeps scanning: its answers stay right,
// memory stays bounded and the log does not flood.
#include <filesystem>
#include <random>
#include <set>

#include "spr_lan/lan_test_helpers.h"
#include "spr_lan/library_log.h"
#include "spr_lan/text.h"

namespace spr_lan::testing {
namespace {

// The good checker's address, so that its queries stand apart.
constexpr char kGoodCheckerIp[] = "127.0.0.2";

// A checker scanning on its own thread, a code every 25 ms (40 a second,
// within max_queries_per_second), checking every answer.
class GoodChecker {
 public:
  explicit GoodChecker(uint16_t port) {
    connected_ = client_.Connect(port, "127.0.0.1", kGoodCheckerIp);
    thread_ = std::thread([this] { Scan(); });
  }
  ~GoodChecker() { Finish(); }

  bool connected() const { return connected_; }

  // Waits until `count` more answers came, all of them right.
  bool WaitForAnswers(int count) {
    std::unique_lock<std::mutex> lock(mu_);
    const int wanted = answered_ + count;
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      return answered_ >= wanted || !failure_.empty();
    }) && failure_.empty();
  }

  // Stops scanning; the first wrong answer, or "" when all were right.
  std::string Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mu_);
    return failure_;
  }

 private:
  void Scan() {
    for (int n = 1; !stop_; ++n) {
      const std::string code = std::string("G").append(std::to_string(n));
      const std::string answer =
          client_.Send(code + "\r\n") ? client_.ReadLine() : "<send failed>";
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (answer != "ANS:" + code) {
          failure_ = code + " got " + answer;
          cv_.notify_all();
          return;
        }
        ++answered_;
      }
      cv_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));  // pace
    }
  }

  TestClient client_;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int answered_ = 0;     // guarded by mu_
  std::string failure_;  // guarded by mu_
};

class LanAbuseTest : public LanTest {
 protected:
  // Starts the library with `ini` and the good checker; notes the time,
  // the log and the memory before the abuse.
  void StartWithGoodChecker(const std::string& ini) {
    ASSERT_EQ(kStartListening, Start(ini));
    good_ = std::make_unique<GoodChecker>(port_);
    ASSERT_TRUE(good_->connected());
    ASSERT_TRUE(good_->WaitForAnswers(3));
    started_ = std::chrono::steady_clock::now();
    resident_kb_before_ = ResidentKb();
  }

  // The good checker was answered during and after the abuse.
  void ExpectGoodCheckerServedThroughout() {
    EXPECT_TRUE(good_->WaitForAnswers(3));
    EXPECT_EQ("", good_->Finish());
  }

  // At most this many log lines of one rate-limited kind since the abuse
  // began: one line and one summary per second, and a little slack.
  size_t RateLimitedBound() const { return 2 * SecondsStarted(); }

  // Seconds since the abuse began, counting each second begun.
  size_t SecondsStarted() const {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    return static_cast<size_t>(
               std::chrono::duration_cast<std::chrono::seconds>(elapsed)
                   .count()) +
           1;
  }

  // Growth of the process's resident memory, less what a sanitizer keeps
  // on its own: AddressSanitizer holds freed memory back in quarantine and
  // ThreadSanitizer keeps shadow memory beside every byte used, so their
  // builds are allowed that much more.
  int64_t ResidentGrowthKb() const {
    return ResidentKb() - resident_kb_before_ - kSanitizerSlackKb;
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr int64_t kSanitizerSlackKb = 64 * 1024;
#else
  static constexpr int64_t kSanitizerSlackKb = 0;
#endif

  // Queries from other checkers than the good one.
  static std::vector<Call> OtherQueries() {
    std::vector<Call> other;
    for (const Call& call : Recorder::Get().Queries())
      if (call.ip != kGoodCheckerIp) other.push_back(call);
    return other;
  }

  void FloodWithoutReading(TestClient* flooder);

  // Long answers for everybody but the good checker.
  static std::string LongAnswers(const std::string& code) {
    return code[0] == 'G' ? "ANS:" + code : std::string(250, 'A');
  }

  std::unique_ptr<GoodChecker> good_;
  std::chrono::steady_clock::time_point started_;
  int64_t resident_kb_before_ = 0;
};

// Adds up the refusals of one kind the log tells of: one per line of its
// own, plus the counts of "(N more like it ...)" tails and "N more ..."
// summary lines.
int64_t CountedInLog(const std::string& line_text,
                     const std::string& summary_text) {
  static const std::string kTail = " more like it";
  int64_t counted = 0;
  for (const Call& call : Recorder::Get().Logs()) {
    const std::string& text = call.text;
    if (text.find(line_text) != std::string::npos) {
      ++counted;
      const size_t tail = text.find(kTail);
      const size_t open = text.rfind('(', tail);
      if (tail != std::string::npos && open != std::string::npos)
        counted += std::atoll(text.c_str() + open + 1);
    } else if (text.find(summary_text) != std::string::npos) {
      counted += std::atoll(text.c_str());
    }
  }
  return counted;
}

TEST_F(LanAbuseTest, MoreConnectionsThanTheLimit) {
  StartWithGoodChecker("max_connections=4\n");
  std::vector<std::unique_ptr<TestClient>> holders;
  for (int i = 0; i < 3; ++i) holders.push_back(Served());
  constexpr int kRefused = 200;
  for (int i = 0; i < kRefused; ++i) {
    TestClient extra;
    ASSERT_TRUE(extra.Connect(port_));
    ASSERT_TRUE(extra.WaitClosed()) << i;
  }
  ExpectGoodCheckerServedThroughout();
  for (auto& holder : holders) {
    ASSERT_TRUE(holder->Send("STILL\r"));
    EXPECT_EQ("ANS:STILL", holder->ReadLine());
  }
  EXPECT_LE(Recorder::Get().LogsWith("connection refused").size(),
            RateLimitedBound());

  // After the stop every refusal is accounted for in the log.
  ZatrzymanieObslugiSprawdzarek();
  EXPECT_EQ(kRefused,
            CountedInLog("connection refused: already 4 connections",
                         "more connections refused (too many connections)"));
}

TEST_F(LanAbuseTest, TenMegabytesWithoutALineBreak) {
  StartWithGoodChecker("");
  TestClient flood;
  ASSERT_TRUE(flood.Connect(port_));
  const std::string chunk(64 * 1024, 'A');
  for (int i = 0; i < 160; ++i) {
    ASSERT_TRUE(flood.Send(chunk)) << i;
    if (i == 80) {
      ASSERT_TRUE(good_->WaitForAnswers(3));  // half way
    }
  }
  ASSERT_TRUE(flood.Send("\r\nOK\r\n"));
  EXPECT_EQ("ANS:OK", flood.ReadLine());
  ExpectGoodCheckerServedThroughout();

  EXPECT_EQ(1u, Recorder::Get().LogsWith("longer than 64 bytes").size());
  ASSERT_EQ(1u, OtherQueries().size());
  EXPECT_EQ("OK", OtherQueries()[0].text);
  // Far less than the 10 MB sent: the library keeps one code at most.
  EXPECT_LT(ResidentGrowthKb(), 4 * 1024);
}

TEST_F(LanAbuseTest, BinaryGarbage) {
  StartWithGoodChecker("");
  TestClient garbage;
  ASSERT_TRUE(garbage.Connect(port_));
  std::mt19937 random(20261212);
  std::string bytes(1 << 20, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  for (size_t at = 0; at < bytes.size(); at += 4096)
    ASSERT_TRUE(garbage.Send(bytes.substr(at, 4096)));
  ASSERT_TRUE(garbage.Send("\r\nOK\r\n"));
  // Short printable runs between line ends are codes; the rest is dropped.
  std::string answer;
  for (size_t read = 0; answer != "ANS:OK" && read <= OtherQueries().size();
       ++read)
    answer = garbage.ReadLine();
  EXPECT_EQ("ANS:OK", answer);
  ExpectGoodCheckerServedThroughout();

  for (const Call& query : OtherQueries()) {
    EXPECT_GE(64u, query.text.size());
    for (const char c : query.text)
      EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << EscapedAscii(query.text);
  }
  const size_t dropped = Recorder::Get().LogsWith("line dropped").size() +
                         Recorder::Get().LogsWith("lines dropped").size();
  EXPECT_LE(1u, dropped);
  EXPECT_LE(dropped, 2 * RateLimitedBound());  // two kinds of drop
}

TEST_F(LanAbuseTest, SlowSenderThatNeverEndsItsLine) {
  StartWithGoodChecker("line_timeout_ms=300\n");
  TestClient slow;
  ASSERT_TRUE(slow.Connect(port_));
  // A byte now and then, much more often than the line timeout: the line
  // as a whole must still be dropped once it is older than that, long
  // before it is too long.
  int sent = 0;
  bool dropped = false;
  while (!dropped && sent < 60) {
    ASSERT_TRUE(slow.Send("7"));
    ++sent;
    dropped = Recorder::Get().WaitForLog("unfinished line dropped", nullptr,
                                         /*wait_ms=*/30);
  }
  EXPECT_TRUE(dropped) << sent << " bytes sent";
  EXPECT_TRUE(Recorder::Get().LogsWith("longer than").empty());
  ExpectGoodCheckerServedThroughout();

  // The connection still works: what follows the drop is a line of its own.
  ASSERT_TRUE(slow.Send("\rOK\r"));
  std::string answer = slow.ReadLine();
  if (answer != "ANS:OK") answer = slow.ReadLine();  // 7s after the drop
  EXPECT_EQ("ANS:OK", answer);
}

TEST_F(LanAbuseTest, CheckerLeavesBeforeItsAnswer) {
  StartWithGoodChecker("max_connections=2\n");
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> gone;  // codes whose checker left; guarded by mu
  Recorder::Get().SetAnswer([&](const std::string& code) {
    if (code[0] == 'B') {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return gone.count(code) > 0; });
    }
    return "ANS:" + code;
  });
  // With max_connections=2 and the good checker, each checker takes the
  // last place; the next one gets it only when the library let it go.
  std::unique_ptr<TestClient> leaving = Served();
  for (int i = 0; i < 10; ++i) {
    const std::string code = "BYE" + std::to_string(i);
    ASSERT_TRUE(leaving->Send(code + "\r" + code + "x\r"));
    ASSERT_TRUE(Recorder::Get().WaitForQuery(code));
    if (i % 2 == 0)
      leaving.reset();  // an orderly end
    else
      leaving->Abort();  // a reset
    {
      std::lock_guard<std::mutex> lock(mu);
      gone.insert(code);
      gone.insert(code + "x");
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] {
      auto next = std::make_unique<TestClient>();
      if (!next->Connect(port_) || !next->Send("NEXT\r") ||
          next->ReadLine() != "ANS:NEXT")
        return false;
      leaving = std::move(next);
      return true;
    })) << i;
  }
  ExpectGoodCheckerServedThroughout();
}

// A checker that sends code after code and reads none of its answers: its
// answers fill the connection, the library stops reading from it, and the
// other checkers are answered as usual.
void LanAbuseTest::FloodWithoutReading(TestClient* flooder) {
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::string codes;
    while (codes.size() < 64 * 1024) codes += "1234567890\r";
    while (!stop && flooder->Send(codes)) {
    }
  });
  // The flooder's answers fill its connection: the library takes no more
  // of its codes while the good checker's answers keep coming.
  EXPECT_TRUE(WaitUntil([&] {
    const size_t before = OtherQueries().size();
    return good_->WaitForAnswers(3) && before >= 1000 &&
           OtherQueries().size() == before;
  }));
  ExpectGoodCheckerServedThroughout();
  EXPECT_LT(ResidentGrowthKb(), 8 * 1024);
  stop = true;
  ZatrzymanieObslugiSprawdzarek();  // ends the flooder's blocked send
  sender.join();
}

// Without max_queries_per_second, so that the answers fill the connection.
TEST_F(LanAbuseTest, CheckerThatNeverReadsItsAnswers) {
  StartWithGoodChecker("max_queries_per_second=0\n");
  Recorder::Get().SetAnswer(LongAnswers);
  TestClient flooder;
  flooder.receive_buffer_bytes = 4096;
  ASSERT_TRUE(flooder.Connect(port_));
  FloodWithoutReading(&flooder);
}

// The same from a terminal the library connected to.
TEST_F(LanAbuseTest, TerminalThatNeverReadsItsAnswers) {
  spr::Socket listener;
  std::string error;
  spr::Endpoint at{spr::IpAddress::LoopbackV4(), 0};
  ASSERT_EQ(spr::OpenStatus::kOpen, spr::ListenTcp(at, &listener, &error));
  ASSERT_TRUE(spr::LocalEndpoint(listener.handle(), &at));
  StartWithGoodChecker("terminals=" + spr::FormatEndpoint(at) +
                       "\nmax_queries_per_second=0\n");
  Recorder::Get().SetAnswer(LongAnswers);
  ASSERT_EQ(spr::WaitStatus::kReady,
            spr::WaitReadable(listener.handle(), nullptr, kWaitMs));
  spr::Socket accepted;
  ASSERT_EQ(spr::AcceptStatus::kAccepted,
            spr::Accept(listener.handle(), &accepted, &at, &error));
  TestClient flooder;
  flooder.Adopt(std::move(accepted));
  FloodWithoutReading(&flooder);
}

// Datagrams as fast as they can be sent, good and bad, with answers nobody
// takes: the good checker is served throughout, memory stays bounded and
// the log does not flood.
TEST_F(LanAbuseTest, FloodOfDatagrams) {
  spr::Socket sender, deaf;
  std::string error;
  const spr::Endpoint loopback{spr::IpAddress::LoopbackV4(), 0};
  ASSERT_EQ(spr::OpenStatus::kOpen,
            spr::BindUdp(loopback, {}, &sender, &error));
  ASSERT_EQ(spr::OpenStatus::kOpen, spr::BindUdp(loopback, {}, &deaf, &error));
  spr::Endpoint deaf_at;
  ASSERT_TRUE(spr::LocalEndpoint(deaf.handle(), &deaf_at));
  StartWithGoodChecker("udp_listen=127.0.0.1:0\nudp_answer_port=" +
                       std::to_string(deaf_at.port) + "\n");
  const spr::Endpoint library{spr::IpAddress::LoopbackV4(),
                              BoundUdpPortForTesting()};
  const std::string kinds[] = {
      "5901234123457\r\n", std::string(300, '7'), "", "12\x01",
      "\xFF\xFE",          std::string(4000, 'F')};
  constexpr int kDatagrams = 20000;
  for (int i = 0; i < kDatagrams; ++i) {
    const std::string& datagram = kinds[i % 6];
    if (!spr::SendTo(sender.handle(), datagram.data(), datagram.size(), library,
                     &error))
      spr::WaitReadable(spr::kNoSocket, nullptr, 1);  // full: a breath
  }
  ExpectGoodCheckerServedThroughout();
  EXPECT_LT(ResidentGrowthKb(), 8 * 1024);
  EXPECT_LE(OtherQueries().size(), static_cast<size_t>(kDatagrams / 6));
  for (const char* kind : {"line dropped: longer", "line dropped: byte"})
    EXPECT_LE(Recorder::Get().LogsWith(kind).size(), RateLimitedBound())
        << kind;
}

TEST_F(LanAbuseTest, ThousandsOfConnectDisconnectCycles) {
  StartWithGoodChecker("max_connections=4\n");
  const auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto files_before = open_files();
  constexpr int kCycles = 2000;
  for (int i = 0; i < kCycles; ++i) {
    TestClient client;
    ASSERT_TRUE(client.Connect(port_)) << i;
    switch (i % 4) {
      case 0:
        break;  // connects and leaves
      case 1:
        client.Send("12");  // leaves in the middle of a code
        break;
      case 2:
        client.Send("12\r");  // leaves before its answer
        break;
      case 3:
        client.Abort();
        break;
    }
  }
  ExpectGoodCheckerServedThroughout();
  // Every place comes free again (the good checker keeps one), and every
  // socket is closed.
  std::vector<std::unique_ptr<TestClient>> full;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitUntil([&] {
      auto client = std::make_unique<TestClient>();
      if (!client->Connect(port_) || !client->Send("FULL\r") ||
          client->ReadLine() != "ANS:FULL")
        return false;
      full.push_back(std::move(client));
      return true;
    })) << i;
  }
  full.clear();
  EXPECT_TRUE(WaitUntil([&] { return open_files() <= files_before; }))
      << open_files() << " open files, " << files_before << " before";
  EXPECT_LT(ResidentGrowthKb(), 8 * 1024);
  // Connections come and go faster than anybody reads the log: beyond a
  // few lines per second it sums them up.
  const size_t per_second = 2 * (kConnectionLinesPerSecond + 1) + 3 * 2;
  EXPECT_LE(Recorder::Get().Logs().size(), per_second * SecondsStarted());
}

}  // namespace
}  // namespace spr_lan::testing
