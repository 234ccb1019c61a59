/*
 * Opens SQLite files as article stores, checks that the table articles has exactly the columns
 * ean, nazwa and cena in that order, and provides helpers for naming a store in logs and reading a
 * column's raw bytes. HasArticleSchema reads the column names through one prepared statement and
 * collects them with ColumnBytes.
 */
#include "articles/store_schema.h"

#include <sqlite3.h>

#include <vector>

#include "platform/files.h"

namespace spr {
namespace {

// Any letter case of the table name matches, and the columns come in declared order (cid), so the
// same columns in another order fail the check.
constexpr char kColumnsSql[] =
    "SELECT p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p"
    " WHERE m.type = 'table' AND m.name = 'articles' COLLATE NOCASE"
    " ORDER BY p.cid";

}  // namespace

bool ConnectToStore(const std::string& file, int flags, sqlite3** db,
                    std::string* err) {
  *db = nullptr;
  sqlite3* opened = nullptr;
  // NOMUTEX is added to any caller flags, so the connection must not be used from two threads at
  // once.
  const int rc = sqlite3_open_v2(file.c_str(), &opened,
                                 flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    *db = opened;
    return true;
  }
  *err = opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(rc);
  sqlite3_close(opened);
  return false;
}

bool HasArticleSchema(sqlite3* db, std::string* err) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kColumnsSql, -1, &stmt, nullptr) != SQLITE_OK) {
    *err = sqlite3_errmsg(db);
    return false;
  }
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    names.push_back(ColumnBytes(stmt, 0));
  // The message is taken before finalizing, and the statement is finalized on the error path too,
  // so it never leaks.
  if (rc != SQLITE_DONE) *err = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return false;
  const char* const expected[] = {"ean", "nazwa", "cena"};
  // Exactly three names are required, so a fourth column also fails; case is ignored, so "EAN",
  // "Nazwa", "CENA" pass.
  bool ok = names.size() == 3;
  for (size_t i = 0; ok && i < 3; ++i)
    ok = sqlite3_stricmp(names[i].c_str(), expected[i]) == 0;
  if (!ok) *err = kNotAStore;
  return ok;
}

std::string StoreName(const std::string& path) {
  // A path with no separator comes back whole, e.g. "pomo.dat"; "data/pomo.dat" also gives
  // "pomo.dat".
  const size_t sep = path.find_last_of(std::string("/") + kPathSeparator);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  // A NULL or zero-length value gives "".
  if (data == nullptr || size <= 0) return "";
  return std::string(static_cast<const char*>(data), size);
}

}  // namespace spr
