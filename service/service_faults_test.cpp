// The service as a process under faults: killed at any moment of an import
// or under load, stopped while it imports and while 64 checkers query.
// Whatever happens, pomo.dat holds exactly the articles of before an
// import or exactly those of after it, and last_date.txt never claims an
// import the store does not hold.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "articles/article_store.h"
#include "platform/files.h"
#include "service/messages.h"
#include "service/service_process_fixture.h"

namespace spr {
namespace {

constexpr LocalTime kOldFileTime{2011, 1, 19, 14, 22, 4};
constexpr char kOldStamp[] = "2011-01-19 14:22:04";
constexpr LocalTime kNewFileTime{2012, 2, 3, 4, 5, 6};
constexpr char kNewStamp[] = "2012-02-03 04:05:06";
constexpr int kStockSize = 1000;

std::string Ean(int64_t base, int i) { return std::to_string(base + i); }

// One price-file record: the fields padded to their widths.
std::string Record(const std::string& type, std::string ean, std::string name,
                   int price) {
  ean.resize(13, ' ');
  name.resize(20, ' ');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", price);
  return type + ean + name + digits + "\r\n";
}

// The store's articles as "ean|nazwa|cena", in ean order, read the way
// staff would: with the sqlite3 library. A damaged file gives "(damaged)".
std::vector<std::string> StoreRows(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return {"(cannot open)"};
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW &&
      std::string("ok") ==
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) {
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(
        db, "SELECT ean, CAST(nazwa AS TEXT), cena FROM articles ORDER BY ean",
        -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < 3; ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        row += (c ? "|" : "") + std::string(text ? (const char*)text : "");
      }
      rows.push_back(row);
    }
  } else {
    rows = {"(damaged)"};
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

class ServiceFaultsTest : public ServiceProcessTest {
 protected:
  // The service with a short settle wait, the real checker library, a store
  // of kStockSize articles, and last_date.txt from an older price file.
  void SetUp() override {
    Install(kBin + "/spr_lan.so", kTestLibs + "/sprawdzarka_quick_settle");
    DailyLog no_log(Clock::System(), dir_.path());  // never opened
    ArticleStore store(no_log, dir_.File("pomo.dat"));
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.Create());
    for (int i = 0; i < kStockSize; ++i) {
      const Article a{Ean(2000000000000, i), "OLD " + std::to_string(i),
                      100 + i};
      ASSERT_TRUE(store.Append(a));
      before_.push_back(a.ean + "|" + a.nazwa + "|" + std::to_string(a.cena));
    }
    ASSERT_TRUE(store.Close());
    std::sort(before_.begin(), before_.end());
    before_store_ = ReadWholeFile(dir_.File("pomo.dat"));
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
  }

  // A price file that deletes every fourth article, updates the others
  // and adds `added` new ones; after_ is what the store holds after it.
  void DropPriceFile(int added) {
    std::string file;
    after_.clear();
    for (int i = 0; i < kStockSize; ++i) {
      const std::string ean = Ean(2000000000000, i);
      if (i % 4 == 0) {
        file += Record("31", ean, "", 0);
      } else {
        file += Record("01", ean, "NEW " + std::to_string(i), 5000 + i);
        after_.push_back(ean + "|NEW " + std::to_string(i) + "|" +
                         std::to_string(5000 + i));
      }
    }
    for (int j = 0; j < added; ++j) {
      const std::string ean = Ean(3000000000000, j);
      file += Record("01", ean, "ADD " + std::to_string(j), 200 + j);
      after_.push_back(ean + "|ADD " + std::to_string(j) + "|" +
                       std::to_string(200 + j));
    }
    std::sort(after_.begin(), after_.end());
    WriteWholeFile(dir_.File("till.ok"), file);
    ASSERT_TRUE(SetFileModifiedTime(dir_.File("till.ok"), kNewFileTime));
  }

  void Restart(std::vector<std::pair<std::string, std::string>> env = {}) {
    service_.reset();
    notify_.reset();
    Start(std::move(env));
  }

  // Polls the log until it holds `text`; false after `timeout_ms`.
  bool AwaitLogLine(const std::string& text, int64_t timeout_ms) {
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + timeout_ms;
    while (Log().find(text) == std::string::npos) {
      if (clock.MonotonicMs() > deadline || !service_->running()) return false;
      clock.SleepMs(2);
    }
    return true;
  }

  std::vector<std::string> Rows() { return StoreRows(dir_.File("pomo.dat")); }
  std::string LastDate() { return ReadWholeFile(dir_.File("last_date.txt")); }

  std::vector<std::string> before_, after_;
  std::string before_store_;
};

// Checkers that keep scanning, each on a connection of its own, until
// stopped or until the service goes away.
class Checkers {
 public:
  Checkers(int port, int count, std::function<bool(const std::string&)> good)
      : good_(std::move(good)) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, port, i] { Run(port, i); });
  }
  ~Checkers() { Stop(); }

  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  // Waits until every checker had at least `n` good answers.
  bool AwaitAnswers(int n, int64_t timeout_ms) {
    Clock& clock = Clock::System();
    const int64_t deadline = clock.MonotonicMs() + timeout_ms;
    while (min_answers() < n) {
      if (clock.MonotonicMs() > deadline) return false;
      clock.SleepMs(5);
    }
    return true;
  }
  int bad_answers() const { return bad_; }

 private:
  void Run(int port, int index) {
    std::string err, answer;
    auto client = TcpClient::Connect("127.0.0.1", port, &err);
    int answers = 0;
    for (int n = 0; client && !stop_; ++n) {
      const std::string code =
          Ean(2000000000000, (index * 37 + n) % kStockSize);
      if (!client->Send(code + "\r\n") || !client->ReadLine(&answer, 60000))
        break;  // the service went away
      if (!good_(answer)) ++bad_;
      ++answers;
      std::lock_guard<std::mutex> lock(mu_);
      answers_[index] = answers;
    }
  }
  int min_answers() {
    std::lock_guard<std::mutex> lock(mu_);
    int least = answers_.size() < threads_.size() ? 0 : INT32_MAX;
    for (const auto& [index, n] : answers_) least = std::min(least, n);
    return least;
  }

  const std::function<bool(const std::string&)> good_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<int> bad_{0};
  std::mutex mu_;
  std::map<int, int> answers_;
};

