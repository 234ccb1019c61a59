#include "articles/article_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "articles/store_schema.h"
#include "platform/files.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

// The first column of the first row of `sql`, read with a connection of its
// own; "" when there is no row.
std::string SqlValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string value = "(error)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    value = "";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      if (text != nullptr) value = reinterpret_cast<const char*>(text);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// The record `ean` names, as the store finds it, read with a connection of
// its own: "ean|nazwa|cena", or "-" when none.
std::string Find(const std::string& path, const std::string& ean) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string found = "(error)";
  if (sqlite3_prepare_v2(db, kFindArticleSql, -1, &stmt, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, ean.data(), static_cast<int>(ean.size()),
                      SQLITE_STATIC);
    found = "-";
    if (sqlite3_step(stmt) == SQLITE_ROW)
      found = ColumnBytes(stmt, 1) + "|" + ColumnBytes(stmt, 2) + "|" +
              ColumnBytes(stmt, 3);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return found;
}

// A store file as staff make it with the sqlite3 shell: no index.
void MakeFileWithSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

using Change = ArticleStore::Change;

class ArticleStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<ArticleStore> NewStore() {
    return std::make_unique<ArticleStore>(path_);
  }

  // Creates the store with these records (eans unique), in this order.
  void MakeStore(const std::vector<Article>& records) {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    for (const Article& a : records)
      ASSERT_EQ(Change::kInserted, store.Upsert(a)) << a.ean;
    ASSERT_TRUE(store.Commit());
    Told(store);
  }

  std::string Find(const std::string& ean) { return ::spr::Find(path_, ean); }
  std::string Count() {
    return SqlValue(path_, "SELECT count(*) FROM articles");
  }
  // What the stores the test used said failed, a line each, as the log
  // would get it; `store`'s failures are taken first.
  std::string Told(ArticleStore& store) REQUIRES(store.lock()) {
    for (const std::string& failure : store.TakeFailures())
      told_ += LogLine("ERROR: " + failure);
    return told_;
  }
  std::string Told() { return told_; }
  static std::string LogLine(const std::string& message) {
    return message + "\n";
  }

  TempDir dir_;
  std::string told_;
  const std::string path_ = dir_.File("pomo.dat");
};

TEST_F(ArticleStoreTest, FieldsAndTheirLimitsSurviveCommitAndOpen) {
  const std::string name20 = "ZO\xA6\xD0W \x88\xA5KI 12345678X";  // ZOŁĄDW...
  MakeStore({{"5901234123457", "MLEKO", 1299},
             {"12345678901234567", name20 + "CUT", -7},
             {"max", std::string("A\0B", 3), INT32_MAX},
             {"min", "", INT32_MIN}});
  EXPECT_EQ("5901234123457|MLEKO|1299", Find("5901234123457"));
  EXPECT_EQ("1234567890123|" + name20.substr(0, 20) + "|-7",
            Find("1234567890123"));
  EXPECT_EQ("-", Find("12345678901234567"));  // the key is not cut
  EXPECT_EQ(std::string("max|A\0B|2147483647", 18), Find("max"));
  EXPECT_EQ("min||-2147483648", Find("min"));

  // The file is the agreed interface: this schema, names stored as bytes.
  EXPECT_EQ("CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER)",
            SqlValue(path_,
                     "SELECT sql FROM sqlite_master WHERE name = "
                     "'articles'"));
  EXPECT_EQ("blob", SqlValue(path_, "SELECT typeof(nazwa) FROM articles"));
  EXPECT_EQ("", Told());
}

// An ean names the first record in table order whose ean is the same but
// for ASCII letter case, every byte compared, those after a NUL too.
TEST_F(ArticleStoreTest, AnEanNamesTheFirstMatchIgnoringCase) {
  MakeFileWithSql(path_,
                  "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);"
                  "INSERT INTO articles VALUES ('abc123', 'FIRST', 1);"
                  "INSERT INTO articles VALUES ('ABC123', 'SECOND', 2);"
                  "INSERT INTO articles VALUES "
                  "(CAST(x'350078' AS TEXT), 'NUL X', 3);");
  auto store = NewStore();
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->OpenOrCreate());
  EXPECT_EQ(Change::kNotThere, store->Delete(std::string("5\0y", 3)));
  EXPECT_EQ(Change::kNotThere, store->Delete("5"));
  EXPECT_EQ(Change::kNotThere, store->Delete("abc12"));
  EXPECT_EQ(Change::kModified, store->Upsert({std::string("5\0X", 3), "N", 4}));
  EXPECT_EQ(Change::kModified, store->Upsert({"aBc123", "FIRST2", 1}));
  EXPECT_EQ(Change::kDeleted, store->Delete("ABC123"));  // the first one
  EXPECT_EQ(Change::kModified, store->Upsert({"abc123", "SECOND2", 2}));
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ("ABC123|SECOND2|2", Find("abc123"));
  EXPECT_EQ(std::string("5\0x|N|4", 7), Find(std::string("5\0X", 3)));
  EXPECT_EQ("2", Count());
}

