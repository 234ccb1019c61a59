#include "platform/shared_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace spr {
namespace {

// What a till's export may do to the price file while the service holds it
// open; none of it may be refused.
TEST(SharedFileTest, HoldingTheFileRefusesNoOneElse) {
  TempDir dir;
  const std::string path = dir.File("till.ok");
  const std::string other = dir.File("till.tmp");
  const struct {
    const char* what;
    std::function<bool()> act;
    bool same_file_after;  // the path still names the file held
  } kCases[] = {
    {"replaced by a rename",
     [&] {
       WriteWholeFile(other, "new");
       return RenameFile(other, path, nullptr);
     },
     false},
    {"rewritten in place",
     [&] {
       std::FILE* f = std::fopen(path.c_str(), "wb");
       if (f == nullptr) return false;
       const bool written = std::fputs("new", f) >= 0;
       return std::fclose(f) == 0 && written;
     },
     true},
    {"deleted", [&] { return RemoveFile(path); }, false},
#if defined(_WIN32)
    {"copied over (copy /y)",
     [&] {
       WriteWholeFile(other, "new");
       return CopyFileA(other.c_str(), path.c_str(), FALSE) != 0;
     },
     true},
#endif
  };
  for (const auto& c : kCases) {
    WriteWholeFile(path, "old contents");
    FileId held, named;
    std::FILE* f = OpenSharedForReading(path, &held);
    ASSERT_NE(nullptr, f) << c.what;
    ASSERT_TRUE(FileExists(path, &named));
    EXPECT_EQ(named, held) << c.what;
    EXPECT_TRUE(c.act()) << c.what << ": " << LastOsError();
    const bool same = FileExists(path, &named) && named == held;
    std::fclose(f);
    EXPECT_EQ(c.same_file_after, same) << c.what;
  }
}

TEST(SharedFileTest, MissingFileDoesNotOpen) {
  TempDir dir;
  FileId id;
  EXPECT_EQ(nullptr, OpenSharedForReading(dir.File("till.ok"), &id));
}

}  // namespace
}  // namespace spr
