#include "bench/micro.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "articles/price_import.h"
#include "articles/table_loader.h"
#include "bench/run_support.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "pricecheck/price_check.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr::bench {
namespace {

constexpr int kCodes = 4096;
// Lookups a timed round makes, and the rounds whose median is taken.
constexpr int kRoundLookups = 50000;
constexpr int kRounds = 9;
constexpr int kReloads = 3;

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
        articles(store_path),
        settings(CatalogueSettings()),
        context{articles, settings, log} {
    log.OpenLogFile();
    articles.Load();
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

  // Microseconds of processor time a lookup of `codes` takes (this
  // process runs nothing else meanwhile; the wall clock, on a shared
  // machine, counts other programs' time too); `wall_us` gets the wall
  // clock's figure.
  void TimeRound(const std::vector<Query>& codes, double* cpu_us,
                 double* wall_us) {
    std::string name, price;
    const double cpu_start = ThisProcessCpuSeconds();
    const Steady::time_point start = Steady::now();
    for (int i = 0; i < kRoundLookups; ++i)
      FindArticle(context, codes[i % codes.size()].code.c_str(), &name, &price,
                  "127.0.0.1");
    *wall_us = MsSince(start) * 1000 / kRoundLookups;
    *cpu_us = (ThisProcessCpuSeconds() - cpu_start) * 1e6 / kRoundLookups;
  }

  // Rounds of found and missing codes taking turns, so both meet the same
  // moments of the machine; the medians.
  void Time(const std::vector<Query>& found, const std::vector<Query>& missing,
            MicroFigures* figures, double* find_wall, double* miss_wall) {
    std::vector<double> find_cpu, miss_cpu, find_walls, miss_walls;
    for (int r = 0; r < kRounds; ++r) {
      double cpu, wall;
      TimeRound(found, &cpu, &wall);
      find_cpu.push_back(cpu);
      find_walls.push_back(wall);
      TimeRound(missing, &cpu, &wall);
      miss_cpu.push_back(cpu);
      miss_walls.push_back(wall);
    }
    figures->find_us = Median(find_cpu);
    figures->miss_us = Median(miss_cpu);
    *find_wall = Median(find_walls);
    *miss_wall = Median(miss_walls);
  }

  DailyLog log;
  LiveArticles articles;
  Settings settings;
  PriceCheckContext context;
};

double TimeReload(const std::string& store_path) {
  std::vector<double> ms;
  for (int i = 0; i < kReloads; ++i) {
    std::unique_ptr<ArticleTable> table;
    std::string err;
    const Steady::time_point start = Steady::now();
    if (LoadArticleTable(store_path, &table, &err) != LoadOutcome::kLoaded)
      std::fprintf(stderr, "reading the store failed: %s\n", err.c_str());
    ms.push_back(MsSince(start));
    if (i == 0 && table)
      std::fprintf(stderr, "table in memory: %zu articles, %.1f MB\n",
                   table->size(), table->MemoryBytes() / 1048576.0);
  }
  return Median(ms);
}

}  // namespace

MicroFigures RunMicroBenchmarks(const Catalogue& catalogue,
                                const std::string& store_path,
                                const std::string& log_dir) {
  MicroFigures figures;
  figures.reload_ms = TimeReload(store_path);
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
  double find_wall = 0, miss_wall = 0;
  // The lines the runs above logged go to the disk first, not in the
  // background while the lookups are timed.
  ::sync();
  lookup.Time(found, missing, &figures, &find_wall, &miss_wall);
  std::printf(
      "FindArticle with its log line, processor us (wall us): found %.2f "
      "(%.2f), not found %.2f (%.2f); store read into memory: %.0f ms\n",
      figures.find_us, find_wall, figures.miss_us, miss_wall,
      figures.reload_ms);
  return figures;
}

}  // namespace spr::bench
