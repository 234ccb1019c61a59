#include "support/settings.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/files.h"
#include "platform/os_text.h"
#include "support/windows1250.h"

namespace spr {
namespace {

// A line is read with at most this many characters, its line break included.
constexpr size_t kMaxLine = 499;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct Line {
  std::string text;
  bool cut = false;  // longer than kMaxLine: only its start was kept
};

// Reads one line of at most kMaxLine characters; the rest of a longer line
// is skipped, so it cannot be taken as the next line. False at end of file.
bool ReadLine(std::FILE* f, Line* line) {
  line->text.clear();
  line->cut = false;
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (line->text.size() < kMaxLine - 1)
      line->text.push_back(static_cast<char>(c));
    else
      line->cut = true;
    if (c == '\n') break;
  }
  return any;
}

// The line without the part of a character its cut left at its end.
std::string_view WholeCharacters(const Line& line) {
  std::string_view text = line.text;
  for (size_t i = 0; i < text.size();) {
    const int length = Utf8SequenceAt(text, i);
    if (length < 0 && line.cut) return text.substr(0, i);
    if (length <= 0) return text;
    i += length;
  }
  return text;
}

// Notepad saves UTF-8, with or without a byte-order mark; older editors
// and the store's tools, Windows-1250. Lines with a non-ASCII byte that are
// valid UTF-8 throughout are UTF-8: Windows-1250's Polish letters almost
// never form UTF-8.
bool AreUtf8(const Line* lines, size_t count) {
  if (count > 0 && lines[0].text.starts_with(kUtf8Bom)) return true;
  bool non_ascii = false;
  for (size_t n = 0; n < count; ++n) {
    const std::string_view text = WholeCharacters(lines[n]);
    for (size_t i = 0; i < text.size();) {
      const int length = Utf8SequenceAt(text, i);
      if (length <= 0) return false;
      non_ascii = non_ascii || length > 1;
      i += length;
    }
  }
  return non_ascii;
}

}  // namespace

int Settings::ItemNumberLength() const {
  return !ShortItemCode.empty() && ShortItemCode[0] == '1' ? 4 : 5;
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::string SettingValue(const std::string& line) {
  std::string clean;
  for (char c : line)
    if (c != '\r' && c != '\n') clean += c;
  size_t eq = clean.find('=');
  // A line without "=" gives an empty value.
  std::string value = eq == std::string::npos ? "" : clean.substr(eq + 1);
  value = TrimBlanks(value);
  // Cut, then trimmed again: a blank where the cut falls would end it.
  if (value.size() > kMaxSettingLength)
    value = TrimBlanks(value.substr(0, kMaxSettingLength));
  return value;
}

void ReadSettings(const std::string& path, Settings* s) {
  if (!FileExists(path)) return;
  std::FILE* f = OpenFile(path, "r");
  if (f == nullptr) return;
  std::string* fields[] = {&s->TillDir,      &s->PricePrefix1, &s->PricePrefix2,
                           &s->PricePrefix3, &s->PricePrefix4, &s->PricePrefix5,
                           &s->ItemPrefix1,  &s->ItemPrefix2,  &s->ItemPrefix3,
                           &s->ShortItemCode};
  Line lines[std::size(fields)];
  size_t count = 0;
  while (count < std::size(fields) && ReadLine(f, &lines[count])) ++count;
  std::fclose(f);
  const bool utf8 = AreUtf8(lines, count);
  for (size_t i = 0; i < count; ++i) {
    std::string_view text = lines[i].text;
    if (utf8) {
      text = WholeCharacters(lines[i]);
      if (i == 0 && text.starts_with(kUtf8Bom)) text.remove_prefix(3);
    }
    // The rest of the service sees single-byte texts, as from a
    // Windows-1250 file: on Windows UTF-8 becomes Windows-1250; on Linux
    // the bytes stay, so a UTF-8 file names a folder with a UTF-8 name.
    *fields[i] = SettingValue(utf8 ? SingleByteFromOsText(std::string(text))
                                   : std::string(text));
  }
}

std::string PriceFilePath(const Settings& settings,
                          const std::string& work_dir) {
  if (settings.TillDir.empty() || settings.TillDir == "0")
    return JoinPath(work_dir, kPriceFile);
  return OsTextFromSingleByte(settings.TillDir) + kPathSeparator + kPriceFile;
}

}  // namespace spr
