// The article store CDSArt: one table of articles (ean, nazwa, cena) in the
// file pomo.dat, a SQLite database:
//   CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER)
// Table order is rowid order; a locate finds the first match in that order.
//
// The store is used like a file-backed table: open (or create), locate,
// edit or insert, set fields, post, delete, close. Everything changed
// between open (or create) and close is written at close in one step; a
// process killed before that leaves pomo.dat as it was. A session that
// changed nothing writes nothing.
//
// Thread contract: one user at a time. Every operation but FileExists and
// AwaitLookupsInFlight requires the store lock, lock(), held from open
// until the user is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/mutex.h"
#include "support/daily_log.h"

struct sqlite3;
struct sqlite3_stmt;

namespace spr {

inline constexpr char kStoreFile[] = "pomo.dat";
inline constexpr size_t kEanLength = 13;    // longer texts are cut
inline constexpr size_t kNazwaLength = 20;  // longer texts are cut
// Lookup sessions that one read of the file kept between lookups serves
// at most (see LookupLock).
inline constexpr int kMaxKeptReadSessions = 1000;
// How often the service lets go of a read kept between lookups: the
// longest other programs wait to write the file because of it.
inline constexpr int64_t kKeptReadMs = 100;

struct Article {
  std::string ean;
  std::string nazwa;  // CP852 bytes
  int32_t cena = 0;   // hundredths of the złoty
};

class ArticleStore {
 public:
  // `path` is the store file; failures are reported to `log`.
  explicit ArticleStore(DailyLog& log, std::string path = kStoreFile);
  // An open store is not written back: what changed since its open or
  // create is dropped (rolled back), and a store being created leaves no
  // file. Only Close writes.
  ~ArticleStore();
  ArticleStore(const ArticleStore&) = delete;
  ArticleStore& operator=(const ArticleStore&) = delete;

  // The store lock: a lookup holds it from its open until it returns, the
  // import from its open or create until it returns.
  Mutex& lock() RETURN_CAPABILITY(mu_) { return mu_; }

  // Whether the store file exists (callers test this before they open).
  bool FileExists() const;
  // The same, and which file the path named: given to Open, it spares the
  // open its own look at the path.
  bool FileExists(FileId* seen) const;
  bool IsOpen() const REQUIRES(mu_);

  // Loads the table from the file; nothing when it is open already. False,
  // with one log line saying why, when the file cannot be read as a store.
  // Never changes, truncates or replaces the file. A connection kept from
  // an earlier session is dropped when path_ names another file now, or,
  // with `seen`, named another file when FileExists(seen) looked at it;
  // a read kept from the lookups before goes with it. A session that is
  // no lookup ends a kept read first.
  bool Open(const FileId* seen = nullptr) REQUIRES(mu_);
  // Builds an empty table and opens it; the file appears at close. Only
  // for a store file that does not exist.
  bool Create() REQUIRES(mu_);
  // Writes back what changed since open or create, in one step, then
  // unloads the table. Nothing when it is not open. False, with a log line,
  // when the write failed: the file then stays as it was before the open.
  bool Close() REQUIRES(mu_);
  // Drops what changed since open or create and unloads the table: the
  // file stays as it was before the open (a store being created leaves no
  // file). Nothing when it is not open.
  void Abandon() REQUIRES(mu_);

  // Makes the first record whose ean equals `ean` (ASCII letter case
  // ignored) the current one. When none matches, the current record stays
  // as it was. A change not posted yet is dropped. Reads take no lock on
  // the file beyond the call itself, except in a lookup's session: its
  // read is kept past the close for the lookups after it (see LookupLock).
  bool Locate(const std::string& ean) REQUIRES(mu_);
  // Starts changing the current record (nothing when there is none).
  void Edit() REQUIRES(mu_);
  // Starts a new record, empty; set its fields, then Post. It goes to the
  // end of the table order.
  void Insert() REQUIRES(mu_);
  // Set a field of the record being changed or inserted; texts longer than
  // the field are cut.
  void SetEan(const std::string& ean) REQUIRES(mu_);
  void SetNazwa(const std::string& nazwa) REQUIRES(mu_);
  void SetCena(int32_t cena) REQUIRES(mu_);
  // Stores the record being changed or inserted; it becomes the current one.
  // False when nothing was being changed or the write failed (logged).
  bool Post() REQUIRES(mu_);
  // Removes the current record; afterwards there is no current record.
  bool Delete() REQUIRES(mu_);

  // Fields of the current record ("" and 0 when there is none).
  std::string Nazwa() const REQUIRES(mu_);
  int32_t Cena() const REQUIRES(mu_);
  // The price as decimal text without leading zeros, such as "1299".
  std::string CenaText() const REQUIRES(mu_);
  std::string Ean() const REQUIRES(mu_);

  // Insert, set the three fields, Post: the quick way for tools and tests
  // to fill a store record by record.
  bool Append(const Article& article) REQUIRES(mu_);

  // Ends the read of the file kept between lookups, if there is one and
  // no session is open, so that other programs may write the file. The
  // service calls it every kKeptReadMs.
  void LetGoOfFile() REQUIRES(mu_);

  // Waits on `clock`, 1 ms at a time, until no lookup is in flight (see
  // LookupInFlight). The import calls it after it has raised its flag and
  // before it takes the store lock.
  void AwaitLookupsInFlight(Clock& clock) EXCLUDES(mu_);

