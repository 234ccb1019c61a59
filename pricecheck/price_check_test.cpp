/*
 * Tests price queries end to end: a SQLite pomo.dat written through ArticleStore, a LiveArticles
 * reading it on a fake clock, and AnswerPriceQuery checked for its answer, its other outputs and
 * the log lines it writes. The fixture builds the store with MakeStore. Query runs one query and
 * checks the second NUL and the numbers that every query sets. NewLogLines returns only the lines
 * logged since its last call. The cases cover found and unknown codes, a running import, a
 * missing, unreadable or replaced store, a failed re-read, a store file left untouched and
 * concurrent queries.
 */
#include "pricecheck/price_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

// Counts overlapping matches, since each search resumes one character after the last hit; the
// tests count log lines by their "\n".
int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos;
       pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

// The tail that a not-found log line carries after the code.
const std::string kStars = "  *********************************";
const std::string kZl = " z\x88";  // " zł" in CP852

class PriceCheckTest : public ::testing::Test {
 protected:
  // With these prefixes, "2901234012345" resolves to key "2901234000000" with 12,34 taken from the
  // barcode, and "2812345678901" to key "2812345000000" with the store's price, as the cases below
  // expect.
  PriceCheckTest() {
    settings_.PricePrefix1 = "29";
    settings_.ItemPrefix1 = "28";
    settings_.PricePrefix2 = settings_.ItemPrefix2 = "0";
    log_.OpenLogFile();
  }

  void MakeStore(const std::vector<Article>& records) {
    // The store's lock is held for the whole write. Every record must be a new insert, so a
    // duplicate key fails the test.
    MutexLock lock(&store_.lock());
    ASSERT_TRUE(store_.OpenOrCreate());
    for (const Article& a : records)
      ASSERT_EQ(ArticleStore::Change::kInserted, store_.Upsert(a));
    ASSERT_TRUE(store_.Commit());
  }

  // The answer up to its first NUL; checks the second NUL and the other
  // results the library gets.
  std::string Query(const std::string& code) { return Query(code, ctx_); }
  std::string Query(const std::string& code, const PriceCheckContext& ctx) {
    char answer[kMaxAnswerBytes];
    // The buffers and numbers are filled with other values first, so the checks below see what
    // AnswerPriceQuery itself wrote.
    char text2[kMaxText2Bytes] = "x";
    int32_t number1 = -1, number2 = -1;
    std::memset(answer, 'x', sizeof(answer));
    EXPECT_EQ(0, AnswerPriceQuery(&ctx, "192.168.1.23", code.c_str(), answer,
                                  &number1, &number2, text2));
    const std::string text(answer);
    // The byte after the first NUL must be the second NUL.
    EXPECT_EQ('\0', answer[text.size() + 1]) << code;
    EXPECT_EQ(0, number1);
    EXPECT_EQ(3, number2);
    EXPECT_EQ('\0', text2[0]);
    return text;
  }

  // Lines logged since the last call, without their date and time.
  std::string NewLogLines() {
    const std::string all = ReadTextFile(log_.PathFor(clock_.Now()));
    // log_seen_ holds the bytes already returned, so each call yields only new lines.
    std::string fresh = all.substr(log_seen_);
    log_seen_ = all.size();
    std::string lines;
    for (size_t pos = 0; pos < fresh.size();) {
      const size_t end = fresh.find('\n', pos);
      const std::string line = fresh.substr(pos, end - pos);
      EXPECT_EQ(0u, line.find("2011-01-19, 14:")) << line;
      // ", IP = " sits at 20 after the date and time, so dropping 22 characters leaves each line
      // starting at "IP = ".
      EXPECT_EQ(20u, line.find(", IP = ")) << line;
      lines += line.substr(22) + "\n";
      pos = end + 1;
    }
    return lines;
  }

