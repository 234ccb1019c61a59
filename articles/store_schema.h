// What makes a SQLite file an article store: the file pomo.dat with the
// table articles and its columns ean, nazwa, cena. Shared by the store,
// the table loader and the articles lookups answer from.
#pragma once

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace spr {

inline constexpr char kStoreFile[] = "pomo.dat";
// The record an ean names: the first in table order whose ean equals ?1,
// ASCII letter case ignored. NOCASE compares only up to a NUL byte, so the
// index's match is checked again over every byte: EANs that differ after a
// NUL are different. Gives rowid, ean, nazwa, cena.
inline constexpr char kFindArticleSql[] =
    "SELECT rowid, ean, nazwa, cena FROM articles"
    " WHERE ean = ?1 COLLATE NOCASE"
    " AND CAST(upper(ean) AS BLOB) = CAST(upper(?1) AS BLOB)"
    " ORDER BY rowid LIMIT 1";
inline constexpr char kNotAStore[] = "no table articles (ean, nazwa, cena)";

// Opens `file` with `flags` (SQLite's open flags); false with *err and
// *db null when it cannot be opened.
bool ConnectToStore(const std::string& file, int flags, sqlite3** db,
                    std::string* err);
// Whether the database holds the table articles (ean, nazwa, cena), which
// also tells a store from any other file; false with *err when it does
// not or cannot be read.
bool HasArticleSchema(sqlite3* db, std::string* err);
// The path without its folder, as log lines name the store: "pomo.dat".
std::string StoreName(const std::string& path);
// The column's bytes as stored, whatever their type (text or blob).
std::string ColumnBytes(sqlite3_stmt* stmt, int column);

}  // namespace spr