TEST_F(ArticleStoreTest, ChangesOfASessionAreWrittenTogetherAtCommit) {
  MakeStore({{"1", "ONE", 100}, {"2", "TWO", 200}});
  auto store = NewStore();
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->OpenOrCreate());
  EXPECT_EQ(Change::kModified, store->Upsert({"1", "UNO", 101}));
  EXPECT_EQ(Change::kDeleted, store->Delete("2"));
  EXPECT_EQ(Change::kNotThere, store->Delete("2"));  // sees its own changes
  EXPECT_EQ(Change::kInserted, store->Upsert({"3", "", 300}));
  EXPECT_EQ("ONE", SqlValue(path_, "SELECT nazwa FROM articles"));
  EXPECT_EQ("1|ONE|100", Find("1"));
  ASSERT_TRUE(store->Commit());

  EXPECT_EQ("1|UNO|101", Find("1"));
  EXPECT_EQ("-", Find("2"));
  EXPECT_EQ("3||300", Find("3"));
  EXPECT_EQ("2", Count());
  EXPECT_EQ("", Told(*store));
}

TEST_F(ArticleStoreTest, ANewStoreAppearsOnlyAtCommit) {
  auto store = NewStore();
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->OpenOrCreate());
  EXPECT_FALSE(FileExists(path_));
  ASSERT_TRUE(store->Commit());
  EXPECT_TRUE(FileExists(path_));
  EXPECT_FALSE(FileExists(path_ + ".new"));
  EXPECT_EQ("0", Count());
  ASSERT_TRUE(store->OpenOrCreate());  // opened now, not created again
  EXPECT_EQ(Change::kNotThere, store->Delete("1"));
  EXPECT_TRUE(store->Commit());
  EXPECT_TRUE(store->Commit());  // nothing open: nothing to do
  EXPECT_EQ("", Told(*store));
}

// Changes an open store: deletes "1", adds "2" and many more, so that
// SQLite has to spill pages into the file before the commit.
void ChangeALot(ArticleStore& store) REQUIRES(store.lock()) {
  ASSERT_EQ(Change::kDeleted, store.Delete("1"));
  for (int i = 2; i < 60000; ++i)
    ASSERT_EQ(Change::kInserted,
              store.Upsert({std::to_string(i), "SOME LONG NAME HERE", i}));
}

TEST_F(ArticleStoreTest, AStoreDestroyedOrAbandonedWritesNothing) {
  MakeStore({{"1", "ONE", 100}});
  const std::string before = ReadWholeFile(path_);
  {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    ChangeALot(store);
  }  // destroyed open: rolled back
  EXPECT_EQ(before, ReadWholeFile(path_));
  {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    ChangeALot(store);
    store.Abandon();
    EXPECT_TRUE(store.Commit());  // nothing left to write
  }
  EXPECT_EQ(before, ReadWholeFile(path_));
  EXPECT_EQ("1|ONE|100", Find("1"));

  RemoveFile(path_);
  {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.OpenOrCreate());
    ASSERT_EQ(Change::kInserted, store.Upsert({"1", "ONE", 100}));
  }
  EXPECT_FALSE(FileExists(path_));
  EXPECT_FALSE(FileExists(path_ + ".new"));
}

