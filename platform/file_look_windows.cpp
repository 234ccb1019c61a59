#include <windows.h>

#include "platform/file_look.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

// Every sharing allowed: a look disturbs no one who holds the file, and
// other programs may still delete or replace it.
HANDLE OpenShared(const std::string& path, DWORD access) {
  return CreateFileW(Widen(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file deleted while another program still holds it open keeps its
// name until the last handle goes, and can still be opened there (under
// wine at least): it counts as gone. Windows only; a deleted file has no
// name on POSIX systems.
bool LookAtHandle(HANDLE h, FileLook* look) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_STANDARD_INFO standard;
  if (GetFileType(h) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard,
                                    sizeof standard) ||
      standard.DeletePending)
    return false;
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

// Holds no handle between reads: Windows lets no program replace or
// delete a file while a handle to it stays open (short of every program
// asking for delete sharing), so each read opens the path afresh and
// reads only when it still names the file first opened.
class WindowsFileReader final : public FileReader {
 public:
  WindowsFileReader(std::string path, const FileLook& look)
      : path_(std::move(path)) {
    opened_ = look;
  }

  int64_t ReadAt(int64_t offset, void* out, size_t n) override {
    const HANDLE h = OpenShared(path_, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FileLook now;
    bool ok = LookAtHandle(h, &now) && now.id == opened_.id;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    ok = ok && ReadFile(h, out, static_cast<DWORD>(n), &got, &at);
    CloseHandle(h);
    return ok ? static_cast<int64_t>(got) : -1;
  }

 private:
  const std::string path_;
};

}  // namespace

// Windows: the change time needs another call per look; the header is
// read instead.
bool LookShowsEveryLaterChange(const FileLook&) { return false; }

bool LookAtFile(const std::string& path, FileLook* look) {
  const HANDLE h = OpenShared(path, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = LookAtHandle(h, look);
  CloseHandle(h);
  return ok;
}

std::unique_ptr<FileReader> OpenFileReader(const std::string& path,
                                           std::string* err) {
  FileLook look;
  const HANDLE h = OpenShared(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = "cannot open: " + LastOsError();
    return nullptr;
  }
  const bool ok = LookAtHandle(h, &look);
  CloseHandle(h);
  if (!ok) {
    if (err) *err = "not a regular file";
    return nullptr;
  }
  return std::make_unique<WindowsFileReader>(path, look);
}

}  // namespace spr
