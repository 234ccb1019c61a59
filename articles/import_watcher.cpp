#include "articles/import_watcher.h"

#include <cstdio>

#include "platform/os_text.h"
#include "platform/shared_file.h"

namespace spr {
namespace {

constexpr int kSettleSeconds = 10;
constexpr size_t kMaxStampChars = 98;

}  // namespace

std::string FormatFileStamp(const LocalTime& t) {
  if (t.hour == 0 && t.minute == 0 && t.second == 0) return FormatDate(t);
  return FormatDate(t) + " " + FormatTime(t);
}

ImportWatcher::ImportWatcher(Clock& clock, DailyLog& log,
                             const Settings& settings,
                             ImportPricesFn import_prices, std::string work_dir,
                             PauseFn pause)
    : log_(log),
      settings_(settings),
      import_prices_(std::move(import_prices)),
      work_dir_(std::move(work_dir)),
      pause_(pause ? std::move(pause) : [&clock](int64_t ms) {
        clock.SleepMs(ms);
        return false;
      }) {}

void ImportWatcher::CheckImport() {
  const std::string path = PriceFilePath(settings_, work_dir_);
  if (!FileExists(path) || AlreadyImported(path)) return;
  FileLook settled;
  if (!SettledFile(path, &settled)) return;
  LocalTime modified;
  // A file that vanished during the wait has no stamp: a later tick looks.
  if (!FileModifiedDosTime(path, &modified)) return;
  const std::string stamp = FormatFileStamp(modified);
  std::string stored;
  if (!StoredStamp(&stored)) return;
  if (stored == stamp) return;
  log_.WriteLog("Fill.ok - OK SizeOfFile: " + std::to_string(settled.size),
                kServiceIp);
  import_prices_(settled, [this, &stamp] { RememberStamp(stamp); });
}

bool ImportWatcher::AlreadyImported(const std::string& path) {
  LocalTime modified;
  std::string stored;
  return FileModifiedDosTime(path, &modified) &&
         StoredStamp(&stored, /*quiet=*/true) &&
         stored == FormatFileStamp(modified);
}

bool ImportWatcher::SettledFile(const std::string& path, FileLook* settled) {
  SettlingFile file;
  if (!file.Begin(path)) return false;
  // A stop request ends the wait at once.
  bool stopped = false;
  for (int i = 0; i < kSettleSeconds && !stopped; ++i) stopped = pause_(1000);
  // A till that deleted or replaced the file meanwhile is writing another
  // one, maybe still growing, while the old one kept its size: that is no
  // settled file.
  return file.End(settled) && !stopped;
}

bool ImportWatcher::StoredStamp(std::string* stamp, bool quiet) {
  stamp->clear();
  const std::string path = JoinPath(work_dir_, kLastDateFile);
  const bool is_folder = DirectoryExists(path);
  if (!is_folder && !FileExists(path)) return true;
  std::FILE* f = is_folder ? nullptr : OpenFile(path, "rb");
  if (f == nullptr) {
    if (!quiet) log_.WriteLog("ERROR: opening last_date.txt", kLastDateIp);
    return false;
  }
  // The first line, its line break included, at most 98 characters.
  int c;
  while (stamp->size() < kMaxStampChars && (c = std::fgetc(f)) != EOF) {
    stamp->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  std::fclose(f);
  if (stamp->empty() && !quiet)
    log_.WriteLog("ERROR: empty file last_date.txt", kLastDateIp);
  return true;
}

// Written to disk to stay (ReplaceFileAtomically) before it returns.
void ImportWatcher::RememberStamp(const std::string& stamp) {
  std::string err;
  if (!ReplaceFileAtomically(JoinPath(work_dir_, kLastDateFile), stamp, &err))
    log_.WriteLog("ERROR: writing last_date.txt - " + SingleByteFromOsText(err),
                  kLastDateIp);
}

}  // namespace spr