 private:
  friend class LookupLock;
  friend class LookupInFlight;
  enum class Editing { kNone, kEdit, kInsert };

  // The connection and its statements outlive a session: they are kept
  // until the file is replaced, an error happens or the store is destroyed.
  bool Connect(const std::string& file, int flags, std::string* err)
      REQUIRES(mu_);
  bool VerifySchema() REQUIRES(mu_);
  bool PrepareStatements() REQUIRES(mu_);
  bool ConnectionStillValid(const FileId* seen) REQUIRES(mu_);
  void Disconnect() REQUIRES(mu_);
  bool Exec(const char* sql, const char* what = "") REQUIRES(mu_);
  bool BeginWrite() REQUIRES(mu_);
  void BeginSharedRead() REQUIRES(mu_);
  void EndSharedRead() REQUIRES(mu_);
  bool Commit() REQUIRES(mu_);
  bool FinishCreate() REQUIRES(mu_);
  void EndSession() REQUIRES(mu_);
  bool StepWrite(sqlite3_stmt* stmt) REQUIRES(mu_);
  bool StoreEdit() REQUIRES(mu_);
  bool StoreInsert() REQUIRES(mu_);
  void Fail(const std::string& reason) REQUIRES(mu_);
  void FailSql(const std::string& what = "") REQUIRES(mu_);
  // The file a Create builds; renamed to path_ at close.
  std::string NewFilePath() const { return path_ + ".new"; }

  DailyLog& log_;
  const std::string path_;
  const std::string name_;  // path_ without its folder, for log lines

  Mutex mu_;
  // Everything below is guarded by mu_.
  sqlite3* db_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* locate_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* update_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* update_fields_ GUARDED_BY(mu_) = nullptr;  // ean unchanged
  sqlite3_stmt* insert_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* delete_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* begin_read_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* end_read_ GUARDED_BY(mu_) = nullptr;
  // The file db_ reads, as path_ named it when db_ was opened.
  FileId connected_file_ GUARDED_BY(mu_);

  // Lookups in flight (LookupInFlight); read without mu_.
  std::atomic<int> lookups_in_flight_{0};
  // mu_ is held by a LookupLock.
  bool lookup_ GUARDED_BY(mu_) = false;
  // A read transaction kept between lookups, and how many sessions have
  // used it.
  bool shared_read_ GUARDED_BY(mu_) = false;
  int shared_reads_ GUARDED_BY(mu_) = 0;

  bool open_ GUARDED_BY(mu_) = false;      // between open/create and close
  bool creating_ GUARDED_BY(mu_) = false;  // db_ is the new file, not path_
  bool changed_ GUARDED_BY(mu_) = false;   // the session asked to write
  bool writing_ GUARDED_BY(mu_) = false;   // a write transaction is open
  // Something failed (logged once): no more writes this session, nothing
  // is committed, and db_ is dropped at close.
  bool failed_ GUARDED_BY(mu_) = false;

  bool has_current_ GUARDED_BY(mu_) = false;
  int64_t current_rowid_ GUARDED_BY(mu_) = 0;
  Article current_ GUARDED_BY(mu_);
  Editing editing_ GUARDED_BY(mu_) = Editing::kNone;
  Article buffer_ GUARDED_BY(mu_);  // the record being edited or inserted
};

// The store lock as a lookup takes it: open, locate, close, let go. A
// lookup's read of the file (a file lock, a look for a journal left by a
// crash, a check that no other program changed the file) is kept past its
// close and used by the lookups after it instead of being taken again.
// Other programs cannot write the file meanwhile, so the kept read ends
// when this store writes, when the lookup's look at the path finds another
// file there, after kMaxKeptReadSessions lookups, and when the service
// lets go of the file (LetGoOfFile, every kKeptReadMs). Other sessions
// read as Locate says.
class SCOPED_CAPABILITY LookupLock {
 public:
  explicit LookupLock(ArticleStore& store) ACQUIRE(store.lock())
      : store_(store) {
    store_.lock().Lock();
    store_.lookup_ = true;
  }
  ~LookupLock() RELEASE() {
    store_.lookup_ = false;
    store_.lock().Unlock();
  }
  LookupLock(const LookupLock&) = delete;
  LookupLock& operator=(const LookupLock&) = delete;

 private:
  ArticleStore& store_;
};

// A lookup in flight: counted from before the lookup reads the import flag
// until it is done with the store. The import raises its flag first and
// then waits until no lookup is in flight before it takes the store lock
// (ArticleStore::AwaitLookupsInFlight). Both sides write, then read, with
// sequentially consistent atomics, so at least one sees the other: either
// the import waits for the lookup to finish, or the lookup sees the flag
// and leaves the store alone. No lookup ever queues for the store lock
// behind an import, which would stall every checker its thread serves.
class LookupInFlight {
 public:
  explicit LookupInFlight(ArticleStore& store) : store_(&store) {
    store_->lookups_in_flight_.fetch_add(1, std::memory_order_seq_cst);
  }
  ~LookupInFlight() { End(); }
  LookupInFlight(const LookupInFlight&) = delete;
  LookupInFlight& operator=(const LookupInFlight&) = delete;

  // The lookup is done with the store; the destructor ends it otherwise.
  void End() {
    if (store_ == nullptr) return;
    store_->lookups_in_flight_.fetch_sub(1, std::memory_order_seq_cst);
    store_ = nullptr;
  }

 private:
  ArticleStore* store_;
};

}  // namespace spr
