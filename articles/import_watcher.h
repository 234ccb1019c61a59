// The import watcher: on every tick of the one-minute timer, and once
// during start, CheckImport looks for the price file till.ok, waits until
// the till has finished writing it, and applies it when its time stamp is
// not the one remembered in last_date.txt from the last import.
// "Finished" means: the file kept its size across a ten-second wait, and
// the path still names that very file at the end of the wait and when the
// import opens it. A till that deletes or replaces the file meanwhile gets
// its new file looked at again on the next tick.
// Thread contract: CheckImport runs on one thread at a time (the timer's,
// or the service thread during start). The import it runs raises
// ImportInProgress (see live_articles.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/file_look.h"
#include "platform/files.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr {

inline constexpr char kLastDateFile[] = "last_date.txt";

// A file's time stamp as last_date.txt holds it: "2011-01-19 14:22:04", or
// the date alone when the time is exactly midnight.
std::string FormatFileStamp(const LocalTime& t);

class ImportWatcher {
 public:
  // Applies the price file, provided what it reads is the `settled` version
  // (see ImportPrices); true when it was applied. It runs `committed` once
  // the import is on disk and before it logs its summary: that is where
  // the watcher remembers the file's stamp.
  using ImportPricesFn = std::function<bool(
      const FileLook& settled, const std::function<void()>& committed)>;
  // Waits `ms` unless the service is told to stop first; true, as soon as
  // the stop is requested, when it is.
  using PauseFn = std::function<bool(int64_t ms)>;

  // `work_dir` holds last_date.txt (and till.ok when TillDir is unset).
  // Without `pause` the wait sleeps on `clock` and is never cut short.
  ImportWatcher(Clock& clock, DailyLog& log, const Settings& settings,
                ImportPricesFn import_prices, std::string work_dir = "",
                PauseFn pause = nullptr);

  void CheckImport();

 private:
  // True when the price file's stamp is the one remembered: nothing can be
  // imported, so the ten-second wait is spared. Logs nothing; any doubt
  // (no stamp, last_date.txt missing, empty or unreadable) gives false.
  bool AlreadyImported(const std::string& path);
  // The price file (its identity, size and last-write time) after it held
  // still for ten seconds; false when it is missing, cannot be opened, is
  // still growing, is no longer the file the path names, or the service is
  // stopping.
  bool SettledFile(const std::string& path, FileLook* settled);
  // The stamp remembered from the last import; false when last_date.txt
  // cannot be read and nothing may be imported. With `quiet` nothing is
  // logged.
  bool StoredStamp(std::string* stamp, bool quiet = false);
  void RememberStamp(const std::string& stamp);

  DailyLog& log_;
  const Settings& settings_;
  const ImportPricesFn import_prices_;
  const std::string work_dir_;
  const PauseFn pause_;
};

}  // namespace spr
