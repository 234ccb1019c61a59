// The settings file pomo.ini: ten positional "key=value" lines, read once at
// start. The key is free text; only the line's position among the lines
// with an "=" counts.
#pragma once

#include <string>
#include <vector>

namespace spr {

struct Settings {
  std::string TillDir;  // folder of till.ok; "0" or empty: the working one
  std::string PricePrefix1, PricePrefix2, PricePrefix3, PricePrefix4,
      PricePrefix5;  // prefixes of barcodes that carry the price; "0": unused
  std::string ItemPrefix1, ItemPrefix2,
      ItemPrefix3;            // prefixes of barcodes with an item number
  std::string ShortItemCode;  // first character "1": 4-digit item numbers

  // Length of the item number inside prefixed barcodes: 4 or 5.
  int ItemNumberLength() const;
};

inline constexpr char kSettingsFile[] = "pomo.ini";
inline constexpr char kPriceFile[] = "till.ok";
inline constexpr size_t kMaxSettingLength = 299;

inline constexpr size_t kSettingCount = 10;

// How ReadSettings found the file, for the line the start logs.
struct SettingsSource {
  enum class State {
    kRead,
    kMissing,     // no pomo.ini: every setting as it was
    kUnreadable,  // there, but it cannot be read (`error` says why)
  };
  State state = State::kMissing;
  std::string error;
  const char* encoding = "";  // "UTF-8", "UTF-16" or "Windows-1250"
  // The file's line (from 1) each setting came from; 0: none.
  int line_of[kSettingCount] = {};
  // Lines without "=" met before the tenth setting, which count as no
  // setting: their numbers and their texts, as single-byte texts, trimmed.
  struct Skipped {
    int line;
    std::string text;
  };
  std::vector<Skipped> skipped;
};

// Fills `settings` from the file at `path`. A missing or unreadable file
// leaves every setting as it was; so does a missing line. A line without
// "=" (a section header such as "[Sprawdzarka]", an empty line) is
// skipped: the ten settings are the first ten lines with an "=". The file
// is read as UTF-16 when it starts with a UTF-16 byte-order mark
// (Notepad's "Unicode"); as UTF-8 when it starts with the UTF-8 mark, or
// when it holds a non-ASCII byte and is valid UTF-8 throughout; else as
// Windows-1250. Either way the values are single-byte texts: on Windows
// Windows-1250 (a letter it lacks becomes '?'); on Linux UTF-8 stays UTF-8
// and Windows-1250 stays as it is.
SettingsSource ReadSettings(const std::string& path, Settings* settings);

// One line for the log: the ten settings as understood, where till.ok is
// looked for (`price_folder`), and what of the file did not count.
std::string DescribeSettings(const Settings& settings,
                             const SettingsSource& source,
                             const std::string& price_folder);

// Parses one line as the settings file holds it: the text after the first
// "=", without line breaks, trimmed, cut to kMaxSettingLength.
std::string SettingValue(const std::string& line);

// The price file's path: TillDir + separator + "till.ok", or "till.ok" in
// `work_dir` when TillDir is "0" or empty; TillDir as a path of the
// platform layer (OsTextFromSingleByte).
std::string PriceFilePath(const Settings& settings,
                          const std::string& work_dir = "");

// Characters up to and including the space removed from both ends.
std::string TrimBlanks(const std::string& text);

}  // namespace spr
