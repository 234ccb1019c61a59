// The article store CDSArt, the durable copy of the articles: one table
// (ean, nazwa, cena) in the file pomo.dat, a SQLite database:
//   CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER)
// Table order is rowid order; an ean names the first record that matches
// it in that order (kFindArticleSql). Lookups do not read the store: they
// read the table in memory that is built from it (see live_articles.h).
// The import writes it.
//
// The import's session: OpenOrCreate, then Upsert and Delete record by
// record, then Commit, which writes everything in one step, or Abandon. A
// process killed before the commit leaves pomo.dat as it was. A session
// that changed nothing writes nothing. Failures come back as values: an
// operation answers false (or kFailed), and TakeFailures says why, for the
// caller to log.
//
// Thread contract: one user at a time. Every operation requires the store
// lock, lock(), held from the open until the user is done.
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
  // What Upsert and Delete did to the store.
  enum class Change { kInserted, kModified, kDeleted, kNotThere, kFailed };

  // `path` is the store file.
  explicit ArticleStore(std::string path = kStoreFile);
  // An open session is abandoned: what changed since its open is dropped
  // (rolled back), and a store being created leaves no file.
  ~ArticleStore();
  ArticleStore(const ArticleStore&) = delete;
  ArticleStore& operator=(const ArticleStore&) = delete;

  // The store lock: the import holds it from its open until it returns.
  Mutex& lock() RETURN_CAPABILITY(mu_) { return mu_; }

  // Opens the store for a session. When the file exists it is read as a
  // store and must pass SQLite's integrity check; it is never changed,
  // truncated or replaced by the open. When nothing is at the path an empty
  // store is built in pomo.dat.new, renamed into place at the commit. False,
  // with nothing open, when the file cannot be read as a store, is damaged
  // (its damage would spread), or something other than a file is at the
  // path (a folder, a FIFO, a device). A session still open is abandoned
  // first.
  bool OpenOrCreate() REQUIRES(mu_);
  // Gives the record `article.ean` names (ASCII letter case ignored, every
  // byte compared, the first in table order) the name and price of
  // `article`, or appends `article` when there is none (kInserted,
  // kModified). Texts longer than their field are cut. A record that would
  // not change is not written.
  Change Upsert(const Article& article) REQUIRES(mu_);
  // Removes the record `ean` names (kDeleted, kNotThere).
  Change Delete(const std::string& ean) REQUIRES(mu_);
  // Writes back what changed since the open, in one step, and ends the
  // session. True when nothing is open. False when the write failed: the
  // file then stays as it was before the open. When it returns true the
  // change is on disk to stay, through a power cut too: SQLite syncs the
  // file and, once its journal is gone, the folder; a new store's rename
  // into place is flushed with its folder.
  bool Commit() REQUIRES(mu_);
  // Drops what changed since the open and ends the session: the file stays
  // as it was (a store being created leaves no file). Nothing when it is
  // not open.
  void Abandon() REQUIRES(mu_);

  // What failed since the last call, oldest first, each as the log says
  // it: "pomo.dat - reason". The first failure of a session is told; what
  // follows from it is not, but for the commit that drops the session's
  // changes because of it.
  std::vector<std::string> TakeFailures() REQUIRES(mu_);

 private:
  // The record an ean names: its rowid and fields as stored.
  struct Found {
    int64_t rowid = 0;
    Article article;
  };

  bool Open() REQUIRES(mu_);
  bool Create() REQUIRES(mu_);
  bool CheckIntegrity() REQUIRES(mu_);
  // False, with *found untouched, when no record matches or the read failed
  // (then failed_ is set).
  bool Find(const std::string& ean, Found* found) REQUIRES(mu_);
  // A session's connection: from its open to its commit or abandon.
  bool Connect(const std::string& file, int flags, std::string* err)
      REQUIRES(mu_);
  bool PrepareStatements() REQUIRES(mu_);
  void Disconnect() REQUIRES(mu_);
  bool Exec(const char* sql, const char* what = "") REQUIRES(mu_);
  bool BeginWrite() REQUIRES(mu_);
  bool CommitWrite() REQUIRES(mu_);
  bool FinishCreate() REQUIRES(mu_);
  void EndSession() REQUIRES(mu_);
  bool StepWrite(sqlite3_stmt* stmt) REQUIRES(mu_);
  void Fail(const std::string& reason) REQUIRES(mu_);
  void FailSql(const std::string& what = "") REQUIRES(mu_);
  // The file a new store is built in; renamed to path_ at the commit.
  std::string NewFilePath() const { return path_ + ".new"; }

  const std::string path_;
  const std::string name_;  // path_ without its folder, for log lines

  Mutex mu_;
  sqlite3* db_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* find_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* update_ GUARDED_BY(mu_) = nullptr;  // name and price
  sqlite3_stmt* insert_ GUARDED_BY(mu_) = nullptr;
  sqlite3_stmt* delete_ GUARDED_BY(mu_) = nullptr;
  std::vector<std::string> failures_ GUARDED_BY(mu_);

  bool open_ GUARDED_BY(mu_) = false;      // between open and its end
  bool creating_ GUARDED_BY(mu_) = false;  // db_ is the new file, not path_
  bool changed_ GUARDED_BY(mu_) = false;   // the session asked to write
  bool writing_ GUARDED_BY(mu_) = false;   // a write transaction is open
  // Something failed (told once): no more writes this session, nothing
  // is committed, and db_ is dropped at its end.
  bool failed_ GUARDED_BY(mu_) = false;
};

}  // namespace spr
