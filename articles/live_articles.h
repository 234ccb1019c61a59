// The articles lookups answer from, and the agreement that keeps lookups
// and the import apart. pomo.dat is the durable copy; lookups read a
// snapshot of it in memory.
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
//  4. The import holds reload_mu_ from before it opens pomo.dat until the
//     snapshot of what it committed is in place (Import). Its caller raises
//     ImportInProgress before and clears it after, and a lookup reads that
//     flag before it takes a snapshot: lookups during an import answer the
//     import text and never see half of it; the first lookup after it sees
//     all of it. A lookup that read the flag just before the import raised
//     it answers from the snapshot before the import and never waits for
//     the import (importing_); no lookup reads pomo.dat while the import
//     writes it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "articles/article_store.h"
#include "articles/article_table.h"
#include "platform/file_look.h"
#include "platform/mutex.h"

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
  // Why pomo.dat could not be read ("pomo.dat - reason"); every lookup
  // logs it while the file stays as it is.
  std::string failure;
  // Reads the header of the file the snapshot was read from.
  std::unique_ptr<FileReader> reader;
};

class LiveArticles {
 public:
  explicit LiveArticles(std::string path = kStoreFile);

  // The snapshot to answer from, read again first when pomo.dat changed
  // (see 3 above). `*failure`, when not empty, is a reading failure to log
  // ("pomo.dat - reason") while the snapshot stays the one before. The
  // key the caller will look for, when given, is fetched into the cache
  // while pomo.dat is looked at.
  std::shared_ptr<const ArticleSnapshot> Current(std::string* failure,
                                                 std::string_view key = {})
      EXCLUDES(reload_mu_);
  // Runs the import (see 4 above) and returns what it returned.
  bool Import(const std::function<bool()>& import) EXCLUDES(reload_mu_);
  // Reads pomo.dat when no snapshot was read yet (the service at start).
  void Load() EXCLUDES(reload_mu_);

 private:
  StoreLook LookNow(const ArticleSnapshot* current) const;
  bool Unchanged(const ArticleSnapshot& snapshot) const;
  // Reads pomo.dat and puts the snapshot in place, unless it failed for a
  // writer that held the file too long (*failure then says so).
  void Reload(std::string* failure) REQUIRES(reload_mu_);
  // One read of pomo.dat; null when it failed for a busy writer or memory.
  std::shared_ptr<ArticleSnapshot> Read(std::string* failure)
      REQUIRES(reload_mu_);

  const std::string path_;
  const std::string name_;  // path_ without its folder, for log lines
  std::shared_ptr<const ArticleSnapshot> Snapshot() const EXCLUDES(current_mu_);
  void Put(std::shared_ptr<const ArticleSnapshot> snapshot)
      EXCLUDES(current_mu_);

  Mutex reload_mu_;
  std::atomic<bool> importing_{false};  // an import runs or waits to
  mutable Mutex current_mu_;
  std::shared_ptr<const ArticleSnapshot> current_ GUARDED_BY(current_mu_);
};

}  // namespace spr
