/*
 * Windows side of the platform file layer: paths arrive as UTF-8, and each call widens them and
 * uses the wide-character functions. Existence checks go through Attributes, times are converted
 * by the system's own local-time rules, and failures become text through LastOsError, which reads
 * GetLastError and so follows the failing call directly. ReplaceFileAtomically writes a temporary,
 * flushes it and renames it over the target with write-through, which is why SyncFolderOf has
 * nothing to do here.
 */
#include <windows.h>

#include <algorithm>
#include <string>

// <windows.h> makes CreateDirectory a macro; ours is spr::CreateDirectory.
#undef CreateDirectory

#include "platform/files.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

// Every path goes through the wide-character API: the A functions would
// read it in the machine's ANSI code page, which may lack its letters.
DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str());
}

// FILETIME (UTC) for a local calendar time, as the machine's time zone
// rules say.
bool LocalToFileTime(const LocalTime& when, FILETIME* out) {
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(when.year);
  local.wMonth = static_cast<WORD>(when.month);
  local.wDay = static_cast<WORD>(when.day);
  local.wHour = static_cast<WORD>(when.hour);
  local.wMinute = static_cast<WORD>(when.minute);
  local.wSecond = static_cast<WORD>(when.second);
  SYSTEMTIME utc;
  // A null zone means the machine's current time zone, including its summer-time rule for that
  // date.
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
         SystemTimeToFileTime(&utc, out);
}

}  // namespace

const char kPathSeparator = '\\';

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  // A trailing separator of either kind is accepted, since Windows paths may use both.
  if (dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + kPathSeparator + name;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  // INVALID_FILE_ATTRIBUTES marks a missing or unreachable path; anything that is not a directory
  // counts as a file.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileExists(const std::string& path, FileId* id) {
  // No access asked for and every sharing allowed: the look disturbs no
  // one who holds the file.
  const HANDLE h =
      CreateFileW(Widen(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(h);
  if (!ok) return false;
  // The volume serial number and the 64-bit file index together play the part of device and inode,
  // with the index's high half shifted above bit 32.
  id->device = info.dwVolumeSerialNumber;
  id->inode =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool PathExists(const std::string& path) {
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CanReadDirectory(const std::string& path, std::string* err) {
  // A missing path reports the OS error, and an existing non-folder reports "not a folder"; *err
  // must not be null.
  if (!DirectoryExists(path)) {
    const DWORD a = Attributes(path);
    *err = a == INVALID_FILE_ATTRIBUTES ? LastOsError() : "not a folder";
    return false;
  }
  WIN32_FIND_DATAW found;
  // The folder counts as readable only if FindFirstFileW can start listing "path\*"; the search
  // handle is closed at once.
  const HANDLE h = FindFirstFileW(Widen(JoinPath(path, "*")).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastOsError();
    return false;
  }
  FindClose(h);
  return true;
}

bool CreateDirectory(const std::string& path, std::string* err) {
  // A folder that already exists counts as made, so repeated calls succeed.
  if (CreateDirectoryW(Widen(path).c_str(), nullptr) || DirectoryExists(path))
    return true;
  if (err) *err = path + ": " + LastOsError();
  return false;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(Widen(path).c_str()) != 0;
}

// The last-write time as Windows' own conversions give it: to local file
// time, then to the DOS date-time with its two-second steps.
bool FileModifiedDosTime(const std::string& path, LocalTime* out) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data))
    return false;
  FILETIME local;
  WORD dos_date = 0;
  WORD dos_time = 0;
  // The DOS date holds year minus 1980 in bits 9-15, month in bits 5-8 and day in bits 0-4; the
  // time holds hour, minute and halved seconds the same way. A dos_date of 15923 decodes to 2011,
  // 1, 19.
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !FileTimeToDosDateTime(&local, &dos_date, &dos_time))
    return false;
  *out = LocalTime{1980 + (dos_date >> 9), (dos_date >> 5) & 0x0F,
                   dos_date & 0x1F,        dos_time >> 11,
                   (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2};
  return true;
}

bool SetFileModifiedTime(const std::string& path, const LocalTime& when) {
  FILETIME ft;
  if (!LocalToFileTime(when, &ft)) return false;
  HANDLE h =
      CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The creation time is left unchanged; last-access and last-write both get ft.
  const bool ok = SetFileTime(h, nullptr, &ft, &ft) != 0;
  CloseHandle(h);
  return ok;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                           std::string* err) {
  const std::string temp = path + ".new";
  // Share mode 0 keeps others out of the temporary while it is written, and CREATE_ALWAYS
  // truncates any leftover one.
  HANDLE h = CreateFileW(Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = temp + ": " + LastOsError();
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < contents.size()) {
    // WriteFile takes a DWORD length, so at most 1 GiB goes per call; a zero-byte write ends the
    // loop as a failure instead of repeating.
    const DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(h, contents.data() + done, chunk, &written, nullptr) &&
         written > 0;
    done += written;
  }
  if (ok) ok = FlushFileBuffers(h) != 0;
  if (!ok && err) *err = temp + ": " + LastOsError();
  CloseHandle(h);
  if (ok) ok = RenameFile(temp, path, err);
  // On any failure the temporary is deleted and the target keeps its old contents.
  if (!ok) DeleteFileW(Widen(temp).c_str());
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to,
                std::string* err) {
  // REPLACE_EXISTING lets the rename overwrite the target; WRITE_THROUGH returns only once the
  // rename is on disk.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  if (err) *err = from + " -> " + to + ": " + LastOsError();
  return false;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns only once the rename is
// on disk; Windows has no call to flush a folder.
bool SyncFolderOf(const std::string&, std::string*) { return true; }

std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    // An n equal to the buffer size means the name was cut off, so the buffer doubles (260, 520,
    // ...) and the call repeats.
    if (n < buf.size()) return Utf8(buf.substr(0, n));
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  // Either separator ends the folder part; a path with neither gives ".".
  const size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return ".";
  return path.substr(0, sep);
}

bool SetWorkingDirectory(const std::string& dir, std::string* err) {
  if (SetCurrentDirectoryW(Widen(dir).c_str())) return true;
  if (err) *err = dir + ": " + LastOsError();
  return false;
}

std::string LastOsError() {
  const DWORD code = GetLastError();
  // Asked for in UTF-16, so the text is UTF-8 like every other text of the
  // platform layer, whatever the ANSI code page.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? Utf8(std::wstring(text, n)) : "";
  // The buffer was allocated by FormatMessageW, so it is freed with LocalFree.
  if (text != nullptr) LocalFree(text);
  // The trailing period and line break of a system message are dropped, so "Text.\r\n" with code 5
  // becomes "Text (5)", and an empty message becomes "error (5)".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' ||
                          out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "error";
  return out + " (" + std::to_string(code) + ")";
}

}  // namespace spr