  TempDir dir_;
  FakeClock clock_;
  DailyLog log_{clock_, dir_.path()};
  ArticleStore store_{dir_.File("pomo.dat")};
  LiveArticles articles_{dir_.File("pomo.dat"), clock_};
  Settings settings_;
  PriceCheckContext ctx_{articles_, settings_, log_};
  size_t log_seen_ = 0;
};

TEST_F(PriceCheckTest, AnswersAndLogLines) {
  // Exactly 20 characters, so no space separates the name from "CENA:" in the answer.
  const std::string name20 = "KAWA ZIARNISTA 1KG X";  // exactly 20
  MakeStore({{"5901234123457", "MLEKO", 1299},
             {"2812345000000",
              "SA\x9D"
              "ATKA",
              1250},  // SAŁATKA
             {"2901234000000", "SER", 999},
             {"0000012345678", "LEFT", 1200},
             {"1234567800000", "RIGHT", 1},
             {"5900000000017", name20, 5},
             {"ABC0000000001", "CASE", 50},
             // A NUL byte from the till, inside a name and leading one.
             {"5900000000024", std::string("MA\0SLO", 6), 499},
             {"5900000000031", std::string("\0SOK", 4), 250}});
  static const std::string kNotFound = "BRAK TOWARU O KODZIE";
  // The log shows the price without trailing zeros in the hundredths ("12,5", "12"), while the
  // answer always shows two decimals. "abc0000000001" finds "ABC0000000001" and is logged as
  // scanned. The two cases with an empty log are codes that FindArticle rejects before any search.
  const struct {
    std::string code;
    std::string answer;
    std::string log;  // "" when nothing is logged
  } kCases[] = {
      {"5901234123457",
       "MLEKO" + std::string(15, ' ') + "CENA:       12,99" + kZl,
       "EAN: 5901234123457, TOWAR: MLEKO, CENA: 12,99"},
      {"2812345678901",
       "SA\x9D"
       "ATKA" +
           std::string(13, ' ') + "CENA:       12,50" + kZl,
       "EAN: 2812345000000, TOWAR: SA\x9D"
       "ATKA, CENA: 12,5"},
      {"2901234012345",
       "SER" + std::string(17, ' ') + "CENA:       12,34" + kZl,
       "EAN: 2901234000000, TOWAR: SER, CENA: 12,34"},
      {"2901234000000",
       "SER" + std::string(17, ' ') + "CENA:        9,99" + kZl,
       "EAN: 2901234000000, TOWAR: SER, CENA: 9,99"},
      // A short code found by its left-padded form never tries the right.
      {"12345678", "LEFT" + std::string(16, ' ') + "CENA:       12,00" + kZl,
       "EAN: 12345678, TOWAR: LEFT, CENA: 12"},
      {"5900000000017", name20 + "CENA:        0,05" + kZl,
       "EAN: 5900000000017, TOWAR: " + name20 + ", CENA: 0,05"},
      {"abc0000000001",
       "CASE" + std::string(16, ' ') + "CENA:        0,50" + kZl,
       "EAN: abc0000000001, TOWAR: CASE, CENA: 0,5"},
      // A NUL byte in a name shows as a space and never ends the answer.
      {"5900000000024",
       "MA SLO" + std::string(14, ' ') + "CENA:        4,99" + kZl,
       "EAN: 5900000000024, TOWAR: MA SLO, CENA: 4,99"},
      {"5900000000031",
       " SOK" + std::string(16, ' ') + "CENA:        2,50" + kZl,
       "EAN: 5900000000031, TOWAR:  SOK, CENA: 2,5"},
      {"5901234123450", kNotFound + "   5901234123450    ",
       "EAN: 5901234123450" + kStars},
      {"1234", kNotFound + std::string(12, ' ') + "1234    ",
       "EAN: 1234" + kStars},  // a short code is logged as scanned
      {"2901299012345", kNotFound + "   2901299012345    ",
       "EAN: 2901299000000" + kStars},  // a whole key is logged as searched
      {"123", kNotFound + std::string(13, ' ') + "123    ", ""},
      {"290123401234", kNotFound + "    290123401234    ", ""},
      {"1234567890123456789012345", kNotFound + "1234567890123456789012345",
       "EAN: 1234567890123456789012345" + kStars},  // longer than 40, kept
  };
  // Discards whatever is already logged, so the first case sees only its own line.
  NewLogLines();
  for (const auto& c : kCases) {
    EXPECT_EQ(c.answer, Query(c.code)) << c.code;
    EXPECT_EQ(c.log.empty() ? "" : "IP = 192.168.1.23, " + c.log + "\n",
              NewLogLines())
        << c.code;
  }
}

