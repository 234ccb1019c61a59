/*
 * Checks ArticleTable through its builder: which ean a key finds under ASCII case folding,
 * duplicates and length limits, and that many records survive regrowth across blocks. With real
 * SQLite files written by another connection, it checks that LoadArticleTable agrees row by row
 * with FindStoredArticle. It also checks that a writer's lock is reported as kBusy until the
 * writer commits.
 */
#include "articles/article_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "articles/article_store.h"
#include "articles/table_loader.h"
#include "testing/stored_articles.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

// "nazwa|cena" of what `key` finds, "-" when nothing.
std::string Found(const ArticleTable& table, std::string_view key) {
  // Shapes each lookup as one comparable string, so a missing key ("-") and an empty nazwa
  // ("|cena") differ.
  ArticleTable::Entry e;
  if (!table.Find(key, &e)) return "-";
  return std::string(e.nazwa) + "|" + std::to_string(e.cena);
}

TEST(ArticleTableTest, FindsTheFirstRecordOfAKeyWithAsciiCaseIgnored) {
  ArticleTableBuilder builder;
  // Exactly kMaxEan bytes, the longest ean kept; one more byte makes the record dropped.
  const std::string long_ean(ArticleTable::kMaxEan, 'L');
  const std::vector<Article> records = {
      {"abc123", "FIRST", 1},
      {"ABC123", "SECOND", 2},  // same key: the first wins
      {std::string("5\0x", 3), "NUL X", 3},
      {"\xA5\xB1z", "UPPER BYTES", 4},  // only ASCII letters fold
      {"", "EMPTY", 5},
      {long_ean, "LONGEST", 6},
      {long_ean + "M", "TOO LONG", 7},  // left out
      {"min", "", INT32_MIN},
  };
  for (const Article& a : records)
    ASSERT_TRUE(builder.Add(a.ean, a.nazwa, a.cena));
  const std::unique_ptr<ArticleTable> table = builder.Finish();
  ASSERT_TRUE(table);
  // Eight records go in; the second abc123 and the too-long ean are not stored.
  EXPECT_EQ(records.size() - 2, table->size());
  // The keys probe each edge: one byte shorter or longer, a NUL inside the key, non-ASCII bytes,
  // the empty key, and lower-case letters of the longest ean.
  static const struct {
    std::string key;
    const char* want;
  } kCases[] = {
      {"abc123", "FIRST|1"},
      {"AbC123", "FIRST|1"},
      {"abc12", "-"},
      {"abc1234", "-"},
      {std::string("5\0X", 3), "NUL X|3"},
      {std::string("5\0y", 3), "-"},  // bytes after a NUL count
      {"5", "-"},
      {"\xA5\xB1Z", "UPPER BYTES|4"},
      {"\xB5\xB1z", "-"},  // 0xA5 and 0xB5 are not a case pair here
      {"", "EMPTY|5"},
      {std::string(ArticleTable::kMaxEan, 'l'), "LONGEST|6"},
      {long_ean + "M", "-"},
      {"MIN", "|-2147483648"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, Found(*table, c.key)) << c.key;
}

TEST(ArticleTableTest, HoldsManyRecordsAcrossItsBlocks) {
  ArticleTableBuilder builder;
  // Each record takes about 30 bytes, some 4.4 MB in all, more than two 2 MiB blocks; the slots
  // double from 64 up to 524288, the first power of two of at least 300000.
  constexpr int kRecords = 150000;  // several blocks, many regrowths
  for (int i = 0; i < kRecords; ++i)
    ASSERT_TRUE(builder.Add(std::to_string(5900000000000 + i),
                            "NAME " + std::to_string(i), i));
  const std::unique_ptr<ArticleTable> table = builder.Finish();
  ASSERT_EQ(size_t{kRecords}, table->size());
  for (int i = 0; i < kRecords; ++i)
    ASSERT_EQ("NAME " + std::to_string(i) + "|" + std::to_string(i),
              Found(*table, std::to_string(5900000000000 + i)));
  EXPECT_EQ("-", Found(*table, std::to_string(5900000000000 + kRecords)));
  // An empty builder's table still answers a lookup.
  EXPECT_EQ("-", Found(*ArticleTableBuilder().Finish(), "1"));
}

// Runs every statement in sql with no row callback; only the result code counts.
int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

class TableLoaderTest : public ::testing::Test {
 protected:
  ~TableLoaderTest() override { sqlite3_close(other_); }

  // Another program's connection to pomo.dat, which has run `sql` on it
  // after making the table.
  sqlite3* OtherProgram(const std::string& sql) {
    EXPECT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &other_));
    EXPECT_EQ(SQLITE_OK,
              Exec(other_,
                   "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena "
                   "INTEGER);" +
                       sql))
        << sqlite3_errmsg(other_);
    // The connection stays open, so a transaction begun in sql keeps its lock until the test ends
    // it or the fixture closes the connection.
    return other_;
  }

  TempDir dir_;
  const std::string path_ = dir_.File("pomo.dat");
  sqlite3* other_ = nullptr;
  std::unique_ptr<ArticleTable> table_;
  std::string err_;
};

