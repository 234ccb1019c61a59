#include "articles/table_loader.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "articles/article_store.h"
#include "articles/store_schema.h"

namespace spr {
namespace {

constexpr char kReadAllSql[] =
    "SELECT ean, nazwa, cena FROM articles ORDER BY rowid";
// About how many records there are, found in the table's last page:
// fewer when records were deleted, then the table is only larger. Row ids
// need not be dense, though (another program may insert at 2^40): the
// guess is held to what the file has room for.
constexpr char kLastRowidSql[] = "SELECT max(rowid) FROM articles";
constexpr char kPageCountSql[] = "PRAGMA page_count";
constexpr char kPageSizeSql[] = "PRAGMA page_size";
// The fewest bytes a record takes in the file: its cell's pointer (2),
// length and row id (2), and a header and values of at least 4 more.
constexpr int64_t kMinRecordBytes = 8;
// The most records a guess may make room for at once.
constexpr int64_t kMaxGuess = int64_t{1} << 24;

int32_t ClampedCena(sqlite3_stmt* stmt) {
  const int64_t v = sqlite3_column_int64(stmt, 2);
  if (v > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string_view Bytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<size_t>(size)};
}

// The one number `sql` answers; 0 when it fails.
int64_t Number(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t n = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

int64_t ExpectedRecords(sqlite3* db) {
  const int64_t room = Number(db, kPageCountSql) *
                       std::clamp<int64_t>(Number(db, kPageSizeSql), 0, 65536) /
                       kMinRecordBytes;
  return std::clamp<int64_t>(Number(db, kLastRowidSql), 0,
                             std::min(room, kMaxGuess));
}

bool IsBusy(int rc) {
  rc &= 0xff;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

LoadOutcome ReadAll(sqlite3* db, std::unique_ptr<ArticleTable>* table,
                    std::string* err) {
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *err = sqlite3_errmsg(db);
    return LoadOutcome::kNotAStore;
  }
  sqlite3_stmt* stmt = nullptr;
  std::optional<ArticleTableBuilder> builder;
  bool memory = true;
  int rc = SQLITE_OK;
  if (HasArticleSchema(db, err)) {
    builder.emplace(static_cast<size_t>(ExpectedRecords(db)));
    rc = sqlite3_prepare_v2(db, kReadAllSql, -1, &stmt, nullptr);
    while (stmt != nullptr && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) continue;
      const std::string_view ean = Bytes(stmt, 0);
      const std::string_view nazwa = Bytes(stmt, 1).substr(0, kNazwaLength);
      if (!(memory = builder->Add(ean, nazwa, ClampedCena(stmt)))) break;
    }
    if (rc != SQLITE_DONE && memory) *err = sqlite3_errmsg(db);
  }
  const int ended = sqlite3_extended_errcode(db);
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!memory) return LoadOutcome::kNoMemory;
  if (!err->empty())
    return IsBusy(ended) ? LoadOutcome::kBusy : LoadOutcome::kNotAStore;
  *table = builder->Finish();
  return *table ? LoadOutcome::kLoaded : LoadOutcome::kNoMemory;
}

LoadOutcome LoadOnce(const std::string& path,
                     std::unique_ptr<ArticleTable>* table, std::string* err,
                     int busy_ms) {
  sqlite3* db = nullptr;
  if (!ConnectToStore(path, SQLITE_OPEN_READWRITE, &db, err))
    return LoadOutcome::kNotAStore;
  sqlite3_busy_timeout(db, busy_ms);
  const LoadOutcome outcome = ReadAll(db, table, err);
  sqlite3_close(db);
  return outcome;
}

}  // namespace

LoadOutcome LoadArticleTable(const std::string& path,
                             std::unique_ptr<ArticleTable>* table,
                             std::string* err, int busy_ms, int retries) {
  LoadOutcome outcome;
  do {
    err->clear();
    outcome = LoadOnce(path, table, err, busy_ms);
  } while (outcome == LoadOutcome::kBusy && retries-- > 0);
  return outcome;
}

}  // namespace spr
