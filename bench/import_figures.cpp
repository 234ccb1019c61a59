#include "bench/import_figures.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "articles/price_import.h"
#include "bench/run_support.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr::bench {
namespace {

namespace fs = std::filesystem;

// The machine's clock for an import: it adds up how long the import's
// waits lasted, or, without `waits`, skips them to show what the import
// costs besides them.
class ImportClock final : public Clock {
 public:
  explicit ImportClock(bool waits) : waits_(waits) {}
  LocalTime Now() override { return Clock::System().Now(); }
  int64_t MonotonicMs() override { return Clock::System().MonotonicMs(); }
  void SleepMs(int64_t ms) override {
    if (!waits_) return;
    const Steady::time_point start = Steady::now();
    Clock::System().SleepMs(ms);
    waited_ms_ += MsSince(start);
    ++waited_;
  }
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               int64_t ms) override {
    Clock::System().WaitFor(cv, lock, ms);
  }
  double waited_ms() const { return waited_ms_; }
  int64_t waited() const { return waited_; }

 private:
  const bool waits_;
  double waited_ms_ = 0;
  int64_t waited_ = 0;
};

// Applies the price file in `folder` with `clock`; the time it took.
bool TimedImport(const ServiceFolder& folder, const std::string& store_path,
                 const std::string& log_dir, Clock& clock, double* ms,
                 std::string* log_text) {
  Settings settings;
  ReadSettings(folder.File(kSettingsFile), &settings);
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  DailyLog log(Clock::System(), log_dir);
  log.OpenLogFile();
  ArticleStore store(store_path);
  const std::string first_day = log.PathFor(Clock::System().Now());
  const Steady::time_point start = Steady::now();
  const bool ok = ImportPrices(store, settings, log, clock, folder.dir());
  *ms = MsSince(start);
  // An import that runs over midnight logs into two days' files.
  *log_text = ReadFile(first_day);
  const std::string last_day = log.PathFor(Clock::System().Now());
  if (last_day != first_day) *log_text += ReadFile(last_day);
  return ok;
}

}  // namespace

bool MeasureImport(const Catalogue& catalogue, const ServiceFolder& folder,
                   int records, ImportFigures* out) {
  int modified = 0, inserted = 0, deleted = 0;
  WriteFile(folder.File(kPriceFile),
            MakePriceFile(catalogue, records, &modified, &inserted, &deleted));
  // First on a copy of the store without the waits, then for real.
  const std::string copy = folder.File("nowait.dat");
  std::error_code ec;
  fs::copy_file(folder.File(kStoreFile), copy, ec);
  if (ec) return Fail(copy + ": " + ec.message());
  std::string text;
  ImportClock no_wait(false);
  const bool copy_ok = TimedImport(folder, copy, folder.File("nowait"), no_wait,
                                   &out->work_ms, &text);
  RemoveFile(copy);
  // The waits' length is measured by a thread of its own while the import
  // runs, so both see the same machine.
  std::atomic<bool> importing{true};
  std::atomic<int64_t> waits{0};
  double waited_ms = 0;
  std::thread meter([&] {
    const Steady::time_point start = Steady::now();
    while (importing) {
      Clock::System().SleepMs(1);
      ++waits;
    }
    waited_ms = MsSince(start);
  });
  ImportClock clock(true);
  const bool ok =
      copy_ok && TimedImport(folder, folder.File(kStoreFile),
                             folder.File("import"), clock, &out->ms, &text);
  out->own_waits_ms = clock.waited_ms();
  out->own_waits = clock.waited();
  importing = false;
  meter.join();
  out->wait_ms = waited_ms / std::max<int64_t>(1, waits.load());
  out->records = records;
  out->ratio = out->ms / (records * out->wait_ms);
  const std::string summary = "Modified = " + std::to_string(modified) +
                              ", Inserted = " + std::to_string(inserted) +
                              ", Deleted = " + std::to_string(deleted);
  if (!ok || text.find(summary) == std::string::npos)
    return Fail("the import failed or did not log \"" + summary + "\":\n" +
                text);
  return true;
}

}  // namespace spr::bench
