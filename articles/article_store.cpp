#include "articles/article_store.h"

#include <sqlite3.h>

#include <limits>
#include <vector>

#include "platform/files.h"
#include "platform/os_text.h"

namespace spr {
namespace {

// The table as the store file holds it; other programs read it too.
constexpr char kCreateTable[] =
    "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER)";
// Our own index: a locate costs a search, not a scan. Stores made without
// it still work; the first write of a session adds it.
constexpr char kCreateIndex[] =
    "CREATE INDEX IF NOT EXISTS articles_ean_nocase"
    " ON articles (ean COLLATE NOCASE)";
constexpr char kColumnsSql[] =
    "SELECT p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p"
    " WHERE m.type = 'table' AND m.name = 'articles' COLLATE NOCASE"
    " ORDER BY p.cid";
// NOCASE compares only up to a NUL byte, so the index's match is checked
// again over every byte: EANs that differ after a NUL are different.
constexpr char kLocateSql[] =
    "SELECT rowid, ean, nazwa, cena FROM articles"
    " WHERE ean = ?1 COLLATE NOCASE"
    " AND CAST(upper(ean) AS BLOB) = CAST(upper(?1) AS BLOB)"
    " ORDER BY rowid LIMIT 1";
constexpr char kUpdateSql[] =
    "UPDATE articles SET ean = ?1, nazwa = ?2, cena = ?3 WHERE rowid = ?4";
// The usual edit, a new price or name: the ean index is left alone, so
// the record costs one page written instead of two.
constexpr char kUpdateFieldsSql[] =
    "UPDATE articles SET nazwa = ?2, cena = ?3 WHERE rowid = ?4";
constexpr char kInsertSql[] =
    "INSERT INTO articles (ean, nazwa, cena) VALUES (?1, ?2, ?3)";
constexpr char kDeleteSql[] = "DELETE FROM articles WHERE rowid = ?1";
constexpr char kBeginReadSql[] = "BEGIN";
constexpr char kEndReadSql[] = "COMMIT";

constexpr char kNotAStore[] = "no table articles (ean, nazwa, cena)";
constexpr char kNotWritten[] = "not written: ";
constexpr char kDropped[] = "changes dropped after an error";

std::string Cut(const std::string& text, size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

std::string BaseName(const std::string& path) {
  const size_t sep = path.find_last_of(std::string("/") + kPathSeparator);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The column's bytes as stored, whatever their type (text or blob).
std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  if (data == nullptr || size <= 0) return "";
  return std::string(static_cast<const char*>(data), size);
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

bool SameRecord(const Article& a, const Article& b) {
  return a.ean == b.ean && a.nazwa == b.nazwa && a.cena == b.cena;
}

}  // namespace

ArticleStore::ArticleStore(DailyLog& log, std::string path)
    : log_(log), path_(std::move(path)), name_(BaseName(path_)) {}

ArticleStore::~ArticleStore() {
  MutexLock lock(&mu_);
  const bool creating = open_ && creating_;
  Disconnect();  // rolls back whatever was not closed
  if (creating) RemoveFile(NewFilePath());
}

bool ArticleStore::FileExists() const { return ::spr::FileExists(path_); }

bool ArticleStore::FileExists(FileId* seen) const {
  return ::spr::FileExists(path_, seen);
}

bool ArticleStore::IsOpen() const { return open_; }

void ArticleStore::AwaitLookupsInFlight(Clock& clock) {
  while (lookups_in_flight_.load(std::memory_order_seq_cst) > 0)
    clock.SleepMs(1);
}

bool ArticleStore::Open(const FileId* seen) {
  if (open_) return true;
  EndSession();
  // A read kept by the lookups before this one holds the file: no other
  // program can have changed it, but one may have put another file in its
  // place, which the look at the path shows.
  if (!lookup_) EndSharedRead();
  if (db_ != nullptr && !ConnectionStillValid(seen)) Disconnect();
  if (db_ == nullptr) {
    std::string err;
    if (!Connect(path_, SQLITE_OPEN_READWRITE, &err)) {
      Fail(err);
      return false;
    }
    if (!VerifySchema() || !PrepareStatements()) {
      Disconnect();
      return false;
    }
    // Should the file have been replaced between the connect and this
    // look, SQLite sees it moved and the next open connects afresh. Where
    // SQLite cannot tell (Windows, which replaces no file held open), the
    // connection is taken to read the file it was opened on.
    int moved = 0;
    const int rc =
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if (!::spr::FileExists(path_, &connected_file_) ||
        (rc != SQLITE_OK && rc != SQLITE_NOTFOUND) || moved != 0)
      connected_file_ = FileId{};
  }
  open_ = true;
  return true;
}

bool ArticleStore::Create() {
  if (open_) {
    Fail("open, not created");
    return false;
  }
  EndSession();
  if (FileExists()) {
    Fail("exists already, not created");
    return false;
  }
  Disconnect();  // a kept connection belongs to a file that is gone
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

bool ArticleStore::Close() {
  if (!open_) {
    EndSharedRead();  // a close outside a session lets go of the file
    return true;
  }
  bool ok = !changed_ || Commit();
  if (creating_) {
    Disconnect();  // it names the new file, which is about to be renamed
    ok = ok && FinishCreate();
    if (!ok) RemoveFile(NewFilePath());
  } else if (failed_) {
    Disconnect();  // the next open starts afresh and checks the file again
  } else if (shared_read_ &&
             (!lookup_ || ++shared_reads_ >= kMaxKeptReadSessions)) {
    EndSharedRead();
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

bool ArticleStore::Locate(const std::string& ean) {
  editing_ = Editing::kNone;
  if (!open_) return false;
  if (lookup_ && !shared_read_ && !writing_) BeginSharedRead();
  BindText(locate_, 1, ean);
  const int rc = sqlite3_step(locate_);
  const bool found = rc == SQLITE_ROW;
  if (found) {
    current_rowid_ = sqlite3_column_int64(locate_, 0);
    current_.ean = ColumnBytes(locate_, 1);
    current_.nazwa = Cut(ColumnBytes(locate_, 2), kNazwaLength);
    current_.cena = ClampToInt32(sqlite3_column_int64(locate_, 3));
    has_current_ = true;
  } else if (rc != SQLITE_DONE) {
    FailSql();
  }
  sqlite3_reset(locate_);  // ends the read: no lock stays on the file
  sqlite3_clear_bindings(locate_);
  return found;
}

void ArticleStore::Edit() {
  if (!open_ || !has_current_) return;
  buffer_ = current_;
  editing_ = Editing::kEdit;
}

void ArticleStore::Insert() {
  if (!open_) return;
  buffer_ = Article{};
  editing_ = Editing::kInsert;
}

void ArticleStore::SetEan(const std::string& ean) {
  if (editing_ != Editing::kNone) buffer_.ean = Cut(ean, kEanLength);
}

void ArticleStore::SetNazwa(const std::string& nazwa) {
  if (editing_ != Editing::kNone) buffer_.nazwa = Cut(nazwa, kNazwaLength);
}

void ArticleStore::SetCena(int32_t cena) {
  if (editing_ != Editing::kNone) buffer_.cena = cena;
}

bool ArticleStore::Post() {
  const Editing editing = editing_;
  editing_ = Editing::kNone;
  if (!open_ || editing == Editing::kNone) return false;
  return editing == Editing::kEdit ? StoreEdit() : StoreInsert();
}

bool ArticleStore::Delete() {
  editing_ = Editing::kNone;
  if (!open_ || !has_current_ || !BeginWrite()) return false;
  sqlite3_bind_int64(delete_, 1, current_rowid_);
  if (!StepWrite(delete_)) return false;
  has_current_ = false;
  current_ = Article{};
  return true;
}

std::string ArticleStore::Nazwa() const {
  return has_current_ ? current_.nazwa : "";
}

int32_t ArticleStore::Cena() const { return has_current_ ? current_.cena : 0; }

std::string ArticleStore::CenaText() const { return std::to_string(Cena()); }

std::string ArticleStore::Ean() const {
  return has_current_ ? current_.ean : "";
}

void ArticleStore::LetGoOfFile() {
  if (!open_) EndSharedRead();
}

bool ArticleStore::Append(const Article& article) {
  Insert();
  SetEan(article.ean);
  SetNazwa(article.nazwa);
  SetCena(article.cena);
  return Post();
}

// --- Implementation -------------------------------------------------------

bool ArticleStore::StoreEdit() {
  if (SameRecord(buffer_, current_)) return true;  // nothing to write
  if (!BeginWrite()) return false;
  sqlite3_stmt* const stmt =
      buffer_.ean == current_.ean ? update_fields_ : update_;
  if (stmt == update_) BindText(stmt, 1, buffer_.ean);
  BindBlob(stmt, 2, buffer_.nazwa);
  sqlite3_bind_int(stmt, 3, buffer_.cena);
  sqlite3_bind_int64(stmt, 4, current_rowid_);
  if (!StepWrite(stmt)) return false;
  current_ = buffer_;
  return true;
}

bool ArticleStore::StoreInsert() {
  if (!BeginWrite()) return false;
  BindRecord(insert_, buffer_);
  if (!StepWrite(insert_)) return false;
  current_rowid_ = sqlite3_last_insert_rowid(db_);
  current_ = buffer_;
  has_current_ = true;
  return true;
}

bool ArticleStore::StepWrite(sqlite3_stmt* stmt) {
  const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
  if (!ok) FailSql();
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return ok;
}

// One transaction from the first change to the close. After a failure the
// session writes nothing more, and the close drops what it had changed.
// A new store's table is made in the same transaction (creating_), so the
// index is added by Create itself.
bool ArticleStore::BeginWrite() {
  changed_ = true;
  if (failed_) return false;
  if (writing_) return true;
  EndSharedRead();
  if (!Exec("BEGIN IMMEDIATE")) return false;
  writing_ = true;
  return creating_ || Exec(kCreateIndex);
}

// A read transaction that outlives the statement and the session: the lock
// on the file and the check for other programs' changes are taken once for
// the lookups that use it.
void ArticleStore::BeginSharedRead() {
  const bool ok = sqlite3_step(begin_read_) == SQLITE_DONE;
  sqlite3_reset(begin_read_);
  shared_read_ = ok;
  shared_reads_ = 0;
}

void ArticleStore::EndSharedRead() {
  if (!shared_read_) return;
  shared_read_ = false;
  const bool ok = sqlite3_step(end_read_) == SQLITE_DONE;
  sqlite3_reset(end_read_);
  if (!ok && sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool ArticleStore::Commit() {
  if (failed_) {
    log_.WriteLog("ERROR: " + name_ + " - " + kNotWritten + kDropped,
                  kServiceIp);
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
  if (FileExists()) {
    Fail(std::string(kNotWritten) + "exists already");
    return false;
  }
  std::string err;
  if (RenameFile(NewFilePath(), path_, &err)) return true;
  Fail(kNotWritten + err);
  return false;
}

void ArticleStore::EndSession() {
  open_ = false;
  creating_ = false;
  changed_ = false;
  failed_ = false;
  has_current_ = false;
  current_ = Article{};
  editing_ = Editing::kNone;
}

bool ArticleStore::Connect(const std::string& file, int flags,
                           std::string* err) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    db_ = db;
    return true;
  }
  *err = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close(db);
  return false;
}

// The file must hold the table articles with the columns ean, nazwa, cena.
// Reading the schema is also what tells a store from any other file.
bool ArticleStore::VerifySchema() {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, kColumnsSql, -1, &stmt, nullptr) != SQLITE_OK) {
    FailSql();
    return false;
  }
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    names.push_back(ColumnBytes(stmt, 0));
  if (rc != SQLITE_DONE) FailSql();
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return false;
  const char* const expected[] = {"ean", "nazwa", "cena"};
  bool ok = names.size() == 3;
  for (size_t i = 0; ok && i < 3; ++i)
    ok = sqlite3_stricmp(names[i].c_str(), expected[i]) == 0;
  if (!ok) Fail(kNotAStore);
  return ok;
}

bool ArticleStore::PrepareStatements() {
  struct {
    const char* sql;
    sqlite3_stmt** stmt;
  } const statements[] = {{kLocateSql, &locate_},
                          {kUpdateSql, &update_},
                          {kUpdateFieldsSql, &update_fields_},
                          {kInsertSql, &insert_},
                          {kDeleteSql, &delete_},
                          {kBeginReadSql, &begin_read_},
                          {kEndReadSql, &end_read_}};
  for (const auto& s : statements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt,
                           nullptr) != SQLITE_OK) {
      FailSql();
      return false;
    }
  }
  return true;
}

// The kept connection still reads path_: the file was not deleted,
// renamed or replaced by another since the connect (one look at the path,
// or none when the caller has just looked).
bool ArticleStore::ConnectionStillValid(const FileId* seen) {
  FileId now;
  if (seen == nullptr && !::spr::FileExists(path_, &now)) return false;
  return !creating_ && connected_file_ != FileId{} &&
         (seen != nullptr ? *seen : now) == connected_file_;
}

void ArticleStore::Disconnect() {
  if (db_ == nullptr) return;
  if (writing_ || shared_read_)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  writing_ = false;
  shared_read_ = false;
  for (sqlite3_stmt** stmt : {&locate_, &update_, &update_fields_, &insert_,
                              &delete_, &begin_read_, &end_read_}) {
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

// One line per session: the first failure says why; what follows from it
// is not logged again. The reason (SQLite's, or a path and the OS's text)
// is UTF-8 on Windows, and the log's texts are single-byte.
void ArticleStore::Fail(const std::string& reason) {
  if (!failed_ && !reason.empty())
    log_.WriteLog("ERROR: " + name_ + " - " + SingleByteFromOsText(reason),
                  kServiceIp);
  failed_ = true;
}

void ArticleStore::FailSql(const std::string& what) {
  Fail(what + sqlite3_errmsg(db_));
}

}  // namespace spr
