#include "articles/article_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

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

// A store file as staff make it with the sqlite3 shell: no index.
void MakeFileWithSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class ArticleStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<ArticleStore> NewStore() {
    return std::make_unique<ArticleStore>(path_);
  }

  // Creates the store with these records, in this order.
  void MakeStore(const std::vector<Article>& records) {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.Create());
    for (const Article& a : records) ASSERT_TRUE(store.Append(a));
    ASSERT_TRUE(store.Close());
    Told(store);
  }

  // The record `ean` finds, as "ean|nazwa|cena", or "-" when none.
  std::string Find(ArticleStore& store, const std::string& ean) {
    MutexLock lock(&store.lock());
    if (!store.Open()) {
      Told(store);
      return "(not open)";
    }
    std::string found = "-";
    if (store.Locate(ean))
      found = store.Ean() + "|" + store.Nazwa() + "|" + store.CenaText();
    store.Close();
    Told(store);
    return found;
  }
  std::string Find(const std::string& ean) { return Find(*NewStore(), ean); }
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

TEST_F(ArticleStoreTest, FieldsAndTheirLimitsSurviveCloseAndOpen) {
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

TEST_F(ArticleStoreTest, LocateIgnoresCaseAndFindsTheFirstInTableOrder) {
  MakeStore({{"abc123", "FIRST", 1},
             {"ABC123", "SECOND", 2},
             {std::string("5\0x", 3), "NUL X", 3}});
  auto store = NewStore();
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->Open());
  // Every byte counts, those after a NUL too.
  EXPECT_FALSE(store->Locate(std::string("5\0y", 3)));
  EXPECT_FALSE(store->Locate("5"));
  ASSERT_TRUE(store->Locate(std::string("5\0X", 3)));
  EXPECT_EQ("NUL X", store->Nazwa());
  ASSERT_TRUE(store->Locate("aBc123"));
  EXPECT_EQ("FIRST", store->Nazwa());
  EXPECT_FALSE(store->Locate("abc12"));
  EXPECT_EQ("FIRST", store->Nazwa());  // a miss keeps the current record
  ASSERT_TRUE(store->Delete());
  ASSERT_TRUE(store->Locate("ABC123"));
  EXPECT_EQ("SECOND", store->Nazwa());
  // An insert goes to the end of the table order.
  ASSERT_TRUE(store->Append({"Abc123", "THIRD", 3}));
  ASSERT_TRUE(store->Locate("abc123"));
  EXPECT_EQ("SECOND", store->Nazwa());
  EXPECT_TRUE(store->Close());
}

TEST_F(ArticleStoreTest, ChangesOfASessionAreWrittenTogetherAtClose) {
  MakeStore({{"1", "ONE", 100}, {"2", "TWO", 200}});
  auto store = NewStore();
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->Open());
  ASSERT_TRUE(store->Locate("1"));
  store->Edit();
  store->SetNazwa("UNO");
  store->SetCena(101);
  ASSERT_TRUE(store->Post());
  ASSERT_TRUE(store->Locate("2"));
  ASSERT_TRUE(store->Delete());
  store->Insert();
  store->SetEan("3");
  store->SetCena(300);
  ASSERT_TRUE(store->Post());
  EXPECT_EQ("3", store->Ean());  // the posted record is the current one
  ASSERT_TRUE(store->Locate("1"));
  EXPECT_EQ("UNO", store->Nazwa());  // the session sees its own changes
  EXPECT_EQ("ONE", SqlValue(path_, "SELECT nazwa FROM articles"));
  ASSERT_TRUE(store->Close());

  EXPECT_EQ("1|UNO|101", Find("1"));
  EXPECT_EQ("-", Find("2"));
  EXPECT_EQ("3||300", Find("3"));
  EXPECT_EQ("2", Count());
}

TEST_F(ArticleStoreTest, AnEditThatChangesTheEanMovesTheRecordInTheIndex) {
  MakeStore({{"1", "ONE", 100}, {"2", "TWO", 200}});
  auto store = NewStore();
  {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->Open());
    ASSERT_TRUE(store->Locate("1"));
    store->Edit();
    store->SetEan("11");
    ASSERT_TRUE(store->Post());
    ASSERT_TRUE(store->Locate("2"));
    store->Edit();
    store->SetCena(201);  // the ean stays
    ASSERT_TRUE(store->Post());
    ASSERT_TRUE(store->Close());
  }
  EXPECT_EQ("-", Find(*store, "1"));
  EXPECT_EQ("11|ONE|100", Find(*store, "11"));
  EXPECT_EQ("2|TWO|201", Find(*store, "2"));
  EXPECT_EQ("2", Count());
}

