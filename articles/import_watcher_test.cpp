/*
 * Drives ImportWatcher::CheckImport against real files in a temporary folder, with a FakeClock
 * whose sleeps are recorded and can run a hook. The fixture's import callback counts calls, keeps
 * the settled look it was given, and calls committed only when import_result_ is true. This lets
 * tests see what was imported and whether last_date.txt was written before the summary. They also
 * see how the ten one-second waits, file changes during them, stamps and log lines combine.
 */
#include "articles/import_watcher.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/shared_file.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

// Even seconds, so the stamp passes unchanged through the two-second steps of a DOS time.
constexpr LocalTime kStamp{2011, 1, 19, 14, 22, 4};

class ImportWatcherTest : public ::testing::Test {
 protected:
  ImportWatcherTest() { log_.OpenLogFile(); }

  // Writes the file first and then sets its time, since writing would change the time again.
  void DropPriceFile(const std::string& bytes, LocalTime when = kStamp) {
    WriteWholeFile(till_, bytes);
    SetFileModifiedTime(till_, when);
  }
  std::string Log() { return ReadTextFile(dir_.File("LOG/20110119.log")); }
  std::string LastDate() { return ReadWholeFile(dir_.File("last_date.txt")); }

  TempDir dir_;
  const std::string till_ = dir_.File("till.ok");
  FakeClock clock_;
  DailyLog log_{clock_, dir_.path()};
  Settings settings_;
  int imports_ = 0;
  bool import_result_ = true;
  FileLook settled_;  // what the last import was told to apply
  // last_date.txt as the import found it once it had called `committed`,
  // where it logs its summary.
  std::string last_date_at_summary_;
  // Declared after every field its callback uses. committed runs before last_date.txt is read,
  // just as a real import logs its summary only after committing.
  ImportWatcher watcher_{
      clock_, log_, settings_,
      [this](const FileLook& settled, const std::function<void()>& committed) {
        ++imports_;
        settled_ = settled;
        if (import_result_) committed();
        last_date_at_summary_ = LastDate();
        return import_result_;
      },
      dir_.path()};
};

// SizeOfFile is the settled size, 5 for abcde, and the line is written after the ten-second wait.
const char kFillLine[] =
    "2011-01-19, 14:22:14, IP = ----------, Fill.ok - OK SizeOfFile: 5\n";

TEST_F(ImportWatcherTest, ImportsANewFileAfterTenSecondsAndRemembersIt) {
  DropPriceFile("abcde");
  watcher_.CheckImport();
  EXPECT_EQ(1, imports_);
  // Ten pauses of 1000 ms make up the settling wait.
  EXPECT_EQ(std::vector<int64_t>(10, 1000), clock_.Sleeps());
  EXPECT_EQ(kFillLine, Log());
  EXPECT_EQ("2011-01-19 14:22:04", LastDate());
  // Remembered before the import logs that it is done.
  EXPECT_EQ("2011-01-19 14:22:04", last_date_at_summary_);

  FileLook till;
  ASSERT_TRUE(LookAtFile(till_, &till));
  // The import was handed the very file version that the path names now.
  EXPECT_TRUE(SameFileVersion(till, settled_));

  watcher_.CheckImport();  // same stamp: nothing more, and no wait
  EXPECT_EQ(1, imports_);
  EXPECT_EQ(kFillLine, Log());
  EXPECT_EQ(10u, clock_.Sleeps().size());
}

TEST_F(ImportWatcherTest, NoFileMeansNoWaitAndNoLine) {
  watcher_.CheckImport();
  EXPECT_EQ(0, imports_);
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ("", Log());
}

TEST_F(ImportWatcherTest, FileThatGrowsOrVanishesDuringTheWaitIsLeft) {
  DropPriceFile("abc");
  // Each pause appends a byte, so the size at the end differs from the size at the start.
  clock_.OnSleep([&](int64_t) { AppendToFile(till_, "x"); });
  watcher_.CheckImport();
  EXPECT_EQ(0, imports_);

  clock_.OnSleep([&](int64_t) { RemoveFile(till_); });
  DropPriceFile("abc");
  watcher_.CheckImport();
  EXPECT_EQ(0, imports_);
  EXPECT_EQ("", Log());
  EXPECT_FALSE(FileExists(dir_.File("last_date.txt")));
}

