#include "support/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Lines without "=" skipped at most before the reading ends: a file that is
// no settings file at all is not read to its end.
constexpr size_t kMaxSkippedLines = 100;

struct Line {
  std::string text;
  bool cut = false;  // longer than kMaxLine: only its start was kept
  int number = 0;    // in the file, from 1
};

// The file's bytes; for a file that starts with a UTF-16 byte-order mark,
// the UTF-8 bytes of its text instead, so one reading serves both.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* f) : f_(f) {
    const int first = std::fgetc(f_);
    const int second = first == EOF ? EOF : std::fgetc(f_);
    if (first == 0xFF && second == 0xFE) {
      utf16_ = true;
    } else if (first == 0xFE && second == 0xFF) {
      utf16_ = true;
      big_endian_ = true;
    } else {
      if (first != EOF) pending_.push_back(static_cast<char>(first));
      if (second != EOF) pending_.push_back(static_cast<char>(second));
    }
  }

  bool utf16() const { return utf16_; }

  // The next byte, or EOF.
  int Get() {
    if (next_ < pending_.size())
      return static_cast<unsigned char>(pending_[next_++]);
    pending_.clear();
    next_ = 0;
    if (!utf16_) return std::fgetc(f_);
    const long code_point = NextCodePoint();
    if (code_point < 0) return EOF;
    AppendUtf8(code_point);
    return Get();
  }

 private:
  // The next UTF-16 code unit, or -1 at the end (an odd last byte too).
  long Unit() {
    if (held_unit_ >= 0) {
      const long unit = held_unit_;
      held_unit_ = -1;
      return unit;
    }
    const int a = std::fgetc(f_);
    const int b = a == EOF ? EOF : std::fgetc(f_);
    if (b == EOF) return -1;
    return big_endian_ ? (a << 8 | b) : (b << 8 | a);
  }

  // A surrogate without its partner becomes U+FFFD.
  long NextCodePoint() {
    const long unit = Unit();
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit >= 0xDC00) return 0xFFFD;
    const long low = Unit();
    if (low >= 0xDC00 && low <= 0xDFFF)
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    held_unit_ = low;
    return 0xFFFD;
  }

  void AppendUtf8(long cp) {
    const auto put = [this](long byte) {
      pending_.push_back(static_cast<char>(byte));
    };
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | cp >> 6);
      put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      put(0xE0 | cp >> 12);
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else {
      put(0xF0 | cp >> 18);
      put(0x80 | (cp >> 12 & 0x3F));
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
  }

  std::FILE* const f_;
  bool utf16_ = false;
  bool big_endian_ = false;
  long held_unit_ = -1;
  std::string pending_;
  size_t next_ = 0;
};

