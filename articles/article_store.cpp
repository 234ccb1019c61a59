#include "articles/article_store.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "articles/store_schema.h"
#include "platform/files.h"
#include "platform/os_text.h"

namespace spr {
namespace {

// The table as the store file holds it; other programs read it too.
constexpr char kCreateTable[] =
    "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER)";
// Our own index: finding a record costs a search, not a scan. Stores made without
// it still work; the first write of a session adds it.
constexpr char kCreateIndex[] =
    "CREATE INDEX IF NOT EXISTS articles_ean_nocase"
    " ON articles (ean COLLATE NOCASE)";
// An upsert of a known record changes its name and price: the ean index
// is left alone, so the record costs one page written instead of two.
constexpr char kUpdateSql[] =
    "UPDATE articles SET nazwa = ?2, cena = ?3 WHERE rowid = ?4";
constexpr char kInsertSql[] =
    "INSERT INTO articles (ean, nazwa, cena) VALUES (?1, ?2, ?3)";
constexpr char kDeleteSql[] = "DELETE FROM articles WHERE rowid = ?1";
constexpr char kNotWritten[] = "not written: ";
// A commit is on disk before it returns, in either journal mode: EXTRA
// also flushes the folder once the rollback journal is deleted, which is
// what commits in that mode.
constexpr char kDurableCommits[] = "PRAGMA synchronous = EXTRA";
// Stops at the first fault it finds.
constexpr char kIntegrityCheck[] = "PRAGMA integrity_check(1)";
constexpr char kDropped[] = "changes dropped after an error";

std::string Cut(const std::string& text, size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The texts stay alive until the statement is reset.
void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

void BindBlob(sqlite3_stmt* stmt, int index, const std::string& bytes) {
  sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                    SQLITE_STATIC);
}

void BindRecord(sqlite3_stmt* stmt, const Article& a) {
  BindText(stmt, 1, a.ean);
  BindBlob(stmt, 2, a.nazwa);
  sqlite3_bind_int(stmt, 3, a.cena);
}

}  // namespace

ArticleStore::ArticleStore(std::string path)
    : path_(std::move(path)), name_(StoreName(path_)) {}

ArticleStore::~ArticleStore() {
  MutexLock lock(&mu_);
  Abandon();
}

bool ArticleStore::OpenOrCreate() {
  Abandon();
  if (FileExists(path_)) {
    if (Open() && CheckIntegrity()) return true;
    Abandon();
    return false;
  }
  return Create();
}

ArticleStore::Change ArticleStore::Upsert(const Article& article) {
  if (!open_) return Change::kFailed;
  Found found;
  const bool known = Find(article.ean, &found);
  const std::string nazwa = Cut(article.nazwa, kNazwaLength);
  if (known) {
    // The fast path: a record that would not change is not written.
    if (found.article.nazwa == nazwa && found.article.cena == article.cena)
      return Change::kModified;
    if (!BeginWrite()) return Change::kFailed;
    BindBlob(update_, 2, nazwa);
    sqlite3_bind_int(update_, 3, article.cena);
    sqlite3_bind_int64(update_, 4, found.rowid);
    return StepWrite(update_) ? Change::kModified : Change::kFailed;
  }
  if (!BeginWrite()) return Change::kFailed;
  const Article record{Cut(article.ean, kEanLength), nazwa, article.cena};
  BindRecord(insert_, record);
  return StepWrite(insert_) ? Change::kInserted : Change::kFailed;
}

ArticleStore::Change ArticleStore::Delete(const std::string& ean) {
  if (!open_) return Change::kFailed;
  Found found;
  if (!Find(ean, &found)) return failed_ ? Change::kFailed : Change::kNotThere;
  if (!BeginWrite()) return Change::kFailed;
  sqlite3_bind_int64(delete_, 1, found.rowid);
  return StepWrite(delete_) ? Change::kDeleted : Change::kFailed;
}

bool ArticleStore::Commit() {
  if (!open_) return true;
  bool ok = !changed_ || CommitWrite();
  Disconnect();  // a new store's connection names the file renamed now
  if (creating_) {
    ok = ok && FinishCreate();
    if (!ok) RemoveFile(NewFilePath());
  }
  EndSession();
  return ok;
}

void ArticleStore::Abandon() {
  if (!open_) return;
  const bool creating = creating_;
  Disconnect();  // rolls the session's transaction back
  if (creating) RemoveFile(NewFilePath());
  EndSession();
}

std::vector<std::string> ArticleStore::TakeFailures() {
  return std::exchange(failures_, {});
}

// --- Implementation -------------------------------------------------------

bool ArticleStore::Open() {
  EndSession();
  std::string err;
  if (!Connect(path_, SQLITE_OPEN_READWRITE, &err)) {
    Fail(err);
    return false;
  }
  if (!HasArticleSchema(db_, &err) || !PrepareStatements()) {
    Fail(err);
    Disconnect();
    return false;
  }
  open_ = true;
  return true;
}

// Only where nothing is at the store's path: a file that appeared since
// OpenOrCreate looked is never replaced, nor a folder, a FIFO or a device.
bool ArticleStore::Create() {
  EndSession();
  if (FileExists(path_)) {
    Fail("exists already, not created");
    return false;
  }
  if (PathExists(path_)) {
    Fail("not a regular file");
    return false;
  }
  const std::string file = NewFilePath();
  RemoveFile(file);  // left by a process that died while creating
  RemoveFile(file + "-journal");
  std::string err;
  if (!Connect(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err)) {
    Fail("cannot create " + name_ + ".new: " + err);
    return false;
  }
  creating_ = true;
  if (!BeginWrite() || !Exec(kCreateTable) || !Exec(kCreateIndex) ||
      !PrepareStatements()) {
    Disconnect();
    RemoveFile(file);
    EndSession();
    return false;
  }
  open_ = true;
  return true;
}

// A store being created passes.
bool ArticleStore::CheckIntegrity() {
  if (!open_ || failed_) return false;
  if (creating_) return true;
  sqlite3_stmt* stmt = nullptr;
  std::string verdict;
  if (sqlite3_prepare_v2(db_, kIntegrityCheck, -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    verdict = ColumnBytes(stmt, 0);
  } else {
    verdict = sqlite3_errmsg(db_);
  }
  sqlite3_finalize(stmt);
  if (verdict == "ok") return true;
  Fail("damaged, nothing is imported until it is sound again: " + verdict);
  return false;
}

bool ArticleStore::Find(const std::string& ean, Found* found) {
  BindText(find_, 1, ean);
  const int rc = sqlite3_step(find_);
  if (rc == SQLITE_ROW) {
    found->rowid = sqlite3_column_int64(find_, 0);
    found->article.ean = ColumnBytes(find_, 1);
    found->article.nazwa = Cut(ColumnBytes(find_, 2), kNazwaLength);
    found->article.cena = ClampToInt32(sqlite3_column_int64(find_, 3));
  } else if (rc != SQLITE_DONE) {
    FailSql();
  }
  sqlite3_reset(find_);  // ends the read: no lock stays on the file
  sqlite3_clear_bindings(find_);
  return rc == SQLITE_ROW;
}

bool ArticleStore::StepWrite(sqlite3_stmt* stmt) {
  const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
  if (!ok) FailSql();
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return ok;
}

// One transaction from the first change to the commit. After a failure the
// session writes nothing more, and the commit drops what it had changed.
// A new store's table is made in the same transaction (creating_), so the
// index is added by Create itself.
bool ArticleStore::BeginWrite() {
  changed_ = true;
  if (failed_) return false;
  if (writing_) return true;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  writing_ = true;
  return creating_ || Exec(kCreateIndex);
}

bool ArticleStore::CommitWrite() {
  if (failed_) {
    failures_.push_back(name_ + " - " + kNotWritten + kDropped);
  } else if (Exec("COMMIT", kNotWritten)) {
    writing_ = false;
    return true;
  }
  if (sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  writing_ = false;
  return false;
}

bool ArticleStore::FinishCreate() {
  // Never replace a file that appeared meanwhile.
  if (PathExists(path_)) {
    Fail(std::string(kNotWritten) + "exists already");
    return false;
  }
  std::string err;
  if (RenameFile(NewFilePath(), path_, &err) && SyncFolderOf(path_, &err))
    return true;
  Fail(kNotWritten + err);
  return false;
}

void ArticleStore::EndSession() {
  open_ = false;
  creating_ = false;
  changed_ = false;
  failed_ = false;
}

bool ArticleStore::Connect(const std::string& file, int flags,
                           std::string* err) {
  if (!ConnectToStore(file, flags, &db_, err)) return false;
  if (sqlite3_exec(db_, kDurableCommits, nullptr, nullptr, nullptr) ==
      SQLITE_OK)
    return true;
  *err = sqlite3_errmsg(db_);
  Disconnect();
  return false;
}

bool ArticleStore::PrepareStatements() {
  struct {
    const char* sql;
    sqlite3_stmt** stmt;
  } const statements[] = {{kFindArticleSql, &find_},
                          {kUpdateSql, &update_},
                          {kInsertSql, &insert_},
                          {kDeleteSql, &delete_}};
  for (const auto& s : statements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt,
                           nullptr) != SQLITE_OK) {
      FailSql();
      return false;
    }
  }
  return true;
}

void ArticleStore::Disconnect() {
  if (db_ == nullptr) return;
  if (writing_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  writing_ = false;
  for (sqlite3_stmt** stmt : {&find_, &update_, &insert_, &delete_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
}

bool ArticleStore::Exec(const char* sql, const char* what) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
    return true;
  FailSql(what);
  return false;
}

// One failure told per session: the first says why; what follows from it
// is not told again. The reason (SQLite's, or a path and the OS's text)
// is UTF-8 on Windows, and the log's texts are single-byte.
void ArticleStore::Fail(const std::string& reason) {
  if (!failed_ && !reason.empty())
    failures_.push_back(name_ + " - " + SingleByteFromOsText(reason));
  failed_ = true;
}

void ArticleStore::FailSql(const std::string& what) {
  Fail(what + sqlite3_errmsg(db_));
}

}  // namespace spr