TEST_F(ArticleStoreTest, CreateMakesTheFileOnlyAtClose) {
  auto store = NewStore();
  MutexLock lock(&store->lock());
  ASSERT_TRUE(store->Create());
  EXPECT_FALSE(store->FileExists());
  ASSERT_TRUE(store->Close());
  EXPECT_TRUE(store->FileExists());
  EXPECT_FALSE(FileExists(path_ + ".new"));
  EXPECT_EQ("0", Count());
  ASSERT_TRUE(store->Open());
  EXPECT_FALSE(store->Locate("1"));
  EXPECT_TRUE(store->Close());
  // A second create would replace the file: refused.
  EXPECT_FALSE(store->Create());
  EXPECT_EQ(LogLine("ERROR: pomo.dat - exists already, not created"),
            Told(*store));
}

// Changes an open store: deletes "1", adds "2" and many more, so that
// SQLite has to spill pages into the file before the commit.
void ChangeALot(ArticleStore& store) REQUIRES(store.lock()) {
  ASSERT_TRUE(store.Locate("1"));
  ASSERT_TRUE(store.Delete());
  for (int i = 2; i < 60000; ++i)
    ASSERT_TRUE(store.Append({std::to_string(i), "SOME LONG NAME HERE", i}));
}

TEST_F(ArticleStoreTest, AStoreDestroyedWithoutCloseWritesNothing) {
  MakeStore({{"1", "ONE", 100}});
  const std::string before = ReadWholeFile(path_);
  {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.Open());
    ChangeALot(store);
  }  // destroyed open: rolled back
  EXPECT_EQ(before, ReadWholeFile(path_));
  EXPECT_EQ("1|ONE|100", Find("1"));

  RemoveFile(path_);
  {
    ArticleStore store(path_);
    MutexLock lock(&store.lock());
    ASSERT_TRUE(store.Create());
    ASSERT_TRUE(store.Append({"1", "ONE", 100}));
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
        if (!store.Open()) std::_Exit(2);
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
        if (!store.Create()) std::_Exit(2);
        ChangeALot(store);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(FileExists(path_));
  MakeStore({{"7", "SEVEN", 700}});  // the stale new file is not in the way
  EXPECT_EQ("7|SEVEN|700", Find("7"));
  EXPECT_EQ("1", Count());
}

TEST_F(ArticleStoreTest, ALookupSessionLeavesTheFileAlone) {
  MakeStore({{"1", "ONE", 100}});
  const LocalTime old_stamp{2010, 1, 1, 12, 0, 0};
  ASSERT_TRUE(SetFileModifiedTime(path_, old_stamp));
  const std::string before = ReadWholeFile(path_);
  auto store = NewStore();
  for (int i = 0; i < 3; ++i) EXPECT_EQ("1|ONE|100", Find(*store, "1"));
  {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->Open());
    ASSERT_TRUE(store->Locate("1"));
    store->Edit();
    store->SetCena(100);  // posting the same values changes nothing
    ASSERT_TRUE(store->Post());
    ASSERT_TRUE(store->Close());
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
    EXPECT_FALSE(store.Open()) << c.what;
    EXPECT_FALSE(store.IsOpen()) << c.what;
    EXPECT_FALSE(store.Locate("1")) << c.what;
    EXPECT_FALSE(store.Create()) << c.what;  // and never replaced
    EXPECT_TRUE(store.Close()) << c.what;
    EXPECT_EQ(LogLine(std::string("ERROR: pomo.dat - ") + c.reason) +
                  LogLine("ERROR: pomo.dat - exists already, not created"),
              Told(store))
        << c.what;
    EXPECT_EQ(before, ReadWholeFile(path)) << c.what;
  }
}

