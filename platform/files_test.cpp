#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// std::filesystem's view of a path of the platform layer's form (UTF-8 on
// Windows, where it then goes through the wide-character API).
std::filesystem::path FsPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// A folder whose name has letters the ANSI code page may lack (1252 has ó
// but neither Ł nor ź): each call must name the folder std::filesystem
// names, not another one made of the code page's stand-ins.
TEST(FilesTest, PathsWithPolishLettersNameTheSameFilesAsTheOsDoes) {
  TempDir dir;
  const std::string folder = dir.File(
      "Sklep \xC5\x81\xC3\xB3"
      "d\xC5\xBA");
  ASSERT_TRUE(CreateDirectory(folder, nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(FsPath(folder)));
  EXPECT_TRUE(DirectoryExists(folder));

  const std::string file = JoinPath(folder, "till.ok");
  std::FILE* f = OpenFile(file, "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::is_regular_file(FsPath(file)));
  FileId id;
  EXPECT_TRUE(FileExists(file) && FileExists(file, &id));
  LocalTime stamp;
  EXPECT_TRUE(SetFileModifiedTime(file, {2011, 1, 19, 14, 22, 4}));
  EXPECT_TRUE(FileModifiedDosTime(file, &stamp));
  EXPECT_EQ((LocalTime{2011, 1, 19, 14, 22, 4}), stamp);

  std::string err;
  const std::string stamp_file = JoinPath(folder, "last_date.txt");
  EXPECT_TRUE(ReplaceFileAtomically(stamp_file, "2011", &err)) << err;
  EXPECT_EQ("2011", ReadWholeFile(stamp_file));
  EXPECT_TRUE(RenameFile(stamp_file, file, &err)) << err;
  EXPECT_EQ(4u, std::filesystem::file_size(FsPath(file)));
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(std::filesystem::exists(FsPath(file)));

  // A relative path after moving into the folder.
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_TRUE(SetWorkingDirectory(folder, &err)) << err;
  WriteWholeFile("pomo.ini", "a=1");
  std::filesystem::current_path(before);
  EXPECT_TRUE(
      std::filesystem::is_regular_file(FsPath(JoinPath(folder, "pomo.ini"))));
}

}  // namespace
}  // namespace spr