// A till that deletes or replaces till.ok while the service waits for it
// to settle writes a new file, maybe still growing, while the old one held
// open keeps its size: the new one is applied only once it has settled.
TEST_F(ImportWatcherTest, FileReplacedDuringTheWaitIsLeftForTheNextTick) {
  const std::string tmp = dir_.File("till.tmp");
  static const struct {
    const char* how;
    bool by_rename;
  } kCases[] = {
      {"replaced by a rename", true},
      {"deleted and written anew", false},
  };
  for (const auto& c : kCases) {
    // Each case starts with no remembered stamp, so the first case's import cannot hide the
    // second's.
    RemoveFile(dir_.File("last_date.txt"));
    imports_ = 0;
    const std::string log_before = Log();
    DropPriceFile("abcde");
    // Only the first pause swaps the file; the 2-byte new file then keeps its size, yet it is left
    // because the path no longer names the file first looked at.
    int sleeps = 0;
    clock_.OnSleep([&](int64_t) {
      if (++sleeps != 1) return;
      if (c.by_rename) {
        WriteWholeFile(tmp, "ab");
        ASSERT_TRUE(RenameFile(tmp, till_, nullptr)) << c.how;
      } else {
        ASSERT_TRUE(RemoveFile(till_)) << c.how;
        WriteWholeFile(till_, "ab");
      }
    });
    watcher_.CheckImport();
    clock_.OnSleep(nullptr);
    EXPECT_EQ(0, imports_) << c.how;
    EXPECT_EQ(log_before, Log()) << c.how;
    EXPECT_FALSE(FileExists(dir_.File("last_date.txt"))) << c.how;

    // ab plus cdefgh is 8 bytes, the size the new Fill.ok line must show.
    AppendToFile(till_, "cdefgh");  // the till has finished
    SetFileModifiedTime(till_, {2011, 1, 19, 14, 23, 0});
    watcher_.CheckImport();
    EXPECT_EQ(1, imports_) << c.how;
    FileLook till;
    ASSERT_TRUE(LookAtFile(till_, &till));
    EXPECT_TRUE(SameFileVersion(till, settled_)) << c.how;
    const std::string new_lines = Log().substr(log_before.size());
    // Only the time differs from kFillLine, and the time has the same width, so exactly one line
    // was added.
    EXPECT_EQ(std::string(kFillLine).size(), new_lines.size()) << new_lines;
    EXPECT_NE(std::string::npos,
              new_lines.find(", IP = ----------, Fill.ok - OK SizeOfFile: 8\n"))
        << new_lines;
  }
}

// A stop request during the wait ends it at once, and nothing is applied.
TEST_F(ImportWatcherTest, StopDuringTheWaitEndsItAtOnce) {
  int pauses = 0;
  ImportWatcher watcher(
      clock_, log_, settings_,
      [this](const FileLook&, const std::function<void()>& committed) {
        ++imports_;
        committed();
        return true;
      },
      dir_.path(),
      [&](int64_t ms) {
        clock_.Advance(ms);
        // Returning true on the third call ends the loop after three pauses instead of ten.
        return ++pauses == 3;  // the stop comes in the third second
      });
  DropPriceFile("abcde");
  watcher.CheckImport();
  EXPECT_EQ(3, pauses);
  EXPECT_EQ(0, imports_);
  EXPECT_EQ("", Log());
  EXPECT_FALSE(FileExists(dir_.File("last_date.txt")));
}

