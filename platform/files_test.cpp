#include "platform/files.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace spr {
namespace {

// The price file's time stamp: its last-write time in local time, in the
// DOS date-time's two-second steps, whatever the season.
TEST(FilesTest, ModifiedTimeComesBackInLocalTimeAndTwoSecondSteps) {
  const struct {
    LocalTime written;
    LocalTime stamp;
  } kCases[] = {
      {{2011, 1, 19, 14, 22, 5}, {2011, 1, 19, 14, 22, 4}},  // odd: down
      {{2011, 1, 19, 14, 22, 4}, {2011, 1, 19, 14, 22, 4}},
      {{2011, 7, 1, 12, 0, 59}, {2011, 7, 1, 12, 0, 58}},  // summer time
      {{2011, 7, 2, 0, 0, 1}, {2011, 7, 2, 0, 0, 0}},      // midnight
      {{1999, 12, 31, 23, 59, 59}, {1999, 12, 31, 23, 59, 58}},
      {{2030, 2, 28, 6, 30, 30}, {2030, 2, 28, 6, 30, 30}},
  };
  TempDir dir;
  const std::string path = dir.File("till.ok");
  WriteWholeFile(path, "x");
  for (const auto& c : kCases) {
    ASSERT_TRUE(SetFileModifiedTime(path, c.written));
    LocalTime stamp;
    ASSERT_TRUE(FileModifiedDosTime(path, &stamp));
    EXPECT_EQ(c.stamp, stamp)
        << c.written.year << "-" << c.written.month << "-" << c.written.day
        << " " << c.written.hour << ":" << c.written.minute << ":"
        << c.written.second << " came back as " << stamp.hour << ":"
        << stamp.minute << ":" << stamp.second;
  }
  LocalTime none;
  EXPECT_FALSE(FileModifiedDosTime(dir.File("missing"), &none));
}

// The start's look at TillDir: a folder it can list, or why not.
TEST(FilesTest, CanReadDirectorySaysWhyNot) {
  TempDir dir;
  WriteWholeFile(dir.File("till.ok"), "x");
  CreateDirectory(dir.File("kasa"), nullptr);
  const struct {
    std::string path;
    bool readable;
  } kCases[] = {
      {dir.path(), true},
      {dir.File("kasa"), true},
      {dir.File("missing"), false},
      {dir.File("till.ok"), false},  // a file, not a folder
      {"", false},
  };
  for (const auto& c : kCases) {
    std::string err;
    EXPECT_EQ(c.readable, CanReadDirectory(c.path, &err)) << c.path;
    EXPECT_EQ(c.readable, err.empty()) << c.path << ": " << err;
  }
}

}  // namespace
}  // namespace spr