bool IsPriceAnswer(const std::string& answer) {
  return answer.size() == 40 && answer.compare(20, 6, "CENA: ") == 0;
}

// SIGKILL at 20 moments spread over an import, from its first record to its
// last. The moments are fractions of the import's own length, measured
// first, so they spread the same way on a fast or a slow machine.
TEST_F(ServiceFaultsTest, KilledAnywhereInAnImportTheStoreIsBeforeOrAfter) {
  DropPriceFile(600);
  // A whole import, timed from its first log line to its last.
  Restart();
  ASSERT_TRUE(AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) << Log();
  Clock& clock = Clock::System();
  const int64_t began = clock.MonotonicMs();
  ASSERT_TRUE(
      AwaitLogLine("Modified = 750, Inserted = 600, Deleted = 250", 120000))
      << Log();
  const int64_t length_ms = clock.MonotonicMs() - began;
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  service_->Signal(StopSignal::kTerminate);
  ASSERT_EQ(0, AwaitExit());
  ASSERT_EQ(after_, Rows());
  ASSERT_EQ(kNewStamp, LastDate());

  int killed_before = 0, killed_after = 0;
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    WriteWholeFile(dir_.File("pomo.dat"), before_store_);
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    std::filesystem::remove_all(dir_.File("LOG"));
    Restart();
    ASSERT_TRUE(AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) << Log();
    clock.SleepMs(length_ms * (2 * k + 1) / 40);
    service_->Signal(StopSignal::kKill);
    ASSERT_EQ(128 + 9, AwaitExit());

    const std::vector<std::string> rows = Rows();
    ASSERT_TRUE(rows == before_ || rows == after_)
        << rows.size() << " rows, first: " << (rows.empty() ? "" : rows[0]);
    (rows == before_ ? killed_before : killed_after)++;
    if (LastDate() == kNewStamp)
      EXPECT_EQ(after_, rows);
    else
      EXPECT_EQ(kOldStamp, LastDate());

    // The next start applies the price file (again, when it was applied
    // but not remembered) and remembers it.
    Restart();
    ASSERT_TRUE(AwaitNotification("READY=1", 120000)) << seen_;
    service_->Signal(StopSignal::kTerminate);
    ASSERT_EQ(0, AwaitExit());
    EXPECT_EQ(after_, Rows());
    EXPECT_EQ(kNewStamp, LastDate());
  }
  EXPECT_GT(killed_before, 0);
  RecordProperty("import_ms", std::to_string(length_ms));
  RecordProperty("killed_before_commit", std::to_string(killed_before));
  RecordProperty("killed_after_commit", std::to_string(killed_after));
}

