#include <stdio.h>
#include <sys/stat.h>

#include "platform/shared_file.h"

namespace spr {
namespace {

long long HeldSize(std::FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

// Here an open file stands in nobody's way.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    std::fclose(f);
    return nullptr;
  }
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return f;
}

SettlingFile::~SettlingFile() {
  if (held_ != nullptr) std::fclose(held_);
}

bool SettlingFile::Begin(const std::string& path) {
  path_ = path;
  held_ = OpenSharedForReading(path, &id_);
  if (held_ == nullptr) return false;
  size_ = HeldSize(held_);
  return true;
}

bool SettlingFile::End(long long* size) {
  if (held_ == nullptr) return false;
  // The path is looked at while the file is still held, so that a new file
  // cannot have been given its inode.
  FileId named;
  const bool same = FileExists(path_, &named) && named == id_ && size_ >= 0 &&
                    HeldSize(held_) == size_;
  std::fclose(held_);
  held_ = nullptr;
  if (same) *size = size_;
  return same;
}

}  // namespace spr