// A process killed in the middle of a session, with changes already in
// the file's journal, leaves the store as it was.
TEST_F(ArticleStoreTest, AKilledProcessLeavesTheStoreAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MakeStore({{"1", "ONE", 100}});
  EXPECT_EXIT(
      {
        ArticleStore store(path_);
        store.lock().Lock();
        if (!store.OpenOrCreate()) std::_Exit(2);
        ChangeALot(store);
        std::_Exit(FileExists(path_ + "-journal") ? 1 : 3);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ("1|ONE|100", Find("1"));
  EXPECT_EQ("1", Count());

  RemoveFile(path_);
  EXPECT_EXIT(
      {
        ArticleStore store(path_);
        store.lock().Lock();
        if (!store.OpenOrCreate()) std::_Exit(2);
        if (store.Upsert({"1", "ONE", 100}) != Change::kInserted) std::_Exit(4);
        ChangeALot(store);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(FileExists(path_));
  MakeStore({{"7", "SEVEN", 700}});  // the stale new file is not in the way
  EXPECT_EQ("7|SEVEN|700", Find("7"));
  EXPECT_EQ("1", Count());
}

// The fast path: a record that would not change is not written, and a
// session that writes nothing leaves the file as it was, time stamp too.
TEST_F(ArticleStoreTest, ASessionThatChangesNothingLeavesTheFileAlone) {
  MakeStore({{"1", "ONE", 100}, {"2", "TWO-AND-MORE-THAN-20!", 200}});
  const LocalTime old_stamp{2010, 1, 1, 12, 0, 0};
  ASSERT_TRUE(SetFileModifiedTime(path_, old_stamp));
  const std::string before = ReadWholeFile(path_);
  auto store = NewStore();
  for (int i = 0; i < 3; ++i) {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->OpenOrCreate());
    EXPECT_EQ(Change::kModified, store->Upsert({"1", "ONE", 100}));
    EXPECT_EQ(Change::kModified,
              store->Upsert({"2", "TWO-AND-MORE-THAN-20?", 200}));  // cut
    EXPECT_EQ(Change::kNotThere, store->Delete("3"));
    ASSERT_TRUE(store->Commit());
  }
  LocalTime stamp;
  ASSERT_TRUE(FileModifiedDosTime(path_, &stamp));
  EXPECT_EQ(old_stamp, stamp);
  EXPECT_EQ(before, ReadWholeFile(path_));
  for (const char* side : {"-journal", "-wal", "-shm"})
    EXPECT_FALSE(FileExists(path_ + side)) << side;
}

TEST_F(ArticleStoreTest, AFileThatIsNoStoreIsReportedAndNeverTouched) {
  static const struct {
    const char* what;
    std::string bytes;  // the file's contents; SQL to run when sql is set
    bool sql;
    const char* reason;
  } kCases[] = {
      {"garbage", std::string(3000, '\x5A'), false, "file is not a database"},
      {"empty file", "", false, "no table articles (ean, nazwa, cena)"},
      {"other table", "CREATE TABLE towary (ean TEXT, nazwa BLOB, cena INT)",
       true, "no table articles (ean, nazwa, cena)"},
      {"other columns", "CREATE TABLE articles (ean TEXT, name BLOB, cena INT)",
       true, "no table articles (ean, nazwa, cena)"},
      {"a view",
       "CREATE TABLE t (ean, nazwa, cena);"
       "CREATE VIEW articles AS SELECT * FROM t",
       true, "no table articles (ean, nazwa, cena)"},
  };
  for (const auto& c : kCases) {
    told_.clear();
    TempDir dir;
    const std::string path = dir.File("pomo.dat");
    if (c.sql)
      MakeFileWithSql(path, c.bytes);
    else
      WriteWholeFile(path, c.bytes);
    const std::string before = ReadWholeFile(path);
    ArticleStore store(path);
    MutexLock lock(&store.lock());
    EXPECT_FALSE(store.OpenOrCreate()) << c.what;  // and never replaced
    EXPECT_EQ(Change::kFailed, store.Upsert({"1", "ONE", 1})) << c.what;
    EXPECT_EQ(Change::kFailed, store.Delete("1")) << c.what;
    EXPECT_TRUE(store.Commit()) << c.what;  // nothing open
    EXPECT_EQ(LogLine(std::string("ERROR: pomo.dat - ") + c.reason),
              Told(store))
        << c.what;
    EXPECT_EQ(before, ReadWholeFile(path)) << c.what;
  }
}

TEST_F(ArticleStoreTest, AFolderInThePlaceOfTheStore) {
  ASSERT_TRUE(CreateDirectory(path_, nullptr));
  auto store = NewStore();
  MutexLock lock(&store->lock());
  EXPECT_FALSE(store->OpenOrCreate());
  EXPECT_EQ(LogLine("ERROR: pomo.dat - not a regular file"), Told(*store));
  EXPECT_TRUE(DirectoryExists(path_));
}

TEST_F(ArticleStoreTest, AStoreWithoutOurIndexWorksAndGetsItOnWrite) {
  MakeFileWithSql(path_,
                  "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);"
                  "INSERT INTO articles VALUES ('x1', 'FIRST', 5);"
                  "INSERT INTO articles VALUES ('X1', 'SECOND', 6);");
  const std::string before = ReadWholeFile(path_);
  auto store = NewStore();
  {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->OpenOrCreate());
    EXPECT_EQ(Change::kModified, store->Upsert({"X1", "FIRST", 5}));
    ASSERT_TRUE(store->Commit());
  }
  EXPECT_EQ(before, ReadWholeFile(path_));  // no write, no index
  {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->OpenOrCreate());
    ASSERT_EQ(Change::kInserted, store->Upsert({"2", "TWO", 2}));
    ASSERT_TRUE(store->Commit());
  }
  EXPECT_EQ("articles_ean_nocase",
            SqlValue(path_,
                     "SELECT name FROM sqlite_master WHERE type = "
                     "'index'"));
  EXPECT_EQ("x1|FIRST|5", Find("X1"));
}

TEST_F(ArticleStoreTest, FindingARecordSearchesTheIndexWithoutSorting) {
  MakeStore({{"1", "ONE", 1}});
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK,
            sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(
      SQLITE_OK,
      sqlite3_prepare_v2(
          db, (std::string("EXPLAIN QUERY PLAN ") + kFindArticleSql).c_str(),
          -1, &stmt, nullptr));
  std::string plan;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) +
            std::string("\n");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  EXPECT_EQ("SEARCH articles USING INDEX articles_ean_nocase (ean=?)\n", plan);
}

