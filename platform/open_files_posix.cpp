/*
 * Reads the process's RLIMIT_NOFILE soft limit with getrlimit, and raises it with setrlimit.
 */
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/open_files.h"

namespace spr {

// `error` must not be null: both failure paths write to it without a check.
bool RaiseOpenFileLimit(std::string* error) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    *error = std::string("cannot read RLIMIT_NOFILE: ") + std::strerror(errno);
    return false;
  }
  // The soft limit is already at the hard limit, so there is nothing to change.
  if (limit.rlim_cur == limit.rlim_max) return true;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
  *error = "cannot raise RLIMIT_NOFILE from " + std::to_string(before) +
           " to " + std::to_string(limit.rlim_max) + ": " +
           std::strerror(errno);
  return false;
}

int64_t OpenFileLimit() {
  rlimit limit{};
  // A limit that cannot be read, is unlimited or lies above INT64_MAX is reported as
  // kNoOpenFileLimit.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(kNoOpenFileLimit))
    return kNoOpenFileLimit;
  return static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace spr
