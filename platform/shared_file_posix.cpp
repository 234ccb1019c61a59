/*
 * Reads a file that another program may rewrite, replace or delete at any time, without standing
 * in its way. ReadWholeSharedFile opens the path without waiting and checks with fstat that it
 * names a regular file. It then reads the file in chunks through ReadToEnd and compares looks
 * taken before and after, to tell a whole read from one mixed across versions. SettlingFile keeps
 * the file open from Begin to End, so that its inode stays taken while End compares the path's
 * identity and the held file's size with those Begin noted.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/shared_file.h"
#include "platform/stat_look_posix.h"

namespace spr {
namespace {

// Each read asks for this much; the string grows by it and is cut back to what arrived.
constexpr size_t kReadChunk = 64 * 1024;

bool LookAtHeld(int fd, FileLook* look) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *look = FileLookFromStat(st);
  return true;
}

// Reads `fd` to its end, at most `max_bytes`; false with *err otherwise.
bool ReadToEnd(int fd, size_t max_bytes, std::string* bytes, std::string* err) {
  bytes->clear();
  for (;;) {
    const size_t at = bytes->size();
    // Checked before each read, so one chunk may pass the limit before it fails: with max_bytes
    // 1000, a 1500-byte file reads 1500 bytes, then fails at 1500 > 1000, while a file of exactly
    // 1000 bytes succeeds.
    if (at > max_bytes) {
      *err = "larger than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    bytes->resize(at + kReadChunk);
    const ssize_t n = read(fd, bytes->data() + at, kReadChunk);
    // An interrupted read is retried, with the string cut back to its length before the attempt.
    if (n < 0 && errno == EINTR) {
      bytes->resize(at);
      continue;
    }
    bytes->resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) return true;
    if (n < 0) {
      *err = LastOsError();
      return false;
    }
  }
}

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

WholeRead ReadWholeSharedFile(const std::string& path, size_t max_bytes,
                              std::string* bytes, FileLook* look,
                              std::string* err) {
  // O_NONBLOCK keeps a FIFO with no writer from holding up the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return WholeRead::kCannotOpen;
  FileLook before, after;
  WholeRead outcome = WholeRead::kFailed;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = LastOsError();
  } else if (!S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
  } else {
    before = FileLookFromStat(st);
    try {
      if (ReadToEnd(fd, max_bytes, bytes, err)) {
        // kChanged when the second fstat fails, when identity, size or write time moved, or when
        // the byte count differs from the size now reported.
        outcome = LookAtHeld(fd, &after) && SameFileVersion(before, after) &&
                          static_cast<int64_t>(bytes->size()) == after.size
                      ? WholeRead::kRead
                      : WholeRead::kChanged;
      }
    } catch (const std::bad_alloc&) {
      *err = "out of memory";
    }
  }
  close(fd);
  if (outcome == WholeRead::kRead) *look = after;
  return outcome;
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

bool SettlingFile::End(FileLook* look) {
  if (held_ == nullptr) return false;
  // The path is looked at while the file is still held, so that a new file
  // cannot have been given its inode.
  FileId named;
  FileLook now;
  // size_ is -1 when the fstat in Begin failed, and then End is false.
  const bool same = FileExists(path_, &named) && named == id_ && size_ >= 0 &&
                    LookAtHeld(fileno(held_), &now) && now.size == size_;
  std::fclose(held_);
  held_ = nullptr;
  if (same) *look = now;
  return same;
}

}  // namespace spr