// The store holds nothing of the file between sessions: another program
// may replace or delete it, and the next session reads what is there.
TEST_F(ArticleStoreTest, AStoreFileReplacedBetweenSessionsIsReadAfresh) {
  MakeStore({{"1", "OLD", 1}});
  auto store = NewStore();
  {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->OpenOrCreate());
    ASSERT_TRUE(store->Commit());
  }
  {
    ArticleStore other(dir_.File("other.dat"));
    MutexLock lock(&other.lock());
    ASSERT_TRUE(other.OpenOrCreate());
    ASSERT_EQ(Change::kInserted, other.Upsert({"2", "NEW", 2}));
    ASSERT_TRUE(other.Commit());
  }
  ASSERT_TRUE(RenameFile(dir_.File("other.dat"), path_, nullptr));
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->OpenOrCreate());
  EXPECT_EQ(Change::kNotThere, store->Delete("1"));
  EXPECT_EQ(Change::kModified, store->Upsert({"2", "NEWER", 3}));
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ("2|NEWER|3", Find("2"));
  ASSERT_TRUE(RemoveFile(path_));
  ASSERT_TRUE(store->OpenOrCreate());  // gone: a new store
  EXPECT_EQ(Change::kInserted, store->Upsert({"2", "NEWEST", 4}));
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ("2|NEWEST|4", Find("2"));
  EXPECT_EQ("", Told(*store));
}

TEST_F(ArticleStoreTest, SessionsOfTwoStoresOnOneFile) {
  MakeStore({{"1", "ONE", 1}});
  auto reader = NewStore();
  auto writer = NewStore();
  MutexLock reader_lock(&reader->lock());
  MutexLock writer_lock(&writer->lock());
  ASSERT_TRUE(reader->OpenOrCreate());  // and stays open

  ASSERT_TRUE(writer->OpenOrCreate());
  ASSERT_EQ(Change::kInserted, writer->Upsert({"2", "TWO", 2}));
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ("2", Count());

  ASSERT_TRUE(writer->OpenOrCreate());
  ASSERT_EQ(Change::kInserted, writer->Upsert({"3", "THREE", 3}));
  // The other session reads what is committed, and cannot write.
  EXPECT_EQ(Change::kModified, reader->Upsert({"2", "TWO", 2}));
  EXPECT_EQ(Change::kNotThere, reader->Delete("3"));
  EXPECT_EQ(Change::kFailed, reader->Upsert({"4", "FOUR", 4}));
  EXPECT_EQ(Change::kFailed, reader->Upsert({"5", "FIVE", 5}));  // told once
  EXPECT_FALSE(reader->Commit());
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(LogLine("ERROR: pomo.dat - database is locked") +
                LogLine("ERROR: pomo.dat - not written: changes dropped "
                        "after an error"),
            Told(*reader));
  EXPECT_EQ("3", Count());
  EXPECT_EQ("-", Find("4"));
}

}  // namespace
}  // namespace spr
