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
#include <random>
#include <thread>

#include "articles/article_store.h"
#include "articles/price_import.h"
#include "platform/files.h"
#include "service/messages.h"
#include "service/service_process_fixture.h"
#include "testing/till_record.h"

namespace spr {
namespace {

constexpr char kOldStamp[] = "2011-01-19 14:22:04";
constexpr LocalTime kNewFileTime{2012, 2, 3, 4, 5, 6};
constexpr char kNewStamp[] = "2012-02-03 04:05:06";
constexpr int kStockSize = 1000;

std::string Ean(int64_t base, int i) { return std::to_string(base + i); }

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
    ArticleStore store(dir_.File("pomo.dat"));
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    for (int i = 0; i < kStockSize; ++i) {
      const Article a{Ean(2000000000000, i), "OLD " + std::to_string(i),
                      100 + i};
      ASSERT_EQ(ArticleStore::Change::kInserted, store.Upsert(a));
      before_.push_back(a.ean + "|" + a.nazwa + "|" + std::to_string(a.cena));
    }
    ASSERT_TRUE(store.Commit());
    std::sort(before_.begin(), before_.end());
    before_store_ = ReadWholeFile(dir_.File("pomo.dat"));
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    // The load's checkers all come from 127.0.0.1 and ask as fast as they
    // are answered: the limits against abuse would refuse most of them.
    WriteWholeFile(dir_.File("spr_lan.ini"),
                   "max_connections_per_address = 64\n"
                   "max_queries_per_second = 0\n");
  }

