// Files and folders: opening a file for <cstdio>, and the few other
// file-system calls the service makes. A path is the platform layer's text
// (platform/os_text.h): bytes here; UTF-8 on Windows, where every call
// goes through the wide-character API.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.h"

namespace spr {

// The separator between a folder and a name: '/' here, '\\' on Windows.
extern const char kPathSeparator;

// `dir` + separator + `name`; just `name` when `dir` is empty or ".".
std::string JoinPath(const std::string& dir, const std::string& name);

// std::fopen for a path of the platform layer's form.
std::FILE* OpenFile(const std::string& path, const char* mode);

// True for an existing regular file (not a folder).
bool FileExists(const std::string& path);
// True when anything at all is there: a file, a folder, a FIFO, a device.
bool PathExists(const std::string& path);

// Which file a path names: two paths, or one path at two moments, name the
// same file when their ids are equal (here the device and the inode).
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// FileExists, and the id of the file found, in one look at the path.
bool FileExists(const std::string& path, FileId* id);
bool DirectoryExists(const std::string& path);
// True when `path` is a folder whose entries this process may list and
// open; false, with *err saying why, when it is missing or cannot be read.
bool CanReadDirectory(const std::string& path, std::string* err);
// Creates one level of folder. False, with *err, when it fails.
bool CreateDirectory(const std::string& path, std::string* err);
bool RemoveFile(const std::string& path);

// The file's last-write time in local time, in DOS date-time resolution
// (the seconds rounded down to an even number). False when it has none.
bool FileModifiedDosTime(const std::string& path, LocalTime* out);
// Sets the file's last-write time (local time, whole seconds).
bool SetFileModifiedTime(const std::string& path, const LocalTime& when);

// Writes `contents` to `path` so that a crash leaves either the old file or
// the whole new one: a new file beside it, flushed to disk, renamed over,
// and the folder flushed, so that once it returns true the new file is on
// disk to stay, even through a power cut.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                           std::string* err);
// Renames `from` to `to`, replacing `to`; the rename is atomic.
bool RenameFile(const std::string& from, const std::string& to,
                std::string* err);
// Flushes to disk the folder that holds `path`, so that a file renamed,
// created or removed there stays so through a power cut. On Windows a
// rename is written through at once (RenameFile), and this does nothing.
bool SyncFolderOf(const std::string& path, std::string* err);

// The running executable's absolute path; empty when the OS cannot tell.
std::string ExecutablePath();
// The folder that holds the running executable, without a trailing
// separator.
std::string ExecutableDirectory();
bool SetWorkingDirectory(const std::string& dir, std::string* err);

// The text of the last OS error of the calling thread.
std::string LastOsError();

}  // namespace spr
