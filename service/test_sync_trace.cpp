// Preloaded into the service by its tests (LD_PRELOAD), this library
// traces, in the order they happen, the calls that put the service's files
// on disk: fsync and fdatasync (with the path of the file or folder),
// rename and unlink, and each log line that holds "Modified = ". A test
// then tells from the trace whether what a summary line says was on disk
// before the line was written, as a power cut right after it would find.
// The trace goes to SPR_TEST_SYNC_TRACE, one call a line; Linux only.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace {

std::mutex g_mu;

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Appended with raw system calls, so that tracing never calls what it
// traces.
void Trace(const std::string& line) {
  const char* path = getenv("SPR_TEST_SYNC_TRACE");
  if (path == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mu);
  const long fd = syscall(SYS_openat, AT_FDCWD, path,
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  syscall(SYS_write, fd, text.data(), text.size());
  syscall(SYS_close, fd);
}

std::string PathOf(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  const int rc = real(fd);
  Trace("sync " + PathOf(fd));
  return rc;
}

int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  const int rc = real(fd);
  Trace("sync " + PathOf(fd));
  return rc;
}

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  const int rc = real(from, to);
  if (rc == 0) Trace(std::string("rename ") + from + " " + to);
  return rc;
}

int unlink(const char* path) {
  static const auto real = Real<int (*)(const char*)>("unlink");
  const int rc = real(path);
  if (rc == 0) Trace(std::string("unlink ") + path);
  return rc;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  static const auto real =
      Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  const std::string text(static_cast<const char*>(data), size * count);
  if (text.find("Modified = ") != std::string::npos)
    Trace("log " + text.substr(0, text.find('\n')));
  return real(data, size, count, f);
}

}  // extern "C"
