#include "support/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/os_text.h"
#include "testing/temp_dir.h"

namespace spr {
namespace {

TEST(SettingsTest, ValueIsTheTrimmedTextAfterTheFirstEquals) {
  static const struct {
    const char* line;
    const char* value;
  } kCases[] = {
      {"a = 21 \r\n", "21"},  // spaces and CR LF around the value
      {"TillDir=C:\\kasa\n", "C:\\kasa"},
      {"x=a=b\n", "a=b"},        // a second "=" stays
      {"\tkey=\t29\t\n", "29"},  // tabs count as blanks
      {"no equals sign\n", ""},
      {"k=\n", ""},
      {"k=2\r9\n", "29"},  // stray CR removed anywhere
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.value, SettingValue(c.line)) << c.line;
  EXPECT_EQ(kMaxSettingLength,
            SettingValue("k=" + std::string(400, 'v')).size());
  // A blank right where the value is cut does not end up at its end.
  EXPECT_EQ(
      std::string(kMaxSettingLength - 1, 'v'),
      SettingValue("k=" + std::string(kMaxSettingLength - 1, 'v') + " tail"));
}

TEST(SettingsTest, ReadsTheTenLinesByPosition) {
  TempDir dir;
  WriteWholeFile(dir.File("pomo.ini"),
                 "till=/srv/kasa\np1=29\np2=0\np3=\np4=0\np5=0\n"
                 "i1 = 21 \ni2=0\ni3=0\nshort=1yes\neleventh=ignored\n");
  Settings s;
  ReadSettings(dir.File("pomo.ini"), &s);
  EXPECT_EQ("/srv/kasa", s.TillDir);
  EXPECT_EQ("29", s.PricePrefix1);
  EXPECT_EQ("", s.PricePrefix3);
  EXPECT_EQ("21", s.ItemPrefix1);
  EXPECT_EQ("1yes", s.ShortItemCode);
  EXPECT_EQ(4, s.ItemNumberLength());
  EXPECT_EQ(JoinPath("/srv/kasa", "till.ok"), PriceFilePath(s));
}

TEST(SettingsTest, ShortFileSetsOnlyTheLinesItHas) {
  TempDir dir;
  WriteWholeFile(dir.File("pomo.ini"), "a=0\nb=29\nc=28\nd=27");
  Settings s;
  s.ItemPrefix1 = "keep";
  ReadSettings(dir.File("pomo.ini"), &s);
  EXPECT_EQ("0", s.TillDir);
  EXPECT_EQ("27", s.PricePrefix3);
  EXPECT_EQ("", s.PricePrefix4);
  EXPECT_EQ("keep", s.ItemPrefix1);
  EXPECT_EQ(5, s.ItemNumberLength());
  EXPECT_EQ(JoinPath(dir.path(), "till.ok"), PriceFilePath(s, dir.path()));
}

TEST(SettingsTest, TailOfAnOverlongLineIsNotTheNextSetting) {
  TempDir dir;
  WriteWholeFile(dir.File("pomo.ini"),
                 "a=" + std::string(600, 'x') + "=29\nb=28\n");
  Settings s;
  ReadSettings(dir.File("pomo.ini"), &s);
  EXPECT_EQ(std::string(kMaxSettingLength, 'x'), s.TillDir);
  EXPECT_EQ("28", s.PricePrefix1);
}

TEST(SettingsTest, MissingFileOrFolderLeavesEverythingEmpty) {
  TempDir dir;
  Settings s;
  EXPECT_EQ(SettingsSource::State::kMissing,
            ReadSettings(dir.File("pomo.ini"), &s).state);
  CreateDirectory(dir.File("pomo.ini"), nullptr);
  const SettingsSource folder = ReadSettings(dir.File("pomo.ini"), &s);
  EXPECT_EQ(SettingsSource::State::kUnreadable, folder.state);
  EXPECT_EQ("it is a folder", folder.error);
  EXPECT_EQ("", s.TillDir);
  EXPECT_EQ("till.ok", PriceFilePath(s));
  EXPECT_EQ(5, s.ItemNumberLength());
}

// "C:\Sklep Łódź" in Windows-1250 and in UTF-8.
const char kDir1250[] =
    "C:\\Sklep \xA3\xF3"
    "d\x9F";
const char kDirUtf8[] =
    "C:\\Sklep \xC5\x81\xC3\xB3"
    "d\xC5\xBA";

// What the rest of the service sees of a value the file holds as
// Windows-1250: on Windows the same bytes; on Linux, where a path is bytes,
// a UTF-8 value stays UTF-8.
#if defined(_WIN32)
constexpr bool kUtf8BecomesWindows1250 = true;
#else
constexpr bool kUtf8BecomesWindows1250 = false;
#endif

TEST(SettingsTest, ReadsUtf8AsNotepadSavesItAndWindows1250AsBefore) {
  const std::string utf8_value = kUtf8BecomesWindows1250 ? kDir1250 : kDirUtf8;
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string file;
    std::string till_dir;
  } kCases[] = {
      {bom + "TillDir=" + kDirUtf8 + "\r\np1=29\r\n", utf8_value},
      {"TillDir=" + std::string(kDirUtf8) + "\r\np1=29\r\n", utf8_value},
      {"TillDir=" + std::string(kDir1250) + "\r\np1=29\r\n", kDir1250},
      {bom + "TillDir=C:\\kasa\r\np1=29\r\n", "C:\\kasa"},  // ASCII only
      // One byte that is no UTF-8 (Windows-1250's "ł" on the second line)
      // makes the whole file Windows-1250, the first line's bytes included.
      {"TillDir=" + std::string(kDirUtf8) + "\r\np1=29\xB3\r\n", kDirUtf8},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    WriteWholeFile(dir.File("pomo.ini"), c.file);
    Settings s;
    ReadSettings(dir.File("pomo.ini"), &s);
    EXPECT_EQ(c.till_dir, s.TillDir) << c.file;
    EXPECT_EQ("29", s.PricePrefix1.substr(0, 2)) << c.file;
  }
}

TEST(SettingsTest, Utf8LineCutInsideALetterKeepsItsWholeLetters) {
  // "ab=" and 300 "ł" of two bytes each: the line's first 498 bytes end
  // in the middle of a letter, which is dropped.
  std::string line = "ab=";
  for (int i = 0; i < 300; ++i) line += "\xC5\x82";
  TempDir dir;
  WriteWholeFile(dir.File("pomo.ini"), line + "\nb=28\n");
  Settings s;
  ReadSettings(dir.File("pomo.ini"), &s);
  std::string whole;
  for (int i = 0; i < 247; ++i)
    whole += kUtf8BecomesWindows1250 ? "\xB3" : "\xC5\x82";
  EXPECT_EQ(whole.substr(0, kMaxSettingLength), s.TillDir);
  EXPECT_EQ("28", s.PricePrefix1);
}

// The price file in a folder with Polish letters, named in pomo.ini as
// Notepad saves it (UTF-8, with or without the byte-order mark) and, on
// Windows, as the till system writes it (Windows-1250).
TEST(SettingsTest, PriceFileIsFoundInAFolderWithPolishLetters) {
  TempDir dir;
  const std::string till_dir =
      dir.File("Kasa \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87");  // Żółć
  // Made as the till system would, without the service's own file calls.
  const std::filesystem::path folder(
      std::u8string(till_dir.begin(), till_dir.end()));
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::ofstream(folder / "till.ok") << "x";
  std::vector<std::string> files = {"\xEF\xBB\xBFTillDir=" + till_dir + "\n",
                                    "TillDir=" + till_dir + "\n"};
  if (kUtf8BecomesWindows1250)
    files.push_back("TillDir=" + SingleByteFromOsText(till_dir) + "\n");
  for (const std::string& file : files) {
    WriteWholeFile(dir.File("pomo.ini"), file);
    Settings s;
    ReadSettings(dir.File("pomo.ini"), &s);
    EXPECT_TRUE(FileExists(PriceFilePath(s))) << file;
  }
}

// "[Sprawdzarka]" above the ten lines once shifted every setting by one:
// a line without "=" is no setting, and the source names it.
TEST(SettingsTest, LinesWithoutEqualsAreSkippedAndNamed) {
  TempDir dir;
  WriteWholeFile(dir.File("pomo.ini"),
                 "[Sprawdzarka]\r\nTillDir=/srv/kasa\r\n\r\np1=29\r\n"
                 "p2=0\np3=0\np4=0\np5=0\ni1=28\ni2=0\ni3=0\nshort=1\n"
                 "eleventh=ignored\n");
  Settings s;
  const SettingsSource source = ReadSettings(dir.File("pomo.ini"), &s);
  EXPECT_EQ(SettingsSource::State::kRead, source.state);
  EXPECT_EQ("/srv/kasa", s.TillDir);
  EXPECT_EQ("29", s.PricePrefix1);
  EXPECT_EQ("28", s.ItemPrefix1);
  EXPECT_EQ("1", s.ShortItemCode);
  EXPECT_EQ(2, source.line_of[0]);
  EXPECT_EQ(4, source.line_of[1]);
  EXPECT_EQ(12, source.line_of[9]);
  ASSERT_EQ(2u, source.skipped.size());
  EXPECT_EQ(1, source.skipped[0].line);
  EXPECT_EQ("[Sprawdzarka]", source.skipped[0].text);
  EXPECT_EQ(3, source.skipped[1].line);
  EXPECT_EQ("", source.skipped[1].text);
  EXPECT_EQ(
      "pomo.ini (Windows-1250): TillDir=/srv/kasa, PricePrefix1=29, "
      "PricePrefix2=0, PricePrefix3=0, PricePrefix4=0, PricePrefix5=0, "
      "ItemPrefix1=28, ItemPrefix2=0, ItemPrefix3=0, ShortItemCode=1; "
      "till.ok is looked for in /srv/kasa; lines without \"=\", not counted: "
      "1 \"[Sprawdzarka]\", 3 \"\"",
      DescribeSettings(s, source, "/srv/kasa"));
}

TEST(SettingsTest, DescribesAMissingOrUnreadableFile) {
  Settings s;
  SettingsSource source;
  EXPECT_EQ(
      "pomo.ini missing, no setting read: TillDir=, PricePrefix1=, "
      "PricePrefix2=, PricePrefix3=, PricePrefix4=, PricePrefix5=, "
      "ItemPrefix1=, ItemPrefix2=, ItemPrefix3=, ShortItemCode=; till.ok is "
      "looked for in /opt/sprawdzarka",
      DescribeSettings(s, source, "/opt/sprawdzarka"));
  source.state = SettingsSource::State::kUnreadable;
  source.error = "Permission denied";
  EXPECT_EQ(0u, DescribeSettings(s, source, "/x")
                    .find("pomo.ini cannot be read (Permission denied), no "
                          "setting read: TillDir=, "));
}

// A file that is no settings file is not read to its end, and what the log
// shows of it is text.
TEST(SettingsTest, ABinaryFileNamesAFewLinesAndCountsTheRest) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 1000; ++i) file += std::string("\x01x\x02y\n");
  WriteWholeFile(dir.File("pomo.ini"), file + "TillDir=/late\n");
  Settings s;
  const SettingsSource source = ReadSettings(dir.File("pomo.ini"), &s);
  EXPECT_EQ("", s.TillDir);
  EXPECT_EQ(100u, source.skipped.size());
  const std::string line = DescribeSettings(s, source, ".");
  EXPECT_NE(std::string::npos, line.find("not counted: 1 \"x?y\", 2 ")) << line;
  EXPECT_NE(std::string::npos, line.find(", 5 \"x?y\" and 95 more")) << line;
}

