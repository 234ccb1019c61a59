#include "articles/live_articles.h"

#include <algorithm>
#include <string_view>

#include "articles/price_import.h"
#include "articles/store_schema.h"
#include "articles/table_loader.h"
#include "platform/os_text.h"

namespace spr {
namespace {

constexpr size_t kHeaderBytes = 100;  // SQLite's file header
constexpr size_t kWriteVersionAt = 18;
constexpr char kWalVersion = 2;
constexpr int kReadAttempts = 3;

// The first bytes of the file `reader` reads; false when it is gone.
bool ReadHeader(FileReader& reader, std::string* header) {
  char bytes[kHeaderBytes];
  const int64_t got = reader.ReadAt(0, bytes, sizeof bytes);
  if (got < 0) return false;
  header->assign(bytes, static_cast<size_t>(got));
  return true;
}

void LookAtWal(const std::string& path, StoreLook* look) {
  look->wal = look->header.size() > kWriteVersionAt &&
              look->header[kWriteVersionAt] == kWalVersion;
  if (look->wal) look->wal_exists = LookAtFile(path + "-wal", &look->wal_file);
}

}  // namespace

LiveArticles::LiveArticles(std::string path, Clock& clock)
    : path_(std::move(path)),
      name_(StoreName(path_)),
      clock_(clock),
      CDSArt(path_) {}

std::shared_ptr<const ArticleSnapshot> LiveArticles::Snapshot() const {
  MutexLock lock(&current_mu_);
  return current_;
}

// The old snapshot goes (its memory back to the system) once the lookups
// that hold it are done, outside the lock.
void LiveArticles::Put(std::shared_ptr<const ArticleSnapshot> snapshot) {
  MutexLock lock(&current_mu_);
  current_.swap(snapshot);
}

// The header is read through the snapshot's reader: the one of the file
// the snapshot was read from, whatever the path names now.
bool LiveArticles::Unchanged(const ArticleSnapshot& snapshot) const {
  const StoreLook& then = snapshot.look;
  FileLook now;
  const bool exists = LookAtFile(path_, &now);
  if (!exists || !then.exists) return exists == then.exists;
  if (!(now == then.file)) return false;
  if (!snapshot.settled) {
    char header[kHeaderBytes];
    const int64_t got = snapshot.reader->ReadAt(0, header, sizeof header);
    if (got < 0 ||
        std::string_view(header, static_cast<size_t>(got)) != then.header)
      return false;
  }
  if (!then.wal) return true;
  FileLook wal;
  const bool wal_exists = LookAtFile(path_ + "-wal", &wal);
  return wal_exists == then.wal_exists && (!wal_exists || wal == then.wal_file);
}

std::shared_ptr<const ArticleSnapshot> LiveArticles::Current(
    std::string* failure, std::string_view key) {
  std::shared_ptr<const ArticleSnapshot> snapshot = Snapshot();
  if (snapshot != nullptr && snapshot->table != nullptr && !key.empty())
    snapshot->table->Prefetch(key);
  if (snapshot != nullptr && !snapshot->Unreadable() && Unchanged(*snapshot))
    return snapshot;
  if (!reload_mu_.TryLock()) {
    // The import: this lookup read the flag before it was raised.
    if (snapshot != nullptr && import_in_progress_.load()) return snapshot;
    reload_mu_.Lock();  // another lookup's reload: it may be the one needed
  }
  snapshot = Snapshot();
  if ((snapshot == nullptr || snapshot->Unreadable() ||
       !Unchanged(*snapshot)) &&
      RetryDue())
    Reload();
  TakeUntold(failure);
  snapshot = Snapshot();
  reload_mu_.Unlock();
  return snapshot;
}

bool LiveArticles::ApplyPriceFile(const Settings& settings, DailyLog& log,
                                  Clock& clock, const std::string& work_dir,
                                  const std::atomic<bool>* stop,
                                  const FileLook* settled,
                                  const std::function<void()>& committed) {
  BeginImport();
  const bool imported = ImportPrices(CDSArt, settings, log, clock, work_dir,
                                     stop, settled, committed);
  EndImport();
  return imported;
}

bool LiveArticles::Import(const std::function<bool()>& import) {
  BeginImport();
  const bool imported = import();
  EndImport();
  return imported;
}

void LiveArticles::BeginImport() {
  // Raised before the lock is waited for: a lookup that finds the lock
  // taken goes on with its snapshot from then on.
  import_in_progress_ = true;
  reload_mu_.Lock();
}

void LiveArticles::EndImport() {
  const std::shared_ptr<const ArticleSnapshot> snapshot = Snapshot();
  // The next lookup tells a failure.
  if (snapshot == nullptr || snapshot->Unreadable() || !Unchanged(*snapshot))
    Reload();
  reload_mu_.Unlock();
  import_in_progress_ = false;
}

void LiveArticles::Load() {
  MutexLock lock(&reload_mu_);
  if (Snapshot() == nullptr) Reload();  // the first lookup tells a failure
}

bool LiveArticles::RetryDue() {
  if (last_failure_.empty() || clock_.MonotonicMs() >= retry_at_ms_)
    return true;
  FileLook now;
  const bool exists = LookAtFile(path_, &now);
  return exists != failed_exists_ || (exists && !(now == failed_look_));
}

void LiveArticles::TakeUntold(std::string* failure) {
  if (last_failure_.empty() || last_failure_ == told_) return;
  told_ = last_failure_;
  *failure = told_;
}

void LiveArticles::Reload() {
  std::shared_ptr<ArticleSnapshot> snapshot;
  for (int i = 0; i < kReadAttempts; ++i) {
    snapshot = Read();
    // A file that could not be read because another program replaced or
    // deleted it meanwhile is looked at again.
    FileLook now;
    if (!snapshot->Unreadable() ||
        (LookAtFile(path_, &now) && now.id == snapshot->look.file.id))
      break;
  }
  if (!snapshot->Unreadable()) {
    last_failure_.clear();
    told_.clear();
    backoff_ms_ = 0;
    Put(std::move(snapshot));
    return;
  }
  last_failure_ = snapshot->failure;
  backoff_ms_ = backoff_ms_ == 0 ? kFirstRetryMs
                                 : std::min(2 * backoff_ms_, kLastRetryMs);
  retry_at_ms_ = clock_.MonotonicMs() + backoff_ms_;
  failed_exists_ = LookAtFile(path_, &failed_look_);
  const std::shared_ptr<const ArticleSnapshot> current = Snapshot();
  if (current == nullptr || current->table == nullptr) Put(std::move(snapshot));
}

// The look is taken before the read: should the file change between the
// two, the snapshot holds the newer contents under the older look, and
// the next lookup reads the file once more.
std::shared_ptr<ArticleSnapshot> LiveArticles::Read() {
  auto snapshot = std::make_shared<ArticleSnapshot>();
  const auto fail = [&](const std::string& why) {
    // SQLite's texts and the system's are UTF-8 on Windows.
    snapshot->failure = name_ + " - " + SingleByteFromOsText(why);
    snapshot->reader.reset();
    return snapshot;
  };
  std::string err;
  snapshot->reader = OpenFileReader(path_, &err);
  StoreLook& look = snapshot->look;
  if (snapshot->reader == nullptr) {
    // Not there: no store, and no article in it. There but not to be
    // opened (no rights, no descriptor left, not a regular file): unread.
    return PathExists(path_) ? fail(err) : snapshot;
  }
  if (!ReadHeader(*snapshot->reader, &look.header)) {
    snapshot->reader.reset();  // gone meanwhile (Windows)
    return PathExists(path_) ? fail("cannot read: " + LastOsError()) : snapshot;
  }
  look.exists = true;
  look.file = snapshot->reader->opened();
  snapshot->settled = LookShowsEveryLaterChange(look.file);
  LookAtWal(path_, &look);
  std::unique_ptr<ArticleTable> table;
  switch (LoadArticleTable(path_, &table, &err)) {
    case LoadOutcome::kLoaded:
      snapshot->table = std::move(table);
      return snapshot;
    case LoadOutcome::kNotAStore:
    case LoadOutcome::kBusy:
      return fail(err);
    case LoadOutcome::kNoMemory:
      break;
  }
  return fail("out of memory");
}

}  // namespace spr