TEST_F(ArticleStoreTest, AFolderInThePlaceOfTheStore) {
  ASSERT_TRUE(CreateDirectory(path_, nullptr));
  auto store = NewStore();
  MutexLock lock(&store->lock());
  EXPECT_FALSE(store->FileExists());
  EXPECT_FALSE(store->Open());
  EXPECT_EQ(LogLine("ERROR: pomo.dat - unable to open database file"),
            Told(*store));
  EXPECT_TRUE(DirectoryExists(path_));
}

TEST_F(ArticleStoreTest, AStoreWithoutOurIndexWorksAndGetsItOnWrite) {
  MakeFileWithSql(path_,
                  "CREATE TABLE articles (ean TEXT, nazwa BLOB, cena INTEGER);"
                  "INSERT INTO articles VALUES ('x1', 'FIRST', 5);"
                  "INSERT INTO articles VALUES ('X1', 'SECOND', 6);");
  const std::string before = ReadWholeFile(path_);
  EXPECT_EQ("x1|FIRST|5", Find("X1"));
  EXPECT_EQ(before, ReadWholeFile(path_));  // a lookup adds no index

  auto store = NewStore();
  {
    MutexLock lock(&store->lock());
    ASSERT_TRUE(store->Open());
    ASSERT_TRUE(store->Append({"2", "TWO", 2}));
    ASSERT_TRUE(store->Close());
  }
  EXPECT_EQ("articles_ean_nocase",
            SqlValue(path_,
                     "SELECT name FROM sqlite_master WHERE type = "
                     "'index'"));
  EXPECT_EQ("x1|FIRST|5", Find(*store, "X1"));
}

TEST_F(ArticleStoreTest, LocateSearchesTheIndexWithoutSorting) {
  MakeStore({{"1", "ONE", 1}});
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK,
            sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK,
            sqlite3_prepare_v2(db,
                               "EXPLAIN QUERY PLAN SELECT rowid, ean, nazwa, "
                               "cena FROM articles WHERE ean = ?1 COLLATE "
                               "NOCASE AND CAST(upper(ean) AS BLOB) = "
                               "CAST(upper(?1) AS BLOB) ORDER BY rowid LIMIT 1",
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
  EXPECT_EQ("1|OLD|1", Find(*store, "1"));
  {
    ArticleStore other(dir_.File("other.dat"));
    MutexLock lock(&other.lock());
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(other.Append({"1", "NEW", 2}));
    ASSERT_TRUE(other.Close());
  }
  ASSERT_TRUE(RenameFile(dir_.File("other.dat"), path_, nullptr));
  EXPECT_EQ("1|NEW|2", Find(*store, "1"));
  ASSERT_TRUE(RemoveFile(path_));
  EXPECT_EQ("(not open)", Find(*store, "1"));
  EXPECT_EQ(LogLine("ERROR: pomo.dat - unable to open database file"), Told());
}

TEST_F(ArticleStoreTest, SessionsOfTwoStoresOnOneFile) {
  MakeStore({{"1", "ONE", 1}});
  auto reader = NewStore();
  auto writer = NewStore();
  MutexLock reader_lock(&reader->lock());
  MutexLock writer_lock(&writer->lock());
  ASSERT_TRUE(reader->Open());
  ASSERT_TRUE(reader->Locate("1"));  // and stays open

  ASSERT_TRUE(writer->Open());
  ASSERT_TRUE(writer->Append({"2", "TWO", 2}));
  ASSERT_TRUE(writer->Close());
  EXPECT_EQ("2", Count());

  ASSERT_TRUE(writer->Open());
  ASSERT_TRUE(writer->Append({"3", "THREE", 3}));  // holds the write lock
  ASSERT_TRUE(reader->Locate("2"));                // reads what is committed
  EXPECT_FALSE(reader->Append({"4", "FOUR", 4}));
  EXPECT_FALSE(reader->Append({"5", "FIVE", 5}));  // logged once
  EXPECT_FALSE(reader->Close());
  ASSERT_TRUE(writer->Close());
  EXPECT_EQ(LogLine("ERROR: pomo.dat - database is locked") +
                LogLine("ERROR: pomo.dat - not written: changes dropped "
                        "after an error"),
            Told(*reader));
  EXPECT_EQ("3", Count());
  EXPECT_EQ("-", Find("4"));
}

}  // namespace
}  // namespace spr