  // A price file that deletes every fourth article, updates the others
  // and adds `added` new ones; after_ is what the store holds after it.
  void DropPriceFile(int added) {
    std::string file;
    after_.clear();
    for (int i = 0; i < kStockSize; ++i) {
      const std::string ean = Ean(2000000000000, i);
      if (i % 4 == 0) {
        file += TillLine("31", ean, "", 0);
      } else {
        file += TillLine("01", ean, "NEW " + std::to_string(i), 5000 + i);
        after_.push_back(ean + "|NEW " + std::to_string(i) + "|" +
                         std::to_string(5000 + i));
      }
    }
    for (int j = 0; j < added; ++j) {
      const std::string ean = Ean(3000000000000, j);
      file += TillLine("01", ean, "ADD " + std::to_string(j), 200 + j);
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

  // Ends the service before the mounts under its folder go.
  void TearDown() override {
    service_.reset();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
      Shell("umount -l '" + *it + "'");
  }

  static bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  // A tmpfs of `kb` kB at `path`; false (the test is skipped) where this
  // test may not mount.
  bool MountTmpfs(const std::string& path, int kb) {
    return Mount("mount -t tmpfs -o size=" + std::to_string(kb) + "k tmpfs '" +
                     path + "'",
                 path);
  }
  // `path` (a file or folder) made read-only where it is. `recursive`:
  // mounts below it keep their own mode.
  bool MakeReadOnly(const std::string& path, bool recursive = false) {
    return Mount(std::string("mount ") + (recursive ? "--rbind" : "--bind") +
                     " '" + path + "' '" + path + "'",
                 path) &&
           Shell("mount -o remount,ro,bind '" + path + "'");
  }
  bool Mount(const std::string& command, const std::string& path) {
    if (!Shell(command)) return false;
    mounts_.push_back(path);
    return true;
  }
  // Fills the file system of `path` to the last byte.
  void Fill(const std::string& path) {
    Shell("dd if=/dev/zero of='" + path + "' bs=4k");
  }

  std::vector<std::string> Rows() { return StoreRows(dir_.File("pomo.dat")); }
  std::string LastDate() { return ReadWholeFile(dir_.File("last_date.txt")); }
  // The first tick comes after READY: waits for it to remember the new
  // price file.
  bool AwaitNewStamp() {
    return AwaitFileText(dir_.File("last_date.txt"), kNewStamp, 120000);
  }

  std::vector<std::string> before_, after_;
  std::string before_store_;
  std::vector<std::string> mounts_;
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
// last, once right after its commit, and at 5 moments of an import that
// creates the store. The moments are fractions of the
// import's own length, measured first, so they spread the same way on a
// fast or a slow machine.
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

  // Moments 0 to 19 are fractions of the import; moment 20 is when its
  // summary is logged: committed, and last_date.txt perhaps not written.
  // A few more kills while the import creates a store that was not there.
  struct Kill {
    bool with_store;
    int moment;
  };
  std::vector<Kill> kills;
  for (int k = 0; k <= 20; ++k) kills.push_back({true, k});
  for (int k : {1, 6, 10, 14, 19}) kills.push_back({false, k});
  int killed_before = 0, killed_after = 0;
  for (const Kill& kill : kills) {
    const int k = kill.moment;
    SCOPED_TRACE("kill at " + std::to_string(k) +
                 (kill.with_store ? "" : " without a store"));
    const std::vector<std::string> before =
        kill.with_store ? before_ : std::vector<std::string>{"(cannot open)"};
    if (kill.with_store) {
      WriteWholeFile(dir_.File("pomo.dat"), before_store_);
    } else {
      RemoveFile(dir_.File("pomo.dat"));
    }
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    std::filesystem::remove_all(dir_.File("LOG"));
    Restart();
    ASSERT_TRUE(AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) << Log();
    if (k < 20) {
      clock.SleepMs(length_ms * (2 * k + 1) / 40);
    } else {
      ASSERT_TRUE(AwaitLogLine("Modified = ", 120000)) << Log();
    }
    service_->Signal(StopSignal::kKill);
    ASSERT_EQ(128 + 9, AwaitExit());

    const std::vector<std::string> rows = Rows();
    ASSERT_TRUE(rows == before || rows == after_)
        << rows.size() << " rows, first: " << (rows.empty() ? "" : rows[0]);
    if (k == 20) {
      EXPECT_EQ(after_, rows);
    }
    (rows == before ? killed_before : killed_after)++;
    if (LastDate() == kNewStamp) {
      EXPECT_EQ(after_, rows);
    } else {
      EXPECT_EQ(kOldStamp, LastDate());
    }

    // The next start applies the price file (again, when it was applied
    // but not remembered) and remembers it.
    Restart();
    ASSERT_TRUE(AwaitNotification("READY=1", 120000)) << seen_;
    ASSERT_TRUE(AwaitNewStamp()) << Log();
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
    // The real library beside the shim, where it reads spr_lan.ini.
    std::filesystem::copy_file(
        kBin + "/spr_lan.so", dir_.File("real_spr_lan.so"),
        std::filesystem::copy_options::overwrite_existing);
    Restart({{"SPR_TEST_REAL_LIBRARY", dir_.File("real_spr_lan.so")},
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
    EXPECT_EQ(importing, Log().find(kImportStoppedMessage) != std::string::npos)
        << Log();
    EXPECT_EQ("stopped with 0 callbacks running\n",
              ReadWholeFile(dir_.File("trace")));
    EXPECT_EQ(before_, Rows());
    EXPECT_EQ(kOldStamp, LastDate());
  }
}

// The start is reported before a waiting price file is looked at, so a
// long import no longer keeps the service starting: READY comes while a
// 30,000-line import (at least 30 s of its 1 ms per line) has not begun or
// runs, checkers get the import text meanwhile, and a stop request ends
// it: the log says so before its end, and nothing of it is applied.
TEST_F(ServiceFaultsTest, ReadyBeforeTheFirstImportWhichAStopEnds) {
  DropPriceFile(29000);
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  EXPECT_EQ(std::string::npos, Log().find("Modified = ")) << Log();
  ASSERT_TRUE(AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) << Log();
  // The flag is raised just after the line: a few tries.
  std::string answer;
  for (int i = 0; i < 1000; ++i) {
    answer = Query(Ean(2000000000000, 7));
    if (!IsPriceAnswer(answer)) break;
    Clock::System().SleepMs(2);
  }
  EXPECT_EQ("   *** IMPORT ***   SPROBUJ POZNIEJ     ", answer);
  ASSERT_TRUE(service_->Signal(StopSignal::kTerminate));
  EXPECT_TRUE(AwaitNotification("STOPPING=1", 30000)) << seen_;
  EXPECT_EQ(0, AwaitExit());
  const std::string log = Log();
  const size_t stopped = log.find(kImportStoppedMessage);
  EXPECT_NE(std::string::npos, stopped) << log;
  EXPECT_LT(stopped, log.find(kMsgEndJob)) << log;
  EXPECT_EQ(std::string::npos, log.find("Modified = ")) << log;
  EXPECT_EQ(before_, Rows());
  EXPECT_EQ(kOldStamp, LastDate());
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// pomo.ini, till.ok or last_date.txt huge, binary, empty or a folder: the
// service starts, answers, stops, and does what the README says.
TEST_F(ServiceFaultsTest, BadFilesHaveTheirDocumentedOutcome) {
  constexpr size_t kHuge = 20 << 20;
  const std::string one_record =
      TillLine("01", "3000000000000", "ONE", 777) + std::string(kHuge, 'x');
  const struct Case {
    const char* file;
    const char* what;
    std::string bytes;  // "" with folder: a folder of that name
    bool folder;
    const char* logged;  // "" when nothing in particular
    bool imported;       // last_date.txt holds the new stamp
  } kCases[] = {
      {"pomo.ini", "huge", std::string(kHuge, 'x'), false, "", false},
      {"pomo.ini", "binary", RandomBytes(65536, 1), false, "", false},
      {"pomo.ini", "empty", "", false, "", false},
      {"pomo.ini", "folder", "", true, "", false},
      // Of a line without its end only the first 498 bytes count.
      {"till.ok", "huge", one_record, false,
       "Modified = 0, Inserted = 1, Deleted = 0", true},
      {"till.ok", "binary", RandomBytes(256 << 10, 2), false,
       "Modified = ", true},
      {"till.ok", "empty", "", false, "Modified = 0, Inserted = 0, Deleted = 0",
       true},
      {"till.ok", "folder", "", true, "", false},
      // Not the stamp: the price file counts as new.
      {"last_date.txt", "huge", std::string(kHuge, '2'), false, "Inserted = 1",
       true},
      {"last_date.txt", "binary", RandomBytes(4096, 3), false, "Inserted = 1",
       true},
      {"last_date.txt", "empty", "", false,
       "IP = -----------, ERROR: empty file last_date.txt", true},
      {"last_date.txt", "folder", "", true,
       "IP = -----------, ERROR: opening last_date.txt", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.what);
    std::filesystem::remove_all(dir_.File("LOG"));
    WriteWholeFile(dir_.File("pomo.dat"), before_store_);
    RemoveFile(dir_.File("pomo.ini"));
    std::filesystem::remove_all(dir_.File("last_date.txt"));
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    std::filesystem::remove_all(dir_.File("till.ok"));
    if (std::string(c.file) != "pomo.ini") {
      WriteWholeFile(dir_.File("till.ok"),
                     TillLine("01", "3000000000000", "ONE", 777));
    }
    std::filesystem::remove_all(dir_.File(c.file));
    if (c.folder) {
      ASSERT_TRUE(CreateDirectory(dir_.File(c.file), nullptr));
    } else {
      WriteWholeFile(dir_.File(c.file), c.bytes);
    }
    if (FileExists(dir_.File("till.ok"))) {
      ASSERT_TRUE(SetFileModifiedTime(dir_.File("till.ok"), kNewFileTime));
    }

    Restart();
    ASSERT_TRUE(AwaitNotification("READY=1", 120000)) << seen_ << Log();
    if (*c.logged) {
      EXPECT_TRUE(AwaitLogLine(c.logged, 120000)) << Log();
    }
    if (c.imported) {
      EXPECT_TRUE(AwaitNewStamp()) << Log();
    }
    EXPECT_TRUE(IsPriceAnswer(QueryAfterImport(Ean(2000000000000, 7))));
    service_->Signal(StopSignal::kTerminate);
    EXPECT_EQ(0, AwaitExit());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(kMsgEndJob)) << log;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    if (std::string(c.file) != "last_date.txt" || !c.folder) {
      EXPECT_EQ(c.imported ? kNewStamp : kOldStamp, LastDate());
    }
    const std::vector<std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_NE("(damaged)", rows[0]);
  }
}

// The log's folder read-only or full: the service answers and imports as
// ever, and tells the journal (its standard error) why the log is silent.
TEST_F(ServiceFaultsTest, GoesOnWithoutALogWhenLogIsReadOnlyOrFull) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    TearDown();
    mounts_.clear();
    std::filesystem::remove_all(dir_.File("LOG"));
    ASSERT_TRUE(CreateDirectory(dir_.File("LOG"), nullptr));
    if (full) {
      if (!MountTmpfs(dir_.File("LOG"), 64)) GTEST_SKIP() << "cannot mount";
      Fill(dir_.File("LOG/filler"));
    } else if (!MakeReadOnly(dir_.File("LOG"))) {
      GTEST_SKIP() << "cannot mount";
    }
    WriteWholeFile(dir_.File("pomo.dat"), before_store_);
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    DropPriceFile(10);
    RemoveFile(run_dir_.File("output.txt"));
    Restart();
    ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_;
    ASSERT_TRUE(AwaitNewStamp());
    EXPECT_TRUE(IsPriceAnswer(QueryAfterImport(Ean(2000000000000, 7))));
    service_->Signal(StopSignal::kTerminate);
    EXPECT_EQ(0, AwaitExit());
    EXPECT_EQ(after_, Rows());
    EXPECT_EQ(kNewStamp, LastDate());
    const std::string said = ReadWholeFile(run_dir_.File("output.txt"));
    EXPECT_NE(std::string::npos,
              said.find(full ? "the log is lost: cannot write LOG/"
                             : "the log is lost: cannot open LOG/"))
        << said;
  }
}

// The service's folder read-only or full, with the log still writable
// elsewhere: it answers from the store it has, the import fails and says
// why, and the store and last_date.txt stay as they were. With room again,
// the next start applies the price file.
TEST_F(ServiceFaultsTest, ReadOnlyOrFullFolderKeepsTheStoreAndSaysWhy) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    TearDown();
    mounts_.clear();
    std::filesystem::remove_all(dir_.File("LOG"));
    if (full) {
      // The whole folder on a small file system of its own.
      if (!MountTmpfs(dir_.path(), 32 << 10)) GTEST_SKIP() << "cannot mount";
      Install(kBin + "/spr_lan.so", kTestLibs + "/sprawdzarka_quick_settle");
    }
    WriteWholeFile(dir_.File("pomo.dat"), before_store_);
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    DropPriceFile(10);
    ASSERT_TRUE(CreateDirectory(dir_.File("LOG"), nullptr));
    ASSERT_TRUE(MountTmpfs(dir_.File("LOG"), 1024));
    if (full) {
      Fill(dir_.File("filler"));
    } else {
      ASSERT_TRUE(MakeReadOnly(dir_.path(), true));
    }
    Restart();
    ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_;
    EXPECT_TRUE(AwaitLogLine("IP = ----------, ERROR: pomo.dat - ", 60000));
    EXPECT_TRUE(IsPriceAnswer(QueryAfterImport(Ean(2000000000000, 7))));
    service_->Signal(StopSignal::kTerminate);
    EXPECT_EQ(0, AwaitExit());
    const std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find("IP = ----------, ERROR: pomo.dat - "))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Modified = ")) << log;
    EXPECT_EQ(before_, Rows());
    EXPECT_EQ(kOldStamp, LastDate());
    if (full) {
      RemoveFile(dir_.File("filler"));
      Restart();
      ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_;
      ASSERT_TRUE(AwaitNewStamp()) << Log();
      service_->Signal(StopSignal::kTerminate);
      EXPECT_EQ(0, AwaitExit());
      EXPECT_EQ(after_, Rows());
      EXPECT_EQ(kNewStamp, LastDate());
    }
  }
}

// last_date.txt cannot be replaced: the import is in the store, the log
// says the stamp was not saved, and last_date.txt keeps the older stamp,
// so the file is applied once more rather than never.
TEST_F(ServiceFaultsTest, UnwritableLastDateIsLoggedAndClaimsNothing) {
  DropPriceFile(10);
  if (!MakeReadOnly(dir_.File("last_date.txt"))) GTEST_SKIP() << "cannot mount";
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_;
  EXPECT_TRUE(
      AwaitLogLine("IP = -----------, ERROR: writing last_date.txt - ", 60000))
      << Log();
  service_->Signal(StopSignal::kTerminate);
  EXPECT_EQ(0, AwaitExit());
  EXPECT_EQ(after_, Rows());
  EXPECT_EQ(kOldStamp, LastDate());
}

}  // namespace
}  // namespace spr
