// The article store CDSArt, the durable copy of the articles: one table
// (ean, nazwa, cena) in the file pomo.dat, a SQLite database:
//   CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER)
// Table order is rowid order; a locate finds the first match in that order.
// Lookups do not read it: they read the table in memory that is built from
// it (see live_articles.h). The import writes it.
//
// The store is used like a file-backed table: open (or create), locate,
// edit or insert, set fields, post, delete, close. Everything changed
// between open (or create) and close is written at close in one step; a
// process killed before that leaves pomo.dat as it was. A session that
// changed nothing writes nothing. Failures come back as values: an
// operation answers false, and TakeFailures says why, for the caller to
// log.
//
// Thread contract: one user at a time. Every operation but FileExists
// requires the store lock, lock(), held from open until the user is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "articles/store_schema.h"
#include "platform/mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace spr {

inline constexpr size_t kEanLength = 13;    // longer texts are cut
inline constexpr size_t kNazwaLength = 20;  // longer texts are cut

struct Article {
  std::string ean;
  std::string nazwa;  // CP852 bytes
  int32_t cena = 0;   // hundredths of the złoty
};

class ArticleStore {
 public:
  // `path` is the store file.
  explicit ArticleStore(std::string path = kStoreFile);
  // An open store is not written back: what changed since its open or
  // create is dropped (rolled back), and a store being created leaves no
  // file. Only Close writes.
  ~ArticleStore();
  ArticleStore(const ArticleStore&) = delete;
  ArticleStore& operator=(const ArticleStore&) = delete;

  // The store lock: the import holds it from its open or create until it
  // returns.
  Mutex& lock() RETURN_CAPABILITY(mu_) { return mu_; }

  // Whether the store file exists (callers test this before they open).
  bool FileExists() const;
  bool IsOpen() const REQUIRES(mu_);

  // Loads the table from the file; nothing when it is open already. False
  // when the file cannot be read as a store (TakeFailures says why). Never
  // changes, truncates or replaces the file.
  bool Open() REQUIRES(mu_);
  // Builds an empty table and opens it; the file appears at close. Only
  // where nothing is at the store's path: not over a folder, a FIFO or a
  // device either.
  bool Create() REQUIRES(mu_);
  // Whether the open store passes SQLite's integrity check (a store being
  // created does). False when it is damaged (TakeFailures says how): the
  // session then writes nothing.
  bool CheckIntegrity() REQUIRES(mu_);
  // Writes back what changed since open or create, in one step, then
  // unloads the table. Nothing when it is not open. False when the write
  // failed: the file then stays as it was before the open. When it returns
  // true the change is on disk to stay, through a power cut too: SQLite
  // syncs the file and, once its journal is gone, the folder; a new store's
  // rename into place is flushed with its folder.
  bool Close() REQUIRES(mu_);
  // Drops what changed since open or create and unloads the table: the
  // file stays as it was before the open (a store being created leaves no
  // file). Nothing when it is not open.
  void Abandon() REQUIRES(mu_);

  // Makes the first record whose ean equals `ean` (ASCII letter case
  // ignored) the current one. When none matches, the current record stays
  // as it was. A change not posted yet is dropped.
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
  // False when nothing was being changed or the write failed.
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

  // What failed since the last call, oldest first, each as the log says
  // it: "pomo.dat - reason". The first failure of a session is told; what
  // follows from it is not, but for the close that drops the session's
  // changes because of it.
  std::vector<std::string> TakeFailures() REQUIRES(mu_);

 private:
  enum class Editing { kNone, kEdit, kInsert };

  // A session's connection: from its open or create to its close.
  bool Connect(const std::string& file, int flags, std::string* err)
      REQUIRES(mu_);
  bool PrepareStatements() REQUIRES(mu_);
  void Disconnect() REQUIRES(mu_);
  bool Exec(const char* sql, const char* what = "") REQUIRES(mu_);
  bool BeginWrite() REQUIRES(mu_);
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
  std::vector<std::string> failures_ GUARDED_BY(mu_);

  bool open_ GUARDED_BY(mu_) = false;      // between open/create and close
  bool creating_ GUARDED_BY(mu_) = false;  // db_ is the new file, not path_
  bool changed_ GUARDED_BY(mu_) = false;   // the session asked to write
  bool writing_ GUARDED_BY(mu_) = false;   // a write transaction is open
  // Something failed (told once): no more writes this session, nothing
  // is committed, and db_ is dropped at close.
  bool failed_ GUARDED_BY(mu_) = false;

  bool has_current_ GUARDED_BY(mu_) = false;
  int64_t current_rowid_ GUARDED_BY(mu_) = 0;
  Article current_ GUARDED_BY(mu_);
  Editing editing_ GUARDED_BY(mu_) = Editing::kNone;
  Article buffer_ GUARDED_BY(mu_);  // the record being edited or inserted
};

}  // namespace spr