// The 14:22:05 case is not imported because a DOS time moves in two-second steps and reads as
// 14:22:04. A stored stamp that kept its line break never equals a formatted one.
TEST_F(ImportWatcherTest, StampsDecideWhatIsNew) {
  static const struct {
    const char* last_date;  // nullptr: no last_date.txt
    LocalTime modified;
    bool imported;
  } kCases[] = {
      {nullptr, kStamp, true},
      {"2011-01-19 14:22:04", kStamp, false},
      {"2011-01-19 14:22:04", {2011, 1, 19, 14, 22, 5}, false},  // same step
      {"2011-01-19 14:22:04", {2011, 1, 19, 14, 22, 6}, true},
      {"2011-01-19 14:22:04\r\n", kStamp, true},  // a line break never matches
      {"2011-01-19 14:22:04\n", kStamp, true},
      {"2011-01-19", {2011, 1, 19, 0, 0, 0}, false},  // midnight: date alone
  };
  for (const auto& c : kCases) {
    if (c.last_date) {
      WriteWholeFile(dir_.File("last_date.txt"), c.last_date);
    } else {
      RemoveFile(dir_.File("last_date.txt"));
    }
    DropPriceFile("abcde", c.modified);
    imports_ = 0;
    // Counted per case, since the clock keeps every sleep since the fixture began.
    const size_t sleeps_before = clock_.Sleeps().size();
    watcher_.CheckImport();
    EXPECT_EQ(c.imported ? 1 : 0, imports_)
        << (c.last_date ? c.last_date : "(none)") << " vs "
        << FormatFileStamp(c.modified);
    // A stamp already imported is known at once: no ten-second wait.
    EXPECT_EQ(c.imported ? 10u : 0u, clock_.Sleeps().size() - sleeps_before)
        << FormatFileStamp(c.modified);
    if (c.imported) {
      EXPECT_EQ(FormatFileStamp(c.modified), LastDate());
    }
  }
}

TEST_F(ImportWatcherTest, EmptyLastDateIsLoggedAndTheFileImported) {
  // An empty last_date.txt reads as an empty stamp, which no file's stamp equals, so the file is
  // imported. The quiet first read logs nothing, hence only one error line.
  WriteWholeFile(dir_.File("last_date.txt"), "");
  DropPriceFile("abcde");
  watcher_.CheckImport();
  EXPECT_EQ(1, imports_);
  EXPECT_EQ(
      "2011-01-19, 14:22:14, IP = -----------, ERROR: empty file "
      "last_date.txt\n" +
          std::string(kFillLine),
      Log());
  EXPECT_EQ("2011-01-19 14:22:04", LastDate());
}

TEST_F(ImportWatcherTest, UnreadableLastDateIsLoggedAndNothingImported) {
  // A folder in its place cannot be opened, so StoredStamp fails and nothing is imported. Each
  // check logs the error after its full wait, ten seconds apart.
  CreateDirectory(dir_.File("last_date.txt"), nullptr);
  DropPriceFile("abcde");
  watcher_.CheckImport();
  watcher_.CheckImport();
  EXPECT_EQ(0, imports_);
  EXPECT_EQ(
      "2011-01-19, 14:22:14, IP = -----------, ERROR: opening last_date.txt\n"
      "2011-01-19, 14:22:24, IP = -----------, ERROR: opening last_date.txt\n",
      Log());
}

TEST_F(ImportWatcherTest, FailedImportIsTriedAgainOnTheNextTick) {
  DropPriceFile("abcde");
  // committed is not called, so no stamp is remembered and the next tick imports the same file
  // again.
  import_result_ = false;
  watcher_.CheckImport();
  watcher_.CheckImport();
  EXPECT_EQ(2, imports_);
  EXPECT_FALSE(FileExists(dir_.File("last_date.txt")));
  EXPECT_EQ(
      std::string(kFillLine) +
          "2011-01-19, 14:22:24, IP = ----------, Fill.ok - OK SizeOfFile: 5\n",
      Log());
}

TEST_F(ImportWatcherTest, PriceFileIsLookedForInTillDir) {
  CreateDirectory(dir_.File("kasa"), nullptr);
  settings_.TillDir = dir_.File("kasa");
  // With TillDir set, the file in the working folder is ignored.
  DropPriceFile("abcde");  // in the working folder: not the one
  watcher_.CheckImport();
  EXPECT_EQ(0, imports_);
  WriteWholeFile(dir_.File("kasa/till.ok"), "abcde");
  watcher_.CheckImport();
  EXPECT_EQ(1, imports_);
}

}  // namespace
}  // namespace spr