// Reads one line of at most kMaxLine characters; the rest of a longer line
// is skipped, so it cannot be taken as the next line. False at end of file.
bool ReadLine(ByteSource& source, Line* line) {
  line->text.clear();
  line->cut = false;
  int c;
  bool any = false;
  while ((c = source.Get()) != EOF) {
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
bool AreUtf8(const std::vector<Line>& lines) {
  if (!lines.empty() && lines[0].text.starts_with(kUtf8Bom)) return true;
  bool non_ascii = false;
  for (size_t n = 0; n < lines.size(); ++n) {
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

namespace {

// The line as the rest of the service sees texts: single-byte (see
// ReadSettings), without the UTF-8 byte-order mark.
std::string SingleByteLine(const Line& line, bool utf8) {
  if (!utf8) return line.text;
  std::string_view text = WholeCharacters(line);
  if (line.number == 1 && text.starts_with(kUtf8Bom)) text.remove_prefix(3);
  // On Windows UTF-8 becomes Windows-1250; on Linux the bytes stay, so a
  // UTF-8 file names a folder with a UTF-8 name.
  return SingleByteFromOsText(std::string(text));
}

bool HasEquals(const Line& line) {
  return line.text.find('=') != std::string::npos;
}

// Skipped lines the settings line names; the rest it counts.
constexpr size_t kNamedSkippedLines = 5;
constexpr size_t kShownSkippedChars = 40;

// A text of the file as the log shows it: control characters as '?'.
std::string Shown(const std::string& text) {
  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  return shown;
}

}  // namespace

SettingsSource ReadSettings(const std::string& path, Settings* s) {
  SettingsSource source;
  if (DirectoryExists(path)) {
    source.state = SettingsSource::State::kUnreadable;
    source.error = "it is a folder";
    return source;
  }
  if (!FileExists(path)) return source;
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) {
    source.state = SettingsSource::State::kUnreadable;
    source.error = LastOsError();
    return source;
  }
  std::string* fields[] = {&s->TillDir,      &s->PricePrefix1, &s->PricePrefix2,
                           &s->PricePrefix3, &s->PricePrefix4, &s->PricePrefix5,
                           &s->ItemPrefix1,  &s->ItemPrefix2,  &s->ItemPrefix3,
                           &s->ShortItemCode};
  static_assert(std::size(fields) == kSettingCount);
  ByteSource bytes(f);
  std::vector<Line> lines;
  size_t settings = 0, skipped = 0;
  Line line;
  while (settings < kSettingCount && skipped < kMaxSkippedLines &&
         ReadLine(bytes, &line)) {
    line.number = static_cast<int>(lines.size()) + 1;
    (HasEquals(line) ? settings : skipped)++;
    lines.push_back(line);
  }
  const bool failed = std::ferror(f) != 0;
  const int read_error = errno;
  std::fclose(f);
  if (failed) {
    source.state = SettingsSource::State::kUnreadable;
    source.error = std::strerror(read_error);
    return source;
  }
  source.state = SettingsSource::State::kRead;
  const bool utf8 = bytes.utf16() || AreUtf8(lines);
  source.encoding = bytes.utf16() ? "UTF-16" : utf8 ? "UTF-8" : "Windows-1250";
  size_t field = 0;
  for (const Line& l : lines) {
    const std::string text = SingleByteLine(l, utf8);
    if (!HasEquals(l)) {
      source.skipped.push_back({l.number, TrimBlanks(text)});
      continue;
    }
    source.line_of[field] = l.number;
    *fields[field++] = SettingValue(text);
  }
  return source;
}

std::string DescribeSettings(const Settings& s, const SettingsSource& source,
                             const std::string& price_folder) {
  std::string text = kSettingsFile;
  switch (source.state) {
    case SettingsSource::State::kMissing:
      text += " missing, no setting read:";
      break;
    case SettingsSource::State::kUnreadable:
      text += " cannot be read (" + source.error + "), no setting read:";
      break;
    case SettingsSource::State::kRead:
      text += std::string(" (") + source.encoding + "):";
      break;
  }
  const struct {
    const char* name;
    const std::string& value;
  } kNamed[] = {
      {"TillDir", s.TillDir},           {"PricePrefix1", s.PricePrefix1},
      {"PricePrefix2", s.PricePrefix2}, {"PricePrefix3", s.PricePrefix3},
      {"PricePrefix4", s.PricePrefix4}, {"PricePrefix5", s.PricePrefix5},
      {"ItemPrefix1", s.ItemPrefix1},   {"ItemPrefix2", s.ItemPrefix2},
      {"ItemPrefix3", s.ItemPrefix3},   {"ShortItemCode", s.ShortItemCode}};
  const char* separator = " ";
  for (const auto& named : kNamed) {
    text += separator + std::string(named.name) + "=" + Shown(named.value);
    separator = ", ";
  }
  text += "; " + std::string(kPriceFile) + " is looked for in " + price_folder;
  if (!source.skipped.empty()) {
    text += "; lines without \"=\", not counted:";
    separator = " ";
    for (size_t i = 0; i < source.skipped.size(); ++i) {
      if (i == kNamedSkippedLines) {
        text += " and " + std::to_string(source.skipped.size() - i) + " more";
        break;
      }
      const SettingsSource::Skipped& skipped = source.skipped[i];
      text += separator + std::to_string(skipped.line) + " \"" +
              Shown(skipped.text.substr(0, kShownSkippedChars)) + "\"";
      separator = ", ";
    }
  }
  return text;
}

std::string PriceFilePath(const Settings& settings,
                          const std::string& work_dir) {
  if (settings.TillDir.empty() || settings.TillDir == "0")
    return JoinPath(work_dir, kPriceFile);
  return OsTextFromSingleByte(settings.TillDir) + kPathSeparator + kPriceFile;
}

}  // namespace spr
