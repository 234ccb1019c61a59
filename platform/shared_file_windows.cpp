#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/shared_file.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The identity (volume serial number and file index) and size of an open
// file.
bool Describe(HANDLE h, FileId* id, long long* size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  *size = static_cast<long long>(
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  return true;
}

// Opens `path` for reading, describes it and closes it at once.
bool Look(const std::string& path, FileId* id, long long* size) {
  const HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = Describe(h, id, size);
  CloseHandle(h);
  return ok;
}

}  // namespace

// Windows only: the C library's fopen shares a file for reading and
// writing but not for deleting, so while it is held a till that deletes
// the file or copies over it (copy /y) is refused. This one shares it with
// every kind of access.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id) {
  const HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  long long size = 0;
  if (!Describe(h, id, &size)) {
    CloseHandle(h);
    return nullptr;
  }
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

// Windows only: the file is not held during the wait. Held open, even with
// every sharing, it makes a till's MoveFileEx over it fail (error 5) for
// the whole wait.
SettlingFile::~SettlingFile() {}

bool SettlingFile::Begin(const std::string& path) {
  path_ = path;
  return Look(path, &id_, &size_);
}

bool SettlingFile::End(long long* size) {
  FileId named;
  long long now = -1;
  if (!Look(path_, &named, &now) || named != id_ || now != size_) return false;
  *size = size_;
  return true;
}

}  // namespace spr
