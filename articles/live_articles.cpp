#include "articles/live_articles.h"

#include <string_view>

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

LiveArticles::LiveArticles(std::string path)
    : path_(std::move(path)), name_(StoreName(path_)) {}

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
  if (snapshot != nullptr && Unchanged(*snapshot)) return snapshot;
  if (!reload_mu_.TryLock()) {
    // The import: this lookup read the flag before it was raised.
    if (snapshot != nullptr && importing_.load()) return snapshot;
    reload_mu_.Lock();  // another lookup's reload: it may be the one needed
  }
  snapshot = Snapshot();
  if (snapshot == nullptr || !Unchanged(*snapshot)) Reload(failure);
  snapshot = Snapshot();
  reload_mu_.Unlock();
  return snapshot;
}

bool LiveArticles::Import(const std::function<bool()>& import) {
  // Raised before the lock is waited for: a lookup that finds the lock
  // taken goes on with its snapshot from then on.
  importing_ = true;
  MutexLock lock(&reload_mu_);
  const bool imported = import();
  const std::shared_ptr<const ArticleSnapshot> snapshot = Snapshot();
  if (snapshot == nullptr || !Unchanged(*snapshot)) {
    std::string failure;  // the next lookup reads the file again
    Reload(&failure);
  }
  importing_ = false;
  return imported;
}

void LiveArticles::Load() {
  MutexLock lock(&reload_mu_);
  std::string failure;  // the first lookup reads the file again
  if (Snapshot() == nullptr) Reload(&failure);
}

void LiveArticles::Reload(std::string* failure) {
  std::shared_ptr<ArticleSnapshot> snapshot;
  for (int i = 0; i < kReadAttempts; ++i) {
    snapshot = Read(failure);
    if (snapshot == nullptr) return;
    // A file that could not be read because another program replaced or
    // deleted it meanwhile is looked at again.
    FileLook now;
    if (snapshot->failure.empty() ||
        (LookAtFile(path_, &now) && now.id == snapshot->look.file.id))
      break;
  }
  Put(std::move(snapshot));
}

// The look is taken before the read: should the file change between the
// two, the snapshot holds the newer contents under the older look, and
// the next lookup reads the file once more.
std::shared_ptr<ArticleSnapshot> LiveArticles::Read(std::string* failure) {
  auto snapshot = std::make_shared<ArticleSnapshot>();
  snapshot->reader = OpenFileReader(path_);
  StoreLook& look = snapshot->look;
  look.exists = snapshot->reader != nullptr &&
                ReadHeader(*snapshot->reader, &look.header);
  if (!look.exists) {
    snapshot->reader.reset();
    return snapshot;
  }
  look.file = snapshot->reader->opened();
  snapshot->settled = LookShowsEveryLaterChange(look.file);
  LookAtWal(path_, &look);
  std::unique_ptr<ArticleTable> table;
  std::string err;
  switch (LoadArticleTable(path_, &table, &err)) {
    case LoadOutcome::kLoaded:
      snapshot->table = std::move(table);
      return snapshot;
    case LoadOutcome::kNotAStore:  // SQLite's texts: UTF-8 on Windows
      snapshot->failure = name_ + " - " + SingleByteFromOsText(err);
      return snapshot;
    case LoadOutcome::kBusy:
      *failure = name_ + " - " + SingleByteFromOsText(err);
      return nullptr;
    case LoadOutcome::kNoMemory:
      break;
  }
  *failure = name_ + " - out of memory";
  return nullptr;
}

}  // namespace spr
