// Checkers querying on threads of their own while the import watcher
// applies price files: every answer is the import text or an article as
// one whole price file left it, never a lookup inside a running import;
// and no lookup ever waits for the store behind an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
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
  for (int i = 0; i < kArticles; ++i) {
    std::string name = Name(round, i);
    name.resize(20, ' ');
    char price[16];
    std::snprintf(price, sizeof price, "%08d", Price(round, i));
    file += "01" + Ean(i) + name + price + "\n";
  }
  return file;
}

std::string Answer(const PriceCheckContext& ctx, const std::string& code) {
  char answer[kMaxAnswerBytes], text2[kMaxText2Bytes];
  int32_t n1, n2;
  AnswerPriceQuery(ctx, "10.0.0.9", code.c_str(), answer, &n1, &n2, text2);
  return answer;
}

TEST(PriceCheckConcurrencyTest, QueriesDuringImportsSeeWholeFilesOnly) {
  TempDir dir;
  FakeClock clock;
  DailyLog log(clock, dir.path());
  log.OpenLogFile();
  ArticleStore store(log, dir.File(kStoreFile));
  Settings settings;
  std::atomic<bool> importing{false};
  PriceCheckContext ctx{store, settings, log, importing};
  ImportWatcher watcher(
      clock, log, settings, importing,
      [&] { return ImportPrices(store, settings, log, clock, dir.path()); },
      dir.path());

  // Every answer a checker may see: any round's article, or the import text.
  std::set<std::string> allowed = {kImportRunningAnswer};
  for (int round = 0; round < kRounds; ++round)
    for (int i = 0; i < kArticles; ++i)
      allowed.insert(FoundAnswer(Name(round, i),
                                 PriceDigits(std::to_string(Price(round, i)))));

  auto apply = [&](int round) {
    WriteWholeFile(dir.File(kPriceFile), PriceFile(round));
    SetFileModifiedTime(dir.File(kPriceFile), {2011, 1, 19, 14, 22, 2 * round});
    watcher.CheckImport();
  };
  apply(0);

  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0}, answers{0};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 4; ++t) {
    checkers.emplace_back([&, t] {
      for (int n = t; !done; n += 7) {
        if (!allowed.count(Answer(ctx, Ean(n % kArticles)))) ++unexpected;
        ++answers;
      }
    });
  }
  for (int round = 1; round < kRounds; ++round) {
    apply(round);
    // Between imports the store answers with the last file's article.
    EXPECT_EQ(FoundAnswer(Name(round, 5),
                          PriceDigits(std::to_string(Price(round, 5)))),
              Answer(ctx, Ean(5)));
  }
  done = true;
  for (std::thread& t : checkers) t.join();
  EXPECT_EQ(0, unexpected.load());
  EXPECT_GT(answers.load(), 0);
  EXPECT_FALSE(importing);
}

// A lookup that read the import flag just before the import raised it is
// on its way to the store when the import starts. The import waits for it
// without taking the store, so the lookup answers from the store as it
// was; a lookup that comes after the flag answers the import text without
// going near the store. All of it on one thread, in the import's waits.
TEST(PriceCheckConcurrencyTest, TheImportWaitsForALookupAlreadyInFlight) {
  TempDir dir;
  FakeClock clock;
  DailyLog log(clock, dir.path());
  log.OpenLogFile();
  ArticleStore store(log, dir.File(kStoreFile));
  Settings settings;
  std::atomic<bool> importing{false};
  PriceCheckContext ctx{store, settings, log, importing};
  ImportWatcher watcher(
      clock, log, settings, importing,
      [&] { return ImportPrices(store, settings, log, clock, dir.path()); },
      dir.path());
  auto apply = [&](int round) {
    WriteWholeFile(dir.File(kPriceFile), PriceFile(round));
    SetFileModifiedTime(dir.File(kPriceFile), {2011, 1, 19, 14, 22, 2 * round});
    watcher.CheckImport();
  };
  auto answer_of_round = [](int round) {
    return FoundAnswer(Name(round, 5),
                       PriceDigits(std::to_string(Price(round, 5))));
  };
  apply(0);

  std::optional<LookupInFlight> early;
  early.emplace(store);
  ASSERT_FALSE(importing);  // what the early lookup read
  std::string early_answer, late_answer, late_log;
  bool store_held_by_import = false;
  clock.OnSleep([&](int64_t ms) {
    if (ms != 1 || !early) return;  // the import's first 1 ms wait only
    EXPECT_TRUE(importing);
    store_held_by_import = !store.lock().native().try_lock();
    if (!store_held_by_import) store.lock().native().unlock();
    const std::string log_before = ReadTextFile(log.PathFor(clock.Now()));
    late_answer = Answer(ctx, Ean(5));
    late_log = ReadTextFile(log.PathFor(clock.Now())).substr(log_before.size());
    std::string name, price;
    if (!store_held_by_import &&
        FindArticle(ctx, Ean(5).c_str(), &name, &price, "10.0.0.9", &*early))
      early_answer = FoundAnswer(name, price);
    early.reset();
  });
  apply(1);

  EXPECT_FALSE(store_held_by_import)
      << "the import took the store while a lookup was in flight";
  EXPECT_EQ(answer_of_round(0), early_answer);
  EXPECT_EQ(kImportRunningAnswer, late_answer);
  EXPECT_EQ("", late_log);
  EXPECT_EQ(answer_of_round(1), Answer(ctx, Ean(5)));
  // One wait for the lookup, then one per record.
  const std::vector<int64_t> sleeps = clock.Sleeps();
  EXPECT_EQ(2 * kArticles + 1, std::count(sleeps.begin(), sleeps.end(), 1));
}

}  // namespace
}  // namespace spr
