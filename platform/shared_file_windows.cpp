#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/shared_file.h"

namespace spr {

// Windows only: the C library's fopen shares a file for reading and
// writing but not for deleting, so while it is held a till's export that
// replaces it (MoveFileEx), deletes it or copies over it (copy /y) is
// refused. This one opens it with every kind of sharing.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id) {
  const HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    CloseHandle(h);
    return nullptr;
  }
  id->device = info.dwVolumeSerialNumber;
  id->inode =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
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

}  // namespace spr
