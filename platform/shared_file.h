// Sharing a file with another program that may replace, rewrite or delete
// it at any time: the till's price file, which the till writes whenever it
// likes and must never find locked by us.
#pragma once

#include <cstdio>
#include <string>

#include "platform/file_look.h"
#include "platform/files.h"

namespace spr {

// Opens `path` for reading in binary mode, sharing it with every kind of
// access: others may read, write and delete it while it is held (on
// Windows, though, nobody can rename another file over one held open,
// whatever the sharing). *id is the file actually opened, to be compared
// with what the path names (FileExists(path, &id)). nullptr when it cannot
// be opened. Close it with std::fclose.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id);

// What reading a whole shared file came to.
enum class WholeRead {
  kRead,        // *bytes holds the whole file, *look the file it came from
  kCannotOpen,  // nothing there, or it cannot be opened
  kFailed,      // opened, but no regular file, too large, or a read
                // failed: *err says why
  kChanged,     // another program changed the file while it was read
};

// Reads the whole file `path` names into *bytes, sharing it as
// OpenSharedForReading does and letting go of it before returning. The
// file is looked at (identity, size, last-write time) before and after
// the read: when they differ, or the bytes are not as many as the size
// says, another program wrote it meanwhile, and the bytes are a mix of
// two versions (kChanged). Never waits for a FIFO or a device. A file of
// more than `max_bytes` fails.
WholeRead ReadWholeSharedFile(const std::string& path, size_t max_bytes,
                              std::string* bytes, FileLook* look,
                              std::string* err);

// Whether two looks show the same version of one file: its identity, size
// and last-write time (a write in place changes the last).
bool SameFileVersion(const FileLook& a, const FileLook& b);

// One file looked at across a wait: did it keep its size, and does its
// path still name it? A file deleted or replaced meanwhile does not count
// as the same one, even when the new one has the old one's size.
// Meanwhile the file is held in no way that stands in the writer's way:
// on Windows it is not held at all (an open file cannot be replaced by a
// rename, and NTFS never gives a new file an old one's index); elsewhere
// it is held open, so that its inode cannot pass to a new file.
class SettlingFile {
 public:
  SettlingFile() = default;
  ~SettlingFile();
  SettlingFile(const SettlingFile&) = delete;
  SettlingFile& operator=(const SettlingFile&) = delete;

  // Notes the identity and size of the file `path` names; false when there
  // is none or it cannot be opened for reading.
  bool Begin(const std::string& path);
  // True when `path` still names the file Begin noted, with the size noted
  // then; *look is the file as it is now (its size, the one noted). Lets go
  // of the file.
  bool End(FileLook* look);
  // The file Begin noted.
  const FileId& id() const { return id_; }

 private:
  std::string path_;
  FileId id_;
  long long size_ = -1;
  std::FILE* held_ = nullptr;  // only where the file is held
};

}  // namespace spr
