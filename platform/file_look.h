// Cheap looks at a file that another program may change, replace or
// delete at any moment: which file a path names now, its size and
// last-write time, and bytes read from the file a look found.
// Thread contract: LookAtFile from any thread; a FileReader's ReadAt from
// any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace spr {

// What one look at a path saw.
struct FileLook {
  FileId id;
  int64_t size = 0;
  int64_t modified_ns = 0;  // last-write time, in the system's own units
  int64_t changed_ns = 0;   // last change of any kind; 0 where not kept
  bool operator==(const FileLook&) const = default;
};

// Whether any later change of the file will show in a later look, so
// equal looks prove its bytes unchanged: true once the file's change time,
// which no program can set, lies well in the past (the system stamps
// changes with a clock of coarse steps). False where the system keeps no
// such time (Windows): there equal looks prove nothing about the bytes.
bool LookShowsEveryLaterChange(const FileLook& look);

// One look at `path`: false when no regular file is there (nothing, or a
// folder, a FIFO, a device).
bool LookAtFile(const std::string& path, FileLook* look);

// Reads one file, the one its path named when it was opened, however the
// path changes later. Other programs may still write, rename, replace or
// delete the file meanwhile.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Up to `n` bytes at `offset` into `out`: how many were read (fewer at
  // the end of the file), or -1 when reading failed or the file is no
  // longer there to read.
  virtual int64_t ReadAt(int64_t offset, void* out, size_t n) = 0;
  // The file as it was when it was opened.
  const FileLook& opened() const { return opened_; }

 protected:
  FileLook opened_;
};

// Null when `path` names no regular file that can be read; then *err, when
// given, says why. Never waits: a FIFO or a device is refused unread.
std::unique_ptr<FileReader> OpenFileReader(const std::string& path,
                                           std::string* err = nullptr);

}  // namespace spr