TEST_F(ServiceFaultsTest, KilledUnderLookupLoadTheStoreIsIntact) {
  Start();
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  {
    Checkers checkers(port_, 16, IsPriceAnswer);
    ASSERT_TRUE(checkers.AwaitAnswers(20, 60000));
    service_->Signal(StopSignal::kKill);
    ASSERT_EQ(128 + 9, AwaitExit());
    checkers.Stop();
    EXPECT_EQ(0, checkers.bad_answers());
  }
  EXPECT_EQ(before_, Rows());
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  EXPECT_TRUE(IsPriceAnswer(Query(Ean(2000000000000, 7)))) << Log();
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
}

// SIGTERM while 64 checkers query: during a price-file import long enough
// to outlast systemd's stop timeout, and with no import. The service ends
// by itself in time, logs its end, no callback runs after the checker
// library's stop entry point returned, and the store is as it was.
TEST_F(ServiceFaultsTest, StopsInTimeDuringAnImportAndUnderLoad) {
  constexpr int64_t kSystemdStopTimeoutMs = 90000;
  for (const bool importing : {true, false}) {
    SCOPED_TRACE(importing ? "importing" : "idle");
    std::filesystem::remove_all(dir_.File("LOG"));
    RemoveFile(dir_.File("trace"));
    std::filesystem::copy_file(
        kTestLibs + "/test_spr_lan_shim.so", dir_.File("spr_lan.so"),
        std::filesystem::copy_options::overwrite_existing);
    // More than 100 000 records at 1 ms each: minutes of import.
    if (importing)
      DropPriceFile(100000);
    else
      RemoveFile(dir_.File("till.ok"));
    Restart({{"SPR_TEST_REAL_LIBRARY", kBin + "/spr_lan.so"},
             {"SPR_TEST_TRACE", dir_.File("trace")}});
    if (importing) {
      ASSERT_TRUE(AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) << Log();
    } else {
      ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
    }
    // Once the stop has ended the import, the store answers again.
    Checkers checkers(port_, 64, [&](const std::string& answer) {
      return (importing &&
              answer == "   *** IMPORT ***   SPROBUJ POZNIEJ     ") ||
             IsPriceAnswer(answer);
    });
    ASSERT_TRUE(checkers.AwaitAnswers(3, 60000));
    ASSERT_TRUE(service_->Signal(StopSignal::kTerminate));
    EXPECT_EQ(0, AwaitExit(kSystemdStopTimeoutMs));
    checkers.Stop();
    EXPECT_EQ(0, checkers.bad_answers());
    EXPECT_NE(std::string::npos, Log().find(kMsgEndJob));
    EXPECT_EQ("stopped with 0 callbacks running\n",
              ReadWholeFile(dir_.File("trace")));
    EXPECT_EQ(before_, Rows());
    EXPECT_EQ(kOldStamp, LastDate());
  }
}

}  // namespace
}  // namespace spr
