/*
 * POSIX side of the platform file layer: paths are byte strings handed straight to the system
 * calls, with '/' as separator. FileExists and DirectoryExists use stat and so follow symbolic
 * links, while PathExists uses lstat. Error text comes from LastOsError, which reads errno, so
 * each caller takes it right after the failing call. ReplaceFileAtomically writes a sibling
 * temporary, forces it to disk, renames it over the target through RenameFile and then flushes the
 * folder through SyncFolderOf.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/files.h"

namespace spr {

const char kPathSeparator = '/';

std::string JoinPath(const std::string& dir, const std::string& name) {
  // An empty or "." folder gives the name alone, so JoinPath(".", "a.ini") is "a.ini"; a folder
  // already ending in '/' gets no second one.
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == kPathSeparator) return dir + name;
  return dir + kPathSeparator + name;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return fopen(path.c_str(), mode);
}

bool FileExists(const std::string& path, FileId* id) {
  struct stat st;
  // Only regular files count, after following links; on false *id is left as it was.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanReadDirectory(const std::string& path, std::string* err) {
  // Listing needs read, opening a name in it needs search permission.
  DIR* dir = opendir(path.c_str());
  // Either failure fills *err, which must therefore not be null; the text is taken before
  // closedir, which could change errno.
  if (dir == nullptr || access(path.c_str(), X_OK) != 0) {
    *err = LastOsError();
    if (dir != nullptr) closedir(dir);
    return false;
  }
  closedir(dir);
  return true;
}

bool CreateDirectory(const std::string& path, std::string* err) {
  // A folder that already exists counts as made, so repeated calls succeed; a file of that name
  // still fails.
  if (mkdir(path.c_str(), 0755) == 0 || DirectoryExists(path)) return true;
  if (err) *err = path + ": " + LastOsError();
  return false;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool FileModifiedDosTime(const std::string& path, LocalTime* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  struct tm tm_local;
  // Seconds are rounded down to an even number for the DOS two-second steps: 59 becomes 58 and 4
  // stays 4.
  if (localtime_r(&st.st_mtime, &tm_local) == nullptr) return false;
  *out = LocalTime{tm_local.tm_year + 1900, tm_local.tm_mon + 1,
                   tm_local.tm_mday,        tm_local.tm_hour,
                   tm_local.tm_min,         tm_local.tm_sec / 2 * 2};
  return true;
}

bool SetFileModifiedTime(const std::string& path, const LocalTime& when) {
  struct tm tm_local = {};
  tm_local.tm_year = when.year - 1900;
  tm_local.tm_mon = when.month - 1;
  tm_local.tm_mday = when.day;
  tm_local.tm_hour = when.hour;
  tm_local.tm_min = when.minute;
  tm_local.tm_sec = when.second;
  // -1 lets mktime decide from the time zone rules whether summer time was in force, so a July
  // time is not shifted by an hour.
  tm_local.tm_isdst = -1;
  time_t t = mktime(&tm_local);
  if (t == static_cast<time_t>(-1)) return false;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

static bool WriteAll(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    // A write cut short by a signal is retried; a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                           std::string* err) {
  const std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = temp + ": " + LastOsError();
    return false;
  }
  // fsync comes before the rename, so the target's name never points at contents not yet on disk.
  bool ok = WriteAll(fd, contents) && fsync(fd) == 0;
  if (!ok && err) *err = temp + ": " + LastOsError();
  // A close error counts, and replaces *err, only when everything before it succeeded.
  if (close(fd) != 0 && ok) {
    ok = false;
    if (err) *err = temp + ": " + LastOsError();
  }
  if (ok) ok = RenameFile(temp, path, err);
  if (!ok) unlink(temp.c_str());
  // The folder is flushed only after a successful rename, so that the new name itself reaches the
  // disk.
  return ok && SyncFolderOf(path, err);
}

bool SyncFolderOf(const std::string& path, std::string* err) {
  const size_t slash = path.rfind('/');
  // For "a.txt" the folder is ".", for "/a.txt" it is "/", and for "d/e.txt" it is "d".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fd >= 0 && fsync(fd) == 0;
  if (!ok && err) *err = dir + ": " + LastOsError();
  if (fd >= 0) close(fd);
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to,
                std::string* err) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (err) *err = from + " -> " + to + ": " + LastOsError();
  return false;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length; failure
  // gives an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  size_t slash = path.rfind('/');
  // An empty ExecutablePath has no slash, so the directory falls back to ".".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SetWorkingDirectory(const std::string& dir, std::string* err) {
  if (chdir(dir.c_str()) == 0) return true;
  if (err) *err = dir + ": " + LastOsError();
  return false;
}

std::string LastOsError() {
  char buf[256];
  return strerror_r(errno, buf, sizeof(buf));
}

}  // namespace spr
