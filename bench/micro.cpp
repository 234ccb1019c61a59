#include "bench/micro.h"

#include <benchmark/benchmark.h>

#include <atomic>

#include "articles/price_import.h"
#include "platform/clock.h"
#include "pricecheck/price_check.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr::bench {
namespace {

constexpr int kCodes = 4096;

// The catalogue's prefixes, the other entries unused.
Settings CatalogueSettings() {
  Settings settings;
  settings.TillDir = "0";
  settings.PricePrefix1 = kPricePrefix;
  settings.PricePrefix2 = settings.PricePrefix3 = settings.PricePrefix4 =
      settings.PricePrefix5 = "0";
  settings.ItemPrefix1 = kItemPrefix;
  settings.ItemPrefix2 = settings.ItemPrefix3 = "0";
  settings.ShortItemCode = "0";
  return settings;
}

struct Lookup {
  // The settings are whole before anything refers to them: filled in here,
  // g++ 12 at -O3 warned of them falsely (-Wmaybe-uninitialized).
  Lookup(const std::string& store_path, const std::string& log_dir)
      : log(Clock::System(), log_dir),
        store(log, store_path),
        settings(CatalogueSettings()),
        context{store, settings, log, import_in_progress} {
    log.OpenLogFile();
  }

  void Run(benchmark::State& state, const std::vector<Query>& codes) {
    std::string name, price;
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
      found += FindArticle(context, codes[i++ % codes.size()].code.c_str(),
                           &name, &price, "127.0.0.1");
      benchmark::DoNotOptimize(name);
    }
    state.counters["found"] = benchmark::Counter(
        static_cast<double>(found), benchmark::Counter::kAvgIterations);
  }

  DailyLog log;
  ArticleStore store;
  Settings settings;
  std::atomic<bool> import_in_progress{false};
  PriceCheckContext context;
};

}  // namespace

void RunMicroBenchmarks(const Catalogue& catalogue,
                        const std::string& store_path,
                        const std::string& log_dir) {
  Lookup lookup(store_path, log_dir);
  std::vector<Query> found, missing, mix = MakeQueryMix(catalogue, kCodes, 7);
  for (int64_t i = 0; i < kCodes; ++i) {
    const Article a =
        catalogue.At(3 * catalogue.instore() +
                     i * 7919 % (catalogue.size() - 3 * catalogue.instore()));
    found.push_back({a.ean, ""});
    missing.push_back({catalogue.MissingEan(i), ""});
  }
  const std::string articles = std::to_string(catalogue.size());
  benchmark::RegisterBenchmark(
      ("FindArticle/found/" + articles).c_str(),
      [&](benchmark::State& s) { lookup.Run(s, found); });
  benchmark::RegisterBenchmark(
      ("FindArticle/not_found/" + articles).c_str(),
      [&](benchmark::State& s) { lookup.Run(s, missing); });
  benchmark::RegisterBenchmark(
      ("FindArticle/query_mix/" + articles).c_str(),
      [&](benchmark::State& s) { lookup.Run(s, mix); });

  const std::string line = "015901234123457MAS\xA3O EKSTRA 200G   00000499\r\n";
  benchmark::RegisterBenchmark("ParsePriceLine", [&](benchmark::State& s) {
    for (auto _ : s) {
      PriceLine parsed = ParsePriceLine(line);
      benchmark::DoNotOptimize(parsed);
    }
  });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::ClearRegisteredBenchmarks();
  MutexLock lock(&lookup.store.lock());
  lookup.store.Close();
}

}  // namespace spr::bench
