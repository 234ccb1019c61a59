#include "platform/shared_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
// <windows.h> makes CreateDirectory a macro; ours is spr::CreateDirectory.
#undef CreateDirectory

#include "platform/wide_text_windows.h"
#else
#include <sys/stat.h>
#endif

namespace spr {
namespace {

constexpr char kOld[] = "old contents";

// What a till's export may do to the price file while the service looks at
// it or reads it.
struct TillAction {
  const char* what;
  std::function<bool(const std::string& path)> act;
  bool same_file_after;  // the path still names the same file, same size
};

std::vector<TillAction> TillActions(const std::string& tmp) {
  return {
    {"replaced by a rename",
     [tmp](const std::string& path) {
       WriteWholeFile(tmp, kOld);  // even one of the same size
       return RenameFile(tmp, path, nullptr);
     },
     false},
        {"rewritten in place",
         [](const std::string& path) {
           std::FILE* f = std::fopen(path.c_str(), "wb");
           if (f == nullptr) return false;
           const bool written = std::fputs(kOld, f) >= 0;
           return std::fclose(f) == 0 && written;
         },
         true},
        {"deleted", [](const std::string& path) { return RemoveFile(path); },
         false},
        {"deleted and written anew",
         [](const std::string& path) {
           if (!RemoveFile(path)) return false;
           WriteWholeFile(path, kOld);
           return true;
         },
         false},
#if defined(_WIN32)
        {"copied over (copy /y)",
         [tmp](const std::string& path) {
           WriteWholeFile(tmp, "new");
           return CopyFileW(Widen(tmp).c_str(), Widen(path).c_str(), FALSE) !=
                  0;
         },
         false},
#endif
  };
}

// The wait for the price file to settle refuses the till nothing, and
// tells the file it began with from any other.
TEST(SharedFileTest, SettlingFileStandsInNoOnesWay) {
  TempDir dir;
  const std::string path = dir.File("till.ok");
  for (const TillAction& a : TillActions(dir.File("till.tmp"))) {
    WriteWholeFile(path, kOld);
    FileId before;
    ASSERT_TRUE(FileExists(path, &before));
    SettlingFile file;
    ASSERT_TRUE(file.Begin(path)) << a.what;
    EXPECT_EQ(before, file.id()) << a.what;
    EXPECT_TRUE(a.act(path)) << a.what << ": " << LastOsError();
    FileLook settled;
    const bool same = file.End(&settled);
#if defined(_WIN32)
    // Under wine a file's index is the host's inode number, which a new
    // file may take over at once (NTFS never gives a new file an old
    // index); a new file of another size is told apart all the same.
    if (std::string(a.what) == "deleted and written anew") continue;
#endif
    EXPECT_EQ(a.same_file_after, same) << a.what;
    if (a.same_file_after) {
      FileLook now;
      ASSERT_TRUE(LookAtFile(path, &now));
      EXPECT_TRUE(SameFileVersion(now, settled)) << a.what;
      EXPECT_EQ(12, settled.size) << a.what;
    }
  }
  SettlingFile missing;
  EXPECT_FALSE(missing.Begin(dir.File("none.ok")));
}

// The import's read lets the till rewrite, delete or copy over the file
// meanwhile (and, but on Windows, replace it by a rename).
TEST(SharedFileTest, ReadingTheFileRefusesTheTillNothingButARenameOnWindows) {
  TempDir dir;
  const std::string path = dir.File("till.ok");
  for (const TillAction& a : TillActions(dir.File("till.tmp"))) {
#if defined(_WIN32)
    // Windows lets no rename replace a file held open, whatever the sharing.
    if (std::string(a.what) == "replaced by a rename") continue;
    // Nor a new file take the name of a deleted one still held open.
    if (std::string(a.what) == "deleted and written anew") continue;
#endif
    WriteWholeFile(path, kOld);
    FileId held, named;
    std::FILE* f = OpenSharedForReading(path, &held);
    ASSERT_NE(nullptr, f) << a.what;
    ASSERT_TRUE(FileExists(path, &named));
    EXPECT_EQ(named, held) << a.what;
    EXPECT_TRUE(a.act(path)) << a.what << ": " << LastOsError();
    std::fclose(f);
  }
  FileId id;
  EXPECT_EQ(nullptr, OpenSharedForReading(dir.File("none.ok"), &id));
}

// The whole file in memory, with the look of the version read; a file
// that is not there, is too large or is no regular file is not read, and
// a FIFO does not hold the read up.
TEST(SharedFileTest, ReadsAWholeFileAndTellsTheVersionItRead) {
  TempDir dir;
  const std::string path = dir.File("till.ok");
  const std::string contents(200000, 'x');
  WriteWholeFile(path, contents);
  std::string bytes, err;
  FileLook read, named;
  ASSERT_EQ(WholeRead::kRead,
            ReadWholeSharedFile(path, 1 << 20, &bytes, &read, &err))
      << err;
  EXPECT_EQ(contents, bytes);
  ASSERT_TRUE(LookAtFile(path, &named));
  EXPECT_TRUE(SameFileVersion(named, read));

  // Written anew in place, the same size: another version.
  WriteWholeFile(path, std::string(200000, 'y'));
  LocalTime later{2030, 1, 2, 3, 4, 6};
  ASSERT_TRUE(SetFileModifiedTime(path, later));
  ASSERT_TRUE(LookAtFile(path, &named));
  EXPECT_FALSE(SameFileVersion(named, read));

  EXPECT_EQ(WholeRead::kFailed,
            ReadWholeSharedFile(path, 1000, &bytes, &read, &err));
  EXPECT_EQ(
      WholeRead::kCannotOpen,
      ReadWholeSharedFile(dir.File("none.ok"), 1000, &bytes, &read, &err));
  ASSERT_TRUE(CreateDirectory(dir.File("folder.ok"), nullptr));
  EXPECT_NE(WholeRead::kRead, ReadWholeSharedFile(dir.File("folder.ok"), 1000,
                                                  &bytes, &read, &err));
#if !defined(_WIN32)
  const std::string fifo = dir.File("fifo.ok");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  EXPECT_EQ(WholeRead::kFailed,
            ReadWholeSharedFile(fifo, 1000, &bytes, &read, &err));
  EXPECT_EQ("not a regular file", err);
#endif
}

}  // namespace
}  // namespace spr
