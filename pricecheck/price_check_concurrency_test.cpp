// Checkers querying on threads of their own while the import watcher
// applies price files: every answer is the import text or an article as
// one whole price file left it, never a lookup inside a running import;
// and no lookup ever waits for the store behind an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "articles/import_watcher.h"
#include "articles/price_import.h"
#include "platform/files.h"
#include "pricecheck/price_check.h"
#include "pricecheck/price_text.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"
#include "testing/till_record.h"

namespace spr {
namespace {

constexpr int kArticles = 300;
constexpr int kRounds = 4;

std::string Ean(int i) { return std::to_string(5900000000000 + i); }
std::string Name(int round, int i) {
  return "R" + std::to_string(round) + " " + std::to_string(i);
}
int Price(int round, int i) { return 1000 * (round + 1) + i; }

std::string PriceFile(int round) {
  std::string file;
  for (int i = 0; i < kArticles; ++i)
    file +=
        TillRecord("01", Ean(i), Name(round, i), TillPrice(Price(round, i))) +
        "\n";
  return file;
}

std::string Answer(const PriceCheckContext& ctx, const std::string& code) {
  char answer[kMaxAnswerBytes], text2[kMaxText2Bytes];
  int32_t n1, n2;
  AnswerPriceQuery(&ctx, "10.0.0.9", code.c_str(), answer, &n1, &n2, text2);
  return answer;
}

// A store, its import watcher and the checkers' context, on a fake clock.
class PriceCheckConcurrencyTest : public ::testing::Test {
 protected:
  PriceCheckConcurrencyTest() { log_.OpenLogFile(); }

  // Writes round `round`'s price file with a new time stamp and lets the
  // watcher apply it.
  void Apply(int round) {
    WriteWholeFile(dir_.File(kPriceFile), PriceFile(round));
    SetFileModifiedTime(dir_.File(kPriceFile),
                        {2011, 1, 19, 14, 22, 2 * round});
    watcher_.CheckImport();
  }

  TempDir dir_;
  FakeClock clock_;
  DailyLog log_{clock_, dir_.path()};
  LiveArticles articles_{dir_.File(kStoreFile)};
  Settings settings_;
  PriceCheckContext ctx_{articles_, settings_, log_};
  ImportWatcher watcher_{
      clock_, log_, settings_,
      [this](const FileLook& settled, const std::function<void()>& committed) {
        return articles_.ApplyPriceFile(settings_, log_, clock_, dir_.path(),
                                        nullptr, &settled, committed);
      },
      dir_.path()};
};

TEST_F(PriceCheckConcurrencyTest, QueriesDuringImportsSeeWholeFilesOnly) {
  // Every answer a checker may see: any round's article, or the import text.
  std::set<std::string> allowed = {kImportRunningAnswer};
  for (int round = 0; round < kRounds; ++round)
    for (int i = 0; i < kArticles; ++i)
      allowed.insert(FoundAnswer(Name(round, i),
                                 PriceDigits(std::to_string(Price(round, i)))));

  Apply(0);

  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0}, answers{0};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 4; ++t) {
    checkers.emplace_back([&, t] {
      for (int n = t; !done; n += 7) {
        if (!allowed.count(Answer(ctx_, Ean(n % kArticles)))) ++unexpected;
        ++answers;
      }
    });
  }
  for (int round = 1; round < kRounds; ++round) {
    Apply(round);
    // Between imports the store answers with the last file's article.
    EXPECT_EQ(FoundAnswer(Name(round, 5),
                          PriceDigits(std::to_string(Price(round, 5)))),
              Answer(ctx_, Ean(5)));
  }
  done = true;
  for (std::thread& t : checkers) t.join();
  EXPECT_EQ(0, unexpected.load());
  EXPECT_GT(answers.load(), 0);
  EXPECT_FALSE(articles_.ImportInProgress());
}

// A lookup that read the import flag just before the import raised it is
// on its way when the import starts: it answers from the list as it was,
// without waiting for the import, and the import does not wait for it; a
// lookup that comes after the flag answers the import text and logs
// nothing. The first answer after the import shows the new list. All of
// it on one thread, in the import's first wait.
TEST_F(PriceCheckConcurrencyTest,
       ALookupUnderWayDuringAnImportAnswersTheOldList) {
  auto answer_of_round = [](int round) {
    return FoundAnswer(Name(round, 5),
                       PriceDigits(std::to_string(Price(round, 5))));
  };
  Apply(0);
  ASSERT_EQ(answer_of_round(0), Answer(ctx_, Ean(5)));

  std::string early_answer, late_answer, late_log;
  bool first = true;
  clock_.OnSleep([&](int64_t ms) {
    if (ms != 1 || !first) return;  // the import's first 1 ms wait only
    first = false;
    EXPECT_TRUE(articles_.ImportInProgress());
    const std::string log_before = ReadTextFile(log_.PathFor(clock_.Now()));
    late_answer = Answer(ctx_, Ean(5));
    late_log =
        ReadTextFile(log_.PathFor(clock_.Now())).substr(log_before.size());
    std::string name, price;  // past the flag: straight to the lookup
    if (FindArticle(ctx_, Ean(5).c_str(), &name, &price, "10.0.0.9"))
      early_answer = FoundAnswer(name, price);
  });
  Apply(1);

  EXPECT_EQ(answer_of_round(0), early_answer);
  EXPECT_EQ(kImportRunningAnswer, late_answer);
  EXPECT_EQ("", late_log);
  EXPECT_EQ(answer_of_round(1), Answer(ctx_, Ean(5)));
  // One wait per record, none for lookups.
  const std::vector<int64_t> sleeps = clock_.Sleeps();
  EXPECT_EQ(2 * kArticles, std::count(sleeps.begin(), sleeps.end(), 1));
}

}  // namespace
}  // namespace spr