TEST_F(PriceCheckTest, ImportRunningAnswersWithoutTouchingTheStore) {
  MakeStore({{"5901234123457", "MLEKO", 1299}});
  NewLogLines();
  // The callback runs while the import is in progress. Holding the store's lock there shows that
  // the queries do not need it.
  articles_.Import([&] {
    MutexLock held(&store_.lock());  // the import holds the store
    EXPECT_EQ("   *** IMPORT ***   SPROBUJ POZNIEJ     ",
              Query("5901234123457"));
    EXPECT_EQ("   *** IMPORT ***   SPROBUJ POZNIEJ     ", Query("1"));
    return true;
  });
  // Neither query wrote a lookup line during the import.
  EXPECT_EQ("", NewLogLines());
}

TEST_F(PriceCheckTest, WithoutAStoreFileNothingIsFoundOrLogged) {
  NewLogLines();
  // With no pomo.dat the code is simply not found, nothing is logged and no file is created.
  EXPECT_EQ("BRAK TOWARU O KODZIE   5901234123457    ", Query("5901234123457"));
  EXPECT_EQ("", NewLogLines());
  EXPECT_FALSE(FileExists(dir_.File("pomo.dat")));
}

// A pomo.dat that is there but cannot be read, with no table read before:
// every lookup asks to try later (never "not found"), and why is told once
// in the log and on standard error, not at every lookup; again when the
// reason changes. The file is left as it is, and read once it is a store.
TEST_F(PriceCheckTest, AStoreThatCannotBeReadAsksToTryLaterAndIsToldOnce) {
  const std::string path = dir_.File("pomo.dat");
  // A valid SQLite file without the articles table, used for the "another table" case and as a
  // second reason later.
  const std::string other_table = dir_.File("other.dat");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(other_table.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE towary (kod TEXT)",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  std::vector<Article> many;
  // Enough records that cutting the file in half cuts into its data.
  for (int i = 0; i < 3000; ++i)
    many.push_back({std::to_string(5900000000000 + i), "ARTYKUL", 100 + i});
  static const struct {
    const char* what;
    // An empty reason matches anywhere, so for a folder only the ERROR prefix is checked.
    const char* reason;  // what the log line says
  } kCases[] = {
    {"not a database", "file is not a database"},
    {"another table", "no table articles"},
    {"damaged", "malformed"},
    {"a folder", ""},
#if !defined(_WIN32)
    {"a FIFO", "not a regular file"},
#endif
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the previous case left there, a folder included.
    std::filesystem::remove_all(path);
    const std::string what = c.what;
    if (what == "not a database") {
      WriteWholeFile(path, "this is no database, just a text file\n");
    } else if (what == "another table") {
      std::filesystem::copy_file(other_table, path);
    } else if (what == "damaged") {
      MakeStore(many);
      std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    } else if (what == "a folder") {
      ASSERT_TRUE(CreateDirectory(path, nullptr));
#if !defined(_WIN32)
    } else {
      ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
#endif
    }
    const bool is_file = FileExists(path);
    const std::string bytes = is_file ? ReadWholeFile(path) : "";
    // A fresh LiveArticles for each case, so no table has been read before.
    LiveArticles articles(path, clock_);
    PriceCheckContext ctx{articles, settings_, log_};
    NewLogLines();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(kImportRunningAnswer, Query("5900000000007", ctx));
    // Forces a retry that fails for the same reason, which must not be told again: exactly one log
    // line and one message on standard error.
    clock_.Advance(kLastRetryMs);  // tried again, and failing again
    EXPECT_EQ(kImportRunningAnswer, Query("5900000000007", ctx));
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string lines = NewLogLines();
    // The error line carries the service's own address field, not a checker's.
    EXPECT_EQ(0u, lines.find("IP = ----------, ERROR: pomo.dat - ")) << lines;
    EXPECT_NE(std::string::npos, lines.find(c.reason)) << lines;
    EXPECT_EQ(1, Occurrences(lines, "\n")) << lines;
    EXPECT_EQ(1, Occurrences(said, "sprawdzarka: pomo.dat - ")) << said;
    if (is_file) {
      // The lookups never rewrote the unreadable file.
      EXPECT_EQ(bytes, ReadWholeFile(path));
    }

    // Another reason is told; a store in its place is read at once.
    std::filesystem::remove_all(path);
    // Each case switches to a file that fails for a different reason, so exactly one new ERROR
    // line is expected.
    if (what == "not a database") {
      std::filesystem::copy_file(other_table, path);
    } else {
      WriteWholeFile(path, "another text\n");
    }
    EXPECT_EQ(kImportRunningAnswer, Query("5900000000007", ctx));
    EXPECT_EQ(1, Occurrences(NewLogLines(), "ERROR: pomo.dat - "));
    RemoveFile(path);
    // A real store in its place is read by the very next query, with no clock advance.
    MakeStore({{"5900000000007", "MLEKO", 1299}});
    EXPECT_EQ("MLEKO               CENA:       12,99" + kZl,
              Query("5900000000007", ctx));
  }
}

#if !defined(_WIN32)
// A re-read that fails for a passing reason (no descriptor left) keeps the
// table read before, and is tried again after a short wait until it
// succeeds.
TEST_F(PriceCheckTest, AFailedRereadKeepsTheLastTableAndIsTriedAgain) {
  MakeStore({{"5900000000007", "MLEKO", 1299}});
  const std::string mleko = "MLEKO               CENA:       12,99" + kZl;
  const std::string kefir = "KEFIR               CENA:        3,50" + kZl;
  EXPECT_EQ(mleko, Query("5900000000007"));
  {
    ArticleStore other(dir_.File("other.dat"));
    MutexLock lock(&other.lock());
    ASSERT_TRUE(other.OpenOrCreate());
    ASSERT_EQ(ArticleStore::Change::kInserted,
              other.Upsert({"5900000000007", "KEFIR", 350}));
    ASSERT_TRUE(other.Commit());
  }
  NewLogLines();
  // Every descriptor from the lowest free one on is out of reach.
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  // dup returns the lowest free descriptor. A soft limit equal to it makes every later open fail.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit low = limit;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  // The rename needs no new descriptor, so it succeeds under the limit.
  const bool renamed =
      RenameFile(dir_.File("other.dat"), dir_.File("pomo.dat"), nullptr);
  const std::string during = Query("5900000000007");
  const std::string again = Query("5900000000007");
  // The limit is restored before the asserts, so a failing one cannot leave the process without
  // descriptors.
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
  ASSERT_TRUE(renamed);
  // Both queries keep answering from the table read before, and only one error is logged for them.
  EXPECT_EQ(mleko, during);
  EXPECT_EQ(mleko, again);
  const std::string lines = NewLogLines();
  EXPECT_EQ(0u, lines.find("IP = ----------, ERROR: pomo.dat - cannot open: "))
      << lines;
  EXPECT_EQ(1, Occurrences(lines, "ERROR")) << lines;

  // Descriptors again, and the file as it was when the read failed: the
  // read waits for its backoff.
  EXPECT_EQ(mleko, Query("5900000000007"));
  clock_.Advance(kFirstRetryMs);
  EXPECT_EQ(kefir, Query("5900000000007"));
  EXPECT_EQ(std::string::npos, NewLogLines().find("ERROR"));
}
#endif

TEST_F(PriceCheckTest, LookupsLeaveTheStoreFileAlone) {
  MakeStore({{"5901234123457", "MLEKO", 1299}});
  const std::string path = dir_.File("pomo.dat");
  // An even second, since a DOS time keeps seconds in steps of two.
  const LocalTime old_stamp{2010, 5, 6, 7, 8, 10};
  ASSERT_TRUE(SetFileModifiedTime(path, old_stamp));
  const std::string bytes = ReadWholeFile(path);
  // Found, not-found, short and price-prefixed codes, so that every lookup path opens the file.
  for (const char* code : {"5901234123457", "5901234123450", "12345678",
                           "290123401234", "2901234012345"})
    Query(code);
  LocalTime stamp;
  ASSERT_TRUE(FileModifiedDosTime(path, &stamp));
  EXPECT_EQ(old_stamp, stamp);
  EXPECT_EQ(bytes, ReadWholeFile(path));
  // No journal was created, so the lookups wrote nothing to the store.
  EXPECT_FALSE(FileExists(path + "-journal"));
}

TEST_F(PriceCheckTest, AStoreFileReplacedBetweenQueriesIsReadAfresh) {
  MakeStore({{"5901234123457", "MLEKO", 1299}});
  const std::string old_answer = Query("5901234123457");
  {
    ArticleStore other(dir_.File("other.dat"));
    MutexLock lock(&other.lock());
    ASSERT_TRUE(other.OpenOrCreate());
    ASSERT_EQ(ArticleStore::Change::kInserted,
              other.Upsert({"5901234123457", "KEFIR", 350}));
    ASSERT_TRUE(other.Commit());
  }
  // pomo.dat is replaced by a rename, and the next query must read the new file without any clock
  // advance.
  ASSERT_TRUE(
      RenameFile(dir_.File("other.dat"), dir_.File("pomo.dat"), nullptr));
  const std::string new_answer = Query("5901234123457");
  EXPECT_NE(std::string::npos, old_answer.find("MLEKO")) << old_answer;
  EXPECT_NE(std::string::npos, new_answer.find("KEFIR")) << new_answer;
}

TEST_F(PriceCheckTest, ConcurrentQueriesGetTheirOwnAnswersAndWholeLines) {
  MakeStore({{"5901234123457", "MLEKO", 1299}, {"5900000000017", "SER", 999}});
  NewLogLines();
  constexpr int kThreads = 8, kQueries = 200;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads ask for MLEKO and even ones for SER, so a mixed-up answer shows up as a wrong
      // prefix.
      const std::string code = t % 2 ? "5901234123457" : "5900000000017";
      const std::string want = t % 2 ? "MLEKO" : "SER";
      char answer[kMaxAnswerBytes], text2[kMaxText2Bytes];
      int32_t n1, n2;
      for (int i = 0; i < kQueries; ++i) {
        AnswerPriceQuery(&ctx_, "10.0.0.1", code.c_str(), answer, &n1, &n2,
                         text2);
        // rfind at position 0 tests only whether the answer starts with the wanted name.
        if (std::string(answer).rfind(want, 0) != 0) ++wrong;
      }
    });
  }
  // Log reopens, as the timer makes them, while the queries run.
  for (int i = 0; i < 50; ++i) log_.OpenLogFile();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
  const std::string lines = NewLogLines();
  // Each query writes exactly one whole line, and half of them are the MLEKO line.
  EXPECT_EQ(kThreads * kQueries, Occurrences(lines, "\n"));
  EXPECT_EQ(kThreads * kQueries / 2,
            Occurrences(lines,
                        "IP = 10.0.0.1, EAN: 5901234123457, TOWAR: "
                        "MLEKO, CENA: 12,99\n"));
}

}  // namespace
}  // namespace spr
