#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <new>

#include "platform/shared_file.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadChunk = 64 * 1024;

HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The identity (volume serial number and file index), size and last-write
// time of an open file.
bool Describe(HANDLE h, FileLook* look) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  look->id.device = info.dwVolumeSerialNumber;
  look->id.inode =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  look->size = static_cast<int64_t>(
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  look->modified_ns = static_cast<int64_t>(
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// Opens `path` for reading, describes it and closes it at once.
bool Look(const std::string& path, FileLook* look) {
  const HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = Describe(h, look);
  CloseHandle(h);
  return ok;
}

// Reads `h` to its end, at most `max_bytes`; false with *err otherwise.
bool ReadToEnd(HANDLE h, size_t max_bytes, std::string* bytes,
               std::string* err) {
  bytes->clear();
  for (;;) {
    const size_t at = bytes->size();
    if (at > max_bytes) {
      *err = "larger than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    bytes->resize(at + kReadChunk);
    DWORD got = 0;
    const bool ok = ReadFile(h, bytes->data() + at, kReadChunk, &got, nullptr);
    bytes->resize(at + got);
    if (!ok) {
      *err = LastOsError();
      return false;
    }
    if (got == 0) return true;
  }
}

}  // namespace

// Windows only: the C library's fopen shares a file for reading and
// writing but not for deleting, so while it is held a till that deletes
// the file or copies over it (copy /y) is refused. This one shares it with
// every kind of access.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id) {
  const HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FileLook look;
  if (!Describe(h, &look)) {
    CloseHandle(h);
    return nullptr;
  }
  *id = look.id;
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd == -1) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "rb");
  if (f == nullptr) _close(fd);  // closes the handle too
  return f;
}

WholeRead ReadWholeSharedFile(const std::string& path, size_t max_bytes,
                              std::string* bytes, FileLook* look,
                              std::string* err) {
  const HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return WholeRead::kCannotOpen;
  FileLook before, after;
  WholeRead outcome = WholeRead::kFailed;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *err = "not a regular file";
  } else if (!Describe(h, &before)) {
    *err = LastOsError();
  } else {
    try {
      if (ReadToEnd(h, max_bytes, bytes, err)) {
        outcome = Describe(h, &after) && SameFileVersion(before, after) &&
                          static_cast<int64_t>(bytes->size()) == after.size
                      ? WholeRead::kRead
                      : WholeRead::kChanged;
      }
    } catch (const std::bad_alloc&) {
      *err = "out of memory";
    }
  }
  CloseHandle(h);
  if (outcome == WholeRead::kRead) *look = after;
  return outcome;
}

// Windows only: the file is not held during the wait. Held open, even with
// every sharing, it makes a till's MoveFileEx over it fail (error 5) for
// the whole wait.
SettlingFile::~SettlingFile() {}

bool SettlingFile::Begin(const std::string& path) {
  path_ = path;
  FileLook look;
  if (!Look(path, &look)) return false;
  id_ = look.id;
  size_ = look.size;
  return true;
}

bool SettlingFile::End(FileLook* look) {
  FileLook now;
  if (!Look(path_, &now) || now.id != id_ || now.size != size_) return false;
  *look = now;
  return true;
}

}  // namespace spr
