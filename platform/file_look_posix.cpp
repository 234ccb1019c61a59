#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/file_look.h"
#include "platform/stat_look_posix.h"

namespace spr {
namespace {

// Far more than the file-system clock's step, and than the wall clock's
// usual adjustments.
constexpr int64_t kSettledNs = 2 * int64_t{1000000000};

// The descriptor stays open for the reader's life: it keeps reading the
// file it was opened on even after the path names another.
class PosixFileReader final : public FileReader {
 public:
  PosixFileReader(int fd, const FileLook& look) : fd_(fd) { opened_ = look; }
  ~PosixFileReader() override { close(fd_); }

  int64_t ReadAt(int64_t offset, void* out, size_t n) override {
    return pread(fd_, out, n, static_cast<off_t>(offset));
  }

 private:
  const int fd_;
};

}  // namespace

FileLook FileLookFromStat(const struct stat& st) {
  FileLook look;
  look.id.device = static_cast<uint64_t>(st.st_dev);
  look.id.inode = static_cast<uint64_t>(st.st_ino);
  look.size = static_cast<int64_t>(st.st_size);
  look.modified_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  look.changed_ns =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return look;
}

bool LookShowsEveryLaterChange(const FileLook& look) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const int64_t now_ns =
      static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return look.changed_ns != 0 && now_ns - look.changed_ns > kSettledNs;
}

bool LookAtFile(const std::string& path, FileLook* look) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *look = FileLookFromStat(st);
  return true;
}

// Opened without waiting: a FIFO would otherwise hold the open until a
// writer comes, a device until it is ready. A regular file reads the same
// with or without O_NONBLOCK.
std::unique_ptr<FileReader> OpenFileReader(const std::string& path,
                                           std::string* err) {
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (err) *err = "cannot open: " + LastOsError();
    return nullptr;
  }
  struct stat st;
  const bool looked = fstat(fd, &st) == 0;
  if (!looked || !S_ISREG(st.st_mode)) {
    if (err)
      *err = !looked ? "cannot open: " + LastOsError() : "not a regular file";
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFileReader>(fd, FileLookFromStat(st));
}

}  // namespace spr
