// The articles lookups answer from, and the agreement that keeps lookups
// and the import apart. LiveArticles owns all of it: the store CDSArt
// (pomo.dat, the durable copy, which only the import writes), the
// snapshot of it in memory that lookups read, and ImportInProgress.
//
// The agreement (reload_mu_ is its one lock):
//  1. A snapshot never changes. Lookups take the current one (a pointer
//     copied under current_mu_, held for nothing else) and read it without
//     a lock; it lives while any lookup holds it.
//  2. pomo.dat is read into a new snapshot only under reload_mu_, and the
//     new snapshot is put in place before reload_mu_ is let go.
//  3. Before each lookup, Current() looks at pomo.dat (its id, size, time
//     stamp and SQLite header, which every commit changes). Unchanged: the
//     lookup answers from the snapshot, with no lock. Changed, replaced or
//     deleted by another program: the lookup reads it again, or waits for
//     the reload another lookup has begun and reads again if that one was
//     too early, so every lookup answers from what was committed before it
//     began. Lookups that began before the change go on with the old
//     snapshot meanwhile.
//  4. The import (Import, ApplyPriceFile) raises ImportInProgress, then
//     holds reload_mu_ from before it opens pomo.dat until the snapshot of
//     what it committed is in place, and clears the flag after it let
//     reload_mu_ go. A lookup reads the flag before it takes a snapshot:
//     lookups during an import answer the import text and never see half
//     of it; the first lookup after it sees all of it. A lookup that read
//     the flag just before it was raised answers from the snapshot before
//     the import and never waits for the import; no lookup reads pomo.dat
//     while the import writes it.
//  5. A read that failed is tried again after a growing wait (kFirstRetryMs
//     up to kLastRetryMs) or as soon as pomo.dat changes; meanwhile a
//     snapshot with a table is kept and answered from.
//
// Locks: reload_mu_ guards the agreement (every read of pomo.dat, the
// state of a failed read, and CDSArt); the store's own lock, CDSArt.lock(),
// is taken inside it by ImportPrices; current_mu_ guards the pointer
// current_ alone and is taken last, for a copy or a swap.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "articles/article_store.h"
#include "articles/article_table.h"
#include "articles/store_schema.h"
#include "platform/clock.h"
#include "platform/file_look.h"
#include "platform/mutex.h"
#include "support/daily_log.h"
#include "support/settings.h"

namespace spr {

// What pomo.dat looked like when a snapshot was read from it.
struct StoreLook {
  bool exists = false;
  FileLook file;
  std::string header;  // its first bytes: SQLite's header, change counter
  bool wal = false;    // the header names a write-ahead log; then:
  bool wal_exists = false;
  FileLook wal_file;
  bool operator==(const StoreLook&) const = default;
};

struct ArticleSnapshot {
  StoreLook look;
  // Any later change of the file shows in its FileLook: lookups need not
  // read the header to tell (see LookShowsEveryLaterChange).
  bool settled = false;
  // Null when pomo.dat did not exist or could not be read as a store.
  std::unique_ptr<const ArticleTable> table;
  // Why pomo.dat could not be read ("pomo.dat - reason"); empty when it
  // was read, or was not there.
  std::string failure;
  // pomo.dat is there but could not be read: lookups cannot tell whether
  // an article is there, and ask the checker to try later.
  bool Unreadable() const { return !failure.empty(); }
  // Reads the header of the file the snapshot was read from.
  std::unique_ptr<FileReader> reader;
};

inline constexpr int64_t kFirstRetryMs = 1000;
inline constexpr int64_t kLastRetryMs = 16000;

class LiveArticles {
 public:
  // `clock` times the retries of a failed read.
  explicit LiveArticles(std::string path = kStoreFile,
                        Clock& clock = Clock::System());

  // The snapshot to answer from, read again first when pomo.dat changed
  // (see 3 and 5 above). `*failure`, when not empty, is a reading failure
  // for this caller to tell ("pomo.dat - reason"): told once, not at every
  // lookup. The key the caller will look for, when given, is fetched into
  // the cache while pomo.dat is looked at.
  std::shared_ptr<const ArticleSnapshot> Current(std::string* failure,
                                                 std::string_view key = {})
      EXCLUDES(reload_mu_);

  // Set while an import runs or waits to run (see 4 above); lookups read
  // it first and answer the import text while it is set.
  bool ImportInProgress() const { return import_in_progress_.load(); }
  // Applies the price file to CDSArt (ImportPrices, whose arguments these
  // are) as the import of 4 above, and returns what ImportPrices returned.
  bool ApplyPriceFile(const Settings& settings, DailyLog& log, Clock& clock,
                      const std::string& work_dir,
                      const std::atomic<bool>* stop, const FileLook* settled,
                      const std::function<void()>& committed)
      EXCLUDES(reload_mu_);
  // Runs `import` as the import of 4 above and returns what it returned
  // (tests run their own writers in it, or queries that meet an import).
  bool Import(const std::function<bool()>& import) EXCLUDES(reload_mu_);
  // Reads pomo.dat when no snapshot was read yet (the service at start).
  void Load() EXCLUDES(reload_mu_);

 private:
  // The frame of every import (see 4 above): raises ImportInProgress and
  // takes reload_mu_; puts the snapshot of what was committed in place,
  // lets reload_mu_ go and clears the flag.
  void BeginImport() ACQUIRE(reload_mu_);
  void EndImport() RELEASE(reload_mu_);
  bool Unchanged(const ArticleSnapshot& snapshot) const;
  // Reads pomo.dat and puts the snapshot in place; after a failure, only
  // when there is no snapshot with a table to keep (see 5 above).
  void Reload() REQUIRES(reload_mu_);
  // One read of pomo.dat: its table, none when it is not there, or why it
  // could not be read.
  std::shared_ptr<ArticleSnapshot> Read() REQUIRES(reload_mu_);
  // Whether a read that failed is to be tried again now.
  bool RetryDue() REQUIRES(reload_mu_);
  // The failure of the last read, when it was not told yet.
  void TakeUntold(std::string* failure) REQUIRES(reload_mu_);

  const std::string path_;
  const std::string name_;  // path_ without its folder, for log lines
  Clock& clock_;
  std::shared_ptr<const ArticleSnapshot> Snapshot() const EXCLUDES(current_mu_);
  void Put(std::shared_ptr<const ArticleSnapshot> snapshot)
      EXCLUDES(current_mu_);

  Mutex reload_mu_;
  // Why the last read failed; empty when it succeeded.
  std::string last_failure_ GUARDED_BY(reload_mu_);
  std::string told_ GUARDED_BY(reload_mu_);  // the failure last handed out
  // While the last read failed: when to try again at the latest, the wait
  // after this one, and pomo.dat as it was then (a change ends the wait).
  int64_t retry_at_ms_ GUARDED_BY(reload_mu_) = 0;
  int64_t backoff_ms_ GUARDED_BY(reload_mu_) = 0;
  bool failed_exists_ GUARDED_BY(reload_mu_) = false;
  FileLook failed_look_ GUARDED_BY(reload_mu_);
  // The durable copy, written by the import alone.
  ArticleStore CDSArt GUARDED_BY(reload_mu_);
  std::atomic<bool> import_in_progress_{false};
  mutable Mutex current_mu_;
  std::shared_ptr<const ArticleSnapshot> current_ GUARDED_BY(current_mu_);
};

}  // namespace spr