// Notepad's "Unicode" is UTF-16 with a byte-order mark, little-endian
// ("Unicode big endian" too).
TEST(SettingsTest, ReadsUtf16AsNotepadSavesIt) {
  const auto utf16 = [](const std::u16string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8);
      const char low = static_cast<char>(unit & 0xFF);
      bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  // "C:\Sklep Łódź" and a letter beyond the BMP (U+1F600, dropped on
  // Windows as a '?').
  const std::u16string text =
      u"[Sprawdzarka]\r\nTillDir=C:\\Sklep \u0141\u00F3d\u017A\r\n"
      u"p1=29\r\np2=\U0001F600\r\n";
  const std::string expected = kUtf8BecomesWindows1250 ? kDir1250 : kDirUtf8;
  TempDir dir;
  for (const bool big_endian : {false, true}) {
    WriteWholeFile(dir.File("pomo.ini"), utf16(text, big_endian));
    Settings s;
    const SettingsSource source = ReadSettings(dir.File("pomo.ini"), &s);
    EXPECT_STREQ("UTF-16", source.encoding);
    EXPECT_EQ(expected, s.TillDir) << big_endian;
    EXPECT_EQ("29", s.PricePrefix1) << big_endian;
    if (!kUtf8BecomesWindows1250) {
      EXPECT_EQ("\xF0\x9F\x98\x80", s.PricePrefix2) << big_endian;
    }
  }
}

TEST(SettingsTest, ItemNumberLengthFollowsTheFirstCharacter) {
  static const struct {
    const char* value;
    int length;
  } kCases[] = {{"1", 4}, {"12", 4}, {"0", 5}, {"", 5}, {" 1", 5}, {"2", 5}};
  for (const auto& c : kCases) {
    Settings s;
    s.ShortItemCode = c.value;
    EXPECT_EQ(c.length, s.ItemNumberLength()) << "'" << c.value << "'";
  }
}

}  // namespace
}  // namespace spr
