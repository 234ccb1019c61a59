// The service as a process with its price list and its store as stores
// have them: a till that writes till.ok anew while it is applied, a store
// damaged under the import, a pomo.dat the service cannot read or that is
// no file at all, a re-read without a descriptor left, a row id far beyond
// the number of rows, and a power cut right after the import's summary.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "articles/article_store.h"
#include "platform/files.h"
#include "service/messages.h"
#include "service/service_process_fixture.h"
#include "testing/till_record.h"

namespace spr {
namespace {

constexpr char kOldStamp[] = "2011-01-19 14:22:04";
constexpr LocalTime kNewFileTime{2012, 2, 3, 4, 5, 6};
constexpr char kNewStamp[] = "2012-02-03 04:05:06";
constexpr char kTryLater[] = "   *** IMPORT ***   SPROBUJ POZNIEJ     ";
constexpr int kStockSize = 1000;
constexpr int64_t kFirstEan = 2000000000000;

std::string Ean(int i) { return std::to_string(kFirstEan + i); }

// Runs the one statement `sql` on the database file `path`; the first
// column of its first row, or SQLite's error.
std::string Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      answer = sqlite3_errmsg(db);
    } else {
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        if (answer.empty() && sqlite3_column_text(stmt, 0) != nullptr)
          answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (rc != SQLITE_DONE) answer = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return answer;
}

// The store's articles as "ean|nazwa|cena", in ean order.
std::vector<std::string> StoreRows(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(db,
                         "SELECT ean || '|' || CAST(nazwa AS TEXT) || '|' || "
                         "cena FROM articles ORDER BY ean",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rows.push_back(
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos;
       pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

bool IsPriceAnswer(const std::string& answer, int price) {
  char shown[32];
  std::snprintf(shown, sizeof shown, "%d,%02d z\x88", price / 100, price % 100);
  return answer.size() == 40 && answer.compare(20, 6, "CENA: ") == 0 &&
         answer.find(shown) != std::string::npos;
}

class ServiceStoreTest : public ServiceProcessTest {
 protected:
  // The service with a short settle wait, the real checker library, a store
  // of kStockSize articles at 1,00 + i grosze, and last_date.txt from an
  // older price file.
  void SetUp() override {
    Install(kBin + "/spr_lan.so", kTestLibs + "/sprawdzarka_quick_settle");
    MakeStore(Store(), 100);
    before_ = StoreRows(Store());
    before_store_ = ReadWholeFile(Store());
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
  }

  void TearDown() override { service_.reset(); }

  static void MakeStore(const std::string& path, int base_price) {
    ArticleStore store(path);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    for (int i = 0; i < kStockSize; ++i)
      ASSERT_EQ(
          ArticleStore::Change::kInserted,
          store.Upsert({Ean(i), "OLD " + std::to_string(i), base_price + i}));
    ASSERT_TRUE(store.Commit());
  }

  // A price file naming every article `name` + its number at `price`.
  static std::string PriceFile(const std::string& name, int price,
                               int records = kStockSize) {
    std::string file;
    for (int i = 0; i < records; ++i)
      file += TillLine("01", Ean(i), name + " " + std::to_string(i), price);
    return file;
  }
  static std::vector<std::string> Rows(const std::string& name, int price,
                                       int records = kStockSize) {
    std::vector<std::string> rows;
    for (int i = 0; i < records; ++i)
      rows.push_back(Ean(i) + "|" + name + " " + std::to_string(i) + "|" +
                     std::to_string(price));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  void DropPriceFile(const std::string& bytes, LocalTime when = kNewFileTime) {
    WriteWholeFile(dir_.File("till.ok"), bytes);
    ASSERT_TRUE(SetFileModifiedTime(dir_.File("till.ok"), when));
  }

  // Starts the service behind `wrapper` (a program that runs the rest of
  // its arguments), with `env`.
  void StartWith(const std::vector<std::string>& wrapper,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
    service_.reset();
    notify_.reset();
    seen_.clear();
    std::string err;
    notify_ = NotifySocket::Create(run_dir_.File("notify"), &err);
    ASSERT_TRUE(notify_) << err;
    env.push_back({"NOTIFY_SOCKET", notify_->path()});
    env.push_back({"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(port_)});
    std::vector<std::string> argv = wrapper;
    argv.push_back(dir_.File("sprawdzarka"));
    service_ =
        ChildProcess::Start(argv, env, {}, run_dir_.File("output.txt"), &err);
    ASSERT_TRUE(service_) << err;
  }
  void Restart(std::vector<std::pair<std::string, std::string>> env = {}) {
    StartWith({}, std::move(env));
  }
  void StopService() {
    ASSERT_TRUE(service_->Signal(StopSignal::kTerminate));
    EXPECT_EQ(0, AwaitExit(30000));
  }

  std::string Store() { return dir_.File("pomo.dat"); }
  std::string LastDate() { return ReadWholeFile(dir_.File("last_date.txt")); }
  std::string Said() { return ReadWholeFile(run_dir_.File("output.txt")); }

  std::vector<std::string> before_;
  std::string before_store_;
};

// The till writes till.ok anew in place (truncated, then written, as cp and
// copy /y do) a quarter of the way into its import: the version the import
// read is applied whole, none of the next one, no name cut between them;
// the next version is applied at the next look.
TEST_F(ServiceStoreTest, PriceFileWrittenAnewDuringTheImportLeavesOneVersion) {
  constexpr int kRecords = 2000;  // 1 ms each: about two seconds of import
  const std::string a = PriceFile("NNNA", 1700, kRecords);
  const std::string b = PriceFile("NNNB", 2900, kRecords);
  DropPriceFile(a);
  Restart();
  ASSERT_TRUE(AwaitLogLine("Fill.ok - OK SizeOfFile", 60000)) << Log();
  Clock::System().SleepMs(kRecords / 4);
  {
    std::ofstream till(dir_.File("till.ok"),
                       std::ios::binary | std::ios::trunc);
    till.write(b.data(), static_cast<std::streamsize>(b.size() / 2));
    till.flush();
    till.write(b.data() + b.size() / 2,
               static_cast<std::streamsize>(b.size() - b.size() / 2));
  }
  constexpr LocalTime kNextTime{2012, 2, 3, 4, 6, 0};
  ASSERT_TRUE(SetFileModifiedTime(dir_.File("till.ok"), kNextTime));
  QueryAfterImport(Ean(0));  // the import has ended, applied or not
  StopService();
  const std::vector<std::string> rows = StoreRows(Store());
  if (Log().find("Modified = ") != std::string::npos) {
    // Applied: version A whole, and remembered as A.
    EXPECT_EQ(Rows("NNNA", 1700, kRecords), rows);
    EXPECT_EQ(kNewStamp, LastDate());
  } else {
    // The rewrite came before the file was read: nothing applied.
    EXPECT_EQ(before_, rows);
    EXPECT_EQ(kOldStamp, LastDate());
  }
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 120000)) << seen_ << Log();
  ASSERT_TRUE(AwaitFileText(dir_.File("last_date.txt"), "2012-02-03 04:06:00",
                            120000))
      << Log();
  QueryAfterImport(Ean(0));
  StopService();
  EXPECT_EQ(Rows("NNNB", 2900, kRecords), StoreRows(Store()));
  EXPECT_EQ("2012-02-03 04:06:00", LastDate());
}

// Bits flipped in the pages of the articles table, in a way SQLite could
// still write to: the import is not applied nor remembered, the reason is
// logged, and lookups ask to try later. With yesterday's copy back, the
// same price list is applied.
TEST_F(ServiceStoreTest, DamagedStoreIsNotImportedIntoUntilItIsSound) {
  // The first page that, flipped, makes a whole read of the table fail.
  const int page_size = std::stoi(Sql(Store(), "PRAGMA page_size"));
  const int pages = std::stoi(Sql(Store(), "PRAGMA page_count"));
  std::string damaged;
  for (int page = 2; page <= pages && damaged.empty(); ++page) {
    std::string bytes = before_store_;
    // The page's header and cell pointers.
    for (int i = 1; i < 40; ++i)
      bytes[static_cast<size_t>((page - 1) * page_size + i)] ^= 0x5A;
    WriteWholeFile(Store(), bytes);
    if (Sql(Store(), "SELECT count(*), sum(length(nazwa)) FROM articles") ==
        "database disk image is malformed")
      damaged = bytes;
  }
  ASSERT_FALSE(damaged.empty());
  WriteWholeFile(Store(), damaged);
  DropPriceFile(PriceFile("NEW", 5000));

  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_ << Log();
  // The price file is looked at right after the start.
  ASSERT_TRUE(AwaitLogLine("ERROR: pomo.dat - damaged", 60000)) << Log();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(kTryLater, Query(Ean(i)));
  StopService();
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("IP = ----------, ERROR: pomo.dat - damaged, nothing is "
                     "imported until it is sound again: "))
      << log;
  EXPECT_EQ(std::string::npos, log.find("Modified = ")) << log;
  EXPECT_EQ(std::string::npos, log.find("*****")) << log;  // no "not found"
  EXPECT_EQ(kOldStamp, LastDate());
  EXPECT_EQ(damaged, ReadWholeFile(Store()));

  WriteWholeFile(Store(), before_store_);  // yesterday's copy
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_ << Log();
  ASSERT_TRUE(AwaitFileText(dir_.File("last_date.txt"), kNewStamp, 60000))
      << Log();
  EXPECT_TRUE(IsPriceAnswer(QueryAfterImport(Ean(7)), 5000)) << Query(Ean(7));
  StopService();
  EXPECT_EQ(Rows("NEW", 5000), StoreRows(Store()));
  EXPECT_EQ(kNewStamp, LastDate());
}

// pomo.dat is there, but the service cannot read it: every lookup asks to
// try later, never "not found"; why is said once in the log and once on
// standard error (the journal), not at every lookup. A FIFO holds neither
// the start nor a lookup nor the stop.
TEST_F(ServiceStoreTest, UnreadableStoreAsksToTryLaterAndSaysWhyOnce) {
  const std::string other_table = dir_.File("other.dat");
  ASSERT_EQ("", Sql(other_table, "CREATE TABLE towary (kod TEXT)"));
  const struct Case {
    const char* what;
    const char* reason;
    std::vector<std::string> wrapper;
  } kCases[] = {
      {"not a database", "file is not a database", {}},
      {"another table", "no table articles (ean, nazwa, cena)", {}},
      {"a FIFO", "not a regular file", {}},
      // Root without the right to override file modes, as a unit without
      // User= runs it.
      {"no rights",
       "cannot open: Permission denied",
       {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    std::filesystem::remove_all(dir_.File("LOG"));
    std::filesystem::remove_all(Store());
    RemoveFile(run_dir_.File("output.txt"));
    if (what == "not a database") {
      WriteWholeFile(Store(), "this is no database\n");
    } else if (what == "another table") {
      std::filesystem::copy_file(other_table, Store());
    } else if (what == "a FIFO") {
      ASSERT_EQ(0, mkfifo(Store().c_str(), 0644));
    } else {
      WriteWholeFile(Store(), before_store_);
      ASSERT_EQ(0, chmod(Store().c_str(), 0));
    }
    StartWith(c.wrapper);
    ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_ << Said();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(kTryLater, Query(Ean(i % 10)));
    StopService();
    const std::string log = Log();
    EXPECT_EQ(1, Occurrences(log, "IP = ----------, ERROR: pomo.dat - "))
        << log;
    EXPECT_EQ(1, Occurrences(log, std::string("ERROR: pomo.dat - ") + c.reason))
        << log;
    EXPECT_EQ(std::string::npos, log.find("*****")) << log;
    EXPECT_EQ(1, Occurrences(Said(), std::string("sprawdzarka: pomo.dat - ") +
                                         c.reason))
        << Said();
  }
}

// The descriptors in the service numbered from the lowest free one on.
int LowestFreeDescriptor(int pid) {
  std::vector<int> used;
  for (const auto& entry : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd"))
    used.push_back(std::stoi(entry.path().filename().string()));
  std::sort(used.begin(), used.end());
  int free = 0;
  for (int fd : used)
    if (fd == free) ++free;
  return free;
}

// Another program commits to pomo.dat while the service has no descriptor
// left: lookups go on answering from the table read before (never "not
// found"), the failure is logged once, and once descriptors are back the
// file is read again without anybody touching it.
TEST_F(ServiceStoreTest, FailedRereadKeepsTheLastTableAndIsTriedAgain) {
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  std::string err, answer;
  auto checker = TcpClient::Connect("127.0.0.1", port_, &err);
  ASSERT_TRUE(checker) << err;
  auto ask = [&](int i) {
    EXPECT_TRUE(checker->Send(Ean(i) + "\r\n"));
    EXPECT_TRUE(checker->ReadLine(&answer, 10000));
    return answer;
  };
  EXPECT_TRUE(IsPriceAnswer(ask(7), 107)) << answer;
  MakeStore(dir_.File("new.dat"), 300);

  struct rlimit saved = {};
  ASSERT_EQ(0, prlimit(service_->pid(), RLIMIT_NOFILE, nullptr, &saved));
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor(service_->pid()));
  ASSERT_EQ(0, prlimit(service_->pid(), RLIMIT_NOFILE, &low, nullptr))
      << LastOsError();
  ASSERT_TRUE(RenameFile(dir_.File("new.dat"), Store(), nullptr));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(IsPriceAnswer(ask(7), 107)) << answer;
  ASSERT_EQ(0, prlimit(service_->pid(), RLIMIT_NOFILE, &saved, nullptr));

  // Read again within the backoff (a few seconds at most).
  Clock& clock = Clock::System();
  const int64_t deadline = clock.MonotonicMs() + 30000;
  while (!IsPriceAnswer(ask(7), 307) && clock.MonotonicMs() < deadline)
    clock.SleepMs(100);
  EXPECT_TRUE(IsPriceAnswer(answer, 307)) << answer;
  checker.reset();
  StopService();
  const std::string log = Log();
  EXPECT_EQ(1, Occurrences(log,
                           "ERROR: pomo.dat - cannot open: Too many open "
                           "files"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("*****")) << log;
}

long RssKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// One article at row id 2^40: the table in memory is sized by the rows
// there are, not by their ids.
TEST_F(ServiceStoreTest, ARowIdFarBeyondTheRowsCostsNoMemory) {
  RemoveFile(Store());
  ASSERT_EQ("", Sql(Store(),
                    "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena "
                    "INTEGER)"));
  ASSERT_EQ("", Sql(Store(),
                    "INSERT INTO articles (rowid, ean, nazwa, cena) "
                    "VALUES (1099511627776, '5901234123457', 'MLEKO', 1299)"));
  Restart();
  ASSERT_TRUE(AwaitNotification("READY=1", 30000)) << seen_;
  const std::string answer = Query("5901234123457");
  EXPECT_TRUE(IsPriceAnswer(answer, 1299)) << answer << Log();
  const long rss_kb = RssKb(service_->pid());
  StopService();
  EXPECT_GT(rss_kb, 0);
  EXPECT_LT(rss_kb, 64 * 1024) << "kB";
  RecordProperty("rss_kb", std::to_string(rss_kb));
}

// The calls that put a file on disk, traced in the service's own order.
std::vector<std::string> TraceLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream trace(path);
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  return lines;
}

// Where `line` first comes in `lines` at or after `from`; lines.size()
// when it does not.
size_t Find(const std::vector<std::string>& lines, const std::string& line,
            size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

// A power cut right after the summary line finds the import and
// last_date.txt on disk: the system calls, traced, show the store's commit
// (its journal deleted, then the folder flushed) or the new store's rename
// with its folder flushed, then last_date.txt flushed, renamed into place
// and its folder flushed, all before the line is written.
TEST_F(ServiceStoreTest, ImportAndStampAreOnDiskBeforeTheSummaryLine) {
  const std::string dir = std::filesystem::canonical(dir_.path()).string();
  for (const bool new_store : {false, true}) {
    SCOPED_TRACE(new_store ? "new store" : "existing store");
    const std::string trace = run_dir_.File(new_store ? "new" : "existing");
    WriteWholeFile(dir_.File("last_date.txt"), kOldStamp);
    if (new_store) RemoveFile(Store());
    DropPriceFile(PriceFile("NEW", 5000, 10));
    // Under AddressSanitizer the traced library comes before the
    // sanitizer's runtime, which the runtime must be told to allow.
    const char* asan = std::getenv("ASAN_OPTIONS");
    Restart({{"LD_PRELOAD", kTestLibs + "/test_sync_trace.so"},
             {"SPR_TEST_SYNC_TRACE", trace},
             {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                  ":verify_asan_link_order=0"}});
    ASSERT_TRUE(AwaitNotification("READY=1", 60000)) << seen_;
    ASSERT_TRUE(AwaitFileText(dir_.File("last_date.txt"), kNewStamp, 60000));
    QueryAfterImport(Ean(0));  // the flag drops after the summary line
    StopService();
    const std::vector<std::string> lines = TraceLines(trace);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // The summary line, as the log writes it.
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size() && at == lines.size(); ++i)
      if (lines[i].rfind("log ", 0) == 0) at = i;
    ASSERT_LT(at, lines.size()) << all;
    const std::string folder = "sync " + dir;
    size_t committed;
    if (new_store) {
      committed = Find(lines, "rename pomo.dat.new pomo.dat");
    } else {
      committed = Find(lines, "unlink " + dir + "/pomo.dat-journal");
    }
    ASSERT_LT(committed, at) << all;
    const size_t stamp_synced =
        Find(lines, "sync " + dir + "/last_date.txt.new", committed);
    const size_t stamp_renamed =
        Find(lines, "rename last_date.txt.new last_date.txt", stamp_synced);
    // The store's commit makes itself durable, before the stamp is
    // written.
    EXPECT_LT(Find(lines, folder, committed), stamp_synced) << all;
    EXPECT_LT(stamp_renamed, at) << all;
    EXPECT_LT(Find(lines, folder, stamp_renamed), at) << all;
  }
}

}  // namespace
}  // namespace spr
