/*
 * Reads one article from a SQLite store file through a read-only connection, and builds a new
 * store through ArticleStore.
 */
#include "testing/stored_articles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

#include "articles/store_schema.h"

namespace spr {

bool FindStoredArticle(const std::string& path, const std::string& ean,
                       Article* found) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  bool row = false;
  // Read-only, so looking a record up never changes the store file.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(db, kFindArticleSql, -1, &stmt, nullptr) ==
          SQLITE_OK) {
    // SQLITE_STATIC is enough because `ean` outlives the statement.
    sqlite3_bind_text(stmt, 1, ean.data(), static_cast<int>(ean.size()),
                      SQLITE_STATIC);
    row = sqlite3_step(stmt) == SQLITE_ROW;
    if (row) {
      found->ean = ColumnBytes(stmt, 1);
      found->nazwa = ColumnBytes(stmt, 2).substr(0, kNazwaLength);
      const int64_t cena = sqlite3_column_int64(stmt, 3);
      // The stored 64-bit price is clamped into 32 bits: 3000000000 becomes INT32_MAX.
      found->cena = static_cast<int32_t>(
          std::min<int64_t>(std::max<int64_t>(cena, INT32_MIN), INT32_MAX));
    }
  }
  // Both calls run on every path. SQLite allocates a handle even when opening fails, and
  // finalizing a null statement does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return row;
}

bool WriteNewStore(const std::string& path,
                   const std::vector<Article>& articles) {
  ArticleStore store(path);
  // The lock is held from opening through every upsert to the commit.
  MutexLock lock(&store.lock());
  if (!store.OpenOrCreate()) return false;
  for (const Article& a : articles)
    if (store.Upsert(a) != ArticleStore::Change::kInserted) return false;
  return store.Commit();
}

}  // namespace spr