// Rows other programs may leave in pomo.dat: the loader reads each as the
// store itself finds it by its ean.
TEST_F(TableLoaderTest, ReadsEveryRecordAsTheStoreFindsIt) {
  // Rows cover every storage class: a case duplicate; blob, null and integer eans; a cena beyond
  // 32 bits; a text cena; a null nazwa; and a real cena.
  OtherProgram(
      "INSERT INTO articles VALUES ('a1', 'TEXT NAME', 5);"
      "INSERT INTO articles VALUES ('A1', 'SECOND', 6);"
      "INSERT INTO articles VALUES (CAST('b2' AS BLOB), 'BLOB', 7);"
      "INSERT INTO articles VALUES (NULL, 'NULL EAN', 8);"
      "INSERT INTO articles VALUES (123, 'NUMBER EAN', 9);"
      "INSERT INTO articles VALUES ('big', 'X', 99999999999);"
      "INSERT INTO articles VALUES ('txt', NULL, '12abc');"
      "INSERT INTO articles VALUES "
      "('long', '123456789012345678901234', 1.9)");
  ASSERT_EQ(LoadOutcome::kLoaded, LoadArticleTable(path_, &table_, &err_))
      << err_;
  // The expected values come from the store's own lookup, not from fixed values; x is in no row.
  for (const char* key : {"a1", "A1", "b2", "123", "big", "txt", "long", "x"}) {
    Article a;
    const std::string want = FindStoredArticle(path_, key, &a)
                                 ? a.nazwa + "|" + std::to_string(a.cena)
                                 : "-";
    EXPECT_EQ(want, Found(*table_, key)) << key;
  }
}

TEST_F(TableLoaderTest, WaitsForAWriterAndSaysWhenItHeldTheFileTooLong) {
  sqlite3* writer = OtherProgram(
      "INSERT INTO articles VALUES ('1', 'ONE', 1);"
      "BEGIN EXCLUSIVE");
  // One millisecond of busy waiting and one retry: the exclusive lock outlasts both, and the error
  // text is SQLite's own.
  EXPECT_EQ(LoadOutcome::kBusy, LoadArticleTable(path_, &table_, &err_,
                                                 /*busy_ms=*/1, /*retries=*/1));
  EXPECT_EQ("database is locked", err_);
  ASSERT_EQ(SQLITE_OK, Exec(writer, "COMMIT"));
  // Once COMMIT releases the lock, the default waits load the row.
  EXPECT_EQ(LoadOutcome::kLoaded, LoadArticleTable(path_, &table_, &err_));
  EXPECT_EQ("ONE|1", Found(*table_, "1"));
}

}  // namespace
}  // namespace spr
