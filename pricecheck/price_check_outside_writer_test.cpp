// Another program writes pomo.dat (updates, inserts, deletes, a file
// renamed over it, the file deleted and put back) while checkers query on
// threads of their own: every answer is right for the store as it was
// just before or just after a write, and the first query after each write
// sees it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "pricecheck/price_check.h"
#include "pricecheck/price_text.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

const std::vector<std::string> kCodes = {"5900000000011", "5900000000028",
                                         "5900000000035", "5900000000042"};

// The store's contents after a write: code -> "NAME|cena"; none: no file.
using Contents = std::map<std::string, std::string>;

struct Write {
  const char* what;
  std::string sql;  // run as the other program; empty: `file` instead
  enum { kSql, kRenameOver, kDelete } how = kSql;
};

// The other program: the sqlite3 shell with a busy timeout, as staff use
// it.
void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  sqlite3_busy_timeout(db, 10000);
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

const char kTable[] =
    "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);";

std::string Insert(const std::string& code, const std::string& name, int cena) {
  return "INSERT INTO articles VALUES ('" + code + "', '" + name + "', " +
         std::to_string(cena) + ");";
}

class OutsideWriterTest : public ::testing::Test {
 protected:
  OutsideWriterTest() {
    settings_.PricePrefix1 = settings_.ItemPrefix1 = "0";
    log_.OpenLogFile();
  }

  std::string Answer(const std::string& code) {
    char answer[kMaxAnswerBytes], text2[kMaxText2Bytes];
    int32_t n1, n2;
    AnswerPriceQuery(&ctx_, "10.0.0.7", code.c_str(), answer, &n1, &n2, text2);
    return answer;
  }

  static std::string Expected(const Contents& c, const std::string& code) {
    const auto it = c.find(code);
    if (it == c.end()) return NotFoundAnswer(code);
    const size_t bar = it->second.find('|');
    return FoundAnswer(it->second.substr(0, bar),
                       PriceDigits(it->second.substr(bar + 1)));
  }

  void Apply(const Write& w) {
    if (w.how == Write::kSql) return RunSql(path_, w.sql);
    const std::string other = dir_.File("other.dat");
    if (w.how == Write::kRenameOver) {
      RemoveFile(other);
      RunSql(other, w.sql);
    }
    // Windows replaces no file that a checker's look holds open at that
    // moment (each look opens it for an instant), and a file deleted then
    // keeps its name until the look closes it (under wine, while looks
    // keep coming): the other program tries again, as it must, and on
    // Windows the checkers hold back until none is looking.
    HoldBack hold(&renaming_);
    while (kHoldBackForRenames && looking_ > 0) std::this_thread::yield();
    for (int attempt = 0;; ++attempt) {
      const bool done = w.how == Write::kRenameOver
                            ? RenameFile(other, path_, nullptr)
                            : RemoveFile(path_);
      if (done) return;
      ASSERT_LT(attempt, 100000) << w.what;
      std::this_thread::yield();
    }
  }

  struct HoldBack {
    explicit HoldBack(std::atomic<bool>* flag) : flag_(flag) { *flag_ = true; }
    ~HoldBack() { *flag_ = false; }
    std::atomic<bool>* flag_;
  };
#if defined(_WIN32)
  static constexpr bool kHoldBackForRenames = true;
#else
  static constexpr bool kHoldBackForRenames = false;
#endif

  std::atomic<bool> renaming_{false};
  std::atomic<int> looking_{0};  // checkers in a query
  TempDir dir_;
  const std::string path_ = dir_.File("pomo.dat");
  FakeClock clock_;
  DailyLog log_{clock_, dir_.path()};
  LiveArticles articles_{path_};
  Settings settings_;
  PriceCheckContext ctx_{articles_, settings_, log_};
};

TEST_F(OutsideWriterTest, EveryAnswerIsRightBeforeOrAfterEachWrite) {
  const std::string a = kCodes[0], b = kCodes[1], c = kCodes[2], d = kCodes[3];
  const std::vector<Write> writes = {
      {"update", "UPDATE articles SET cena = 1111 WHERE ean = '" + a + "'"},
      {"insert", Insert(c, "CEE", 300)},
      {"delete", "DELETE FROM articles WHERE ean = '" + b + "'"},
      {"renamed over",
       std::string(kTable) + Insert(a, "NEW A", 901) + Insert(d, "DEE", 904),
       Write::kRenameOver},
      {"deleted", "", Write::kDelete},
      {"put back",
       std::string(kTable) + Insert(b, "BACK B", 702) +
           Insert(c, "BACK C", 703),
       Write::kRenameOver},
      {"case variant first",
       "UPDATE articles SET ean = lower(ean) || '' WHERE 0;" +
           Insert(b, "LATER B", 1)},  // a later duplicate changes nothing
  };
  std::vector<Contents> states = {{{a, "AAA|100"}, {b, "BEE|200"}}};
  states.push_back({{a, "AAA|1111"}, {b, "BEE|200"}});
  states.push_back({{a, "AAA|1111"}, {b, "BEE|200"}, {c, "CEE|300"}});
  states.push_back({{a, "AAA|1111"}, {c, "CEE|300"}});
  states.push_back({{a, "NEW A|901"}, {d, "DEE|904"}});
  states.push_back({});
  states.push_back({{b, "BACK B|702"}, {c, "BACK C|703"}});
  states.push_back(states.back());
  ASSERT_EQ(writes.size() + 1, states.size());

  RunSql(path_, kTable + Insert(a, "AAA", 100) + Insert(b, "BEE", 200));
  // Writes begun and writes done, bracketing what an answer may show.
  std::atomic<int> begun{0}, done{0};
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, answers{0};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 3; ++t) {
    checkers.emplace_back([&, t] {
      for (size_t n = t; !stop; ++n) {
        const std::string& code = kCodes[n % kCodes.size()];
        ++looking_;
        if (kHoldBackForRenames && renaming_) {
          --looking_;
          std::this_thread::yield();
          continue;
        }
        const int first = done.load();
        const std::string answer = Answer(code);
        --looking_;
        const int last = begun.load();
        bool right = false;
        for (int s = first; s <= last && !right; ++s)
          right = answer == Expected(states[s], code);
        if (!right) ++wrong;
        ++answers;
      }
    });
  }
  for (size_t w = 0; w < writes.size(); ++w) {
    // Let the checkers query the state a while (no timing: a count).
    const int until = answers.load() + 200;
    while (answers.load() < until) std::this_thread::yield();
    ++begun;
    Apply(writes[w]);
    ++done;
    for (const std::string& code : kCodes)
      EXPECT_EQ(Expected(states[w + 1], code), Answer(code))
          << writes[w].what << " " << code;
  }
  stop = true;
  for (std::thread& t : checkers) t.join();
  EXPECT_EQ(0, wrong.load());
  const std::string log = ReadTextFile(log_.PathFor(clock_.Now()));
  EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
}

}  // namespace
}  // namespace spr
