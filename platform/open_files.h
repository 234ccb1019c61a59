// How many files (sockets included) this process may have open at once.
#pragma once

#include <cstdint>
#include <string>

namespace spr {

// Where the system sets no such limit (Windows: sockets and files are
// handles without a per-process count).
inline constexpr int64_t kNoOpenFileLimit = INT64_MAX;

// Raises the limit the process now has (the soft limit) to the most it
// may ask for (the hard limit); false, with *error, when the system
// refuses. A raise that is not needed succeeds.
bool RaiseOpenFileLimit(std::string* error);

// The files the process may have open now: the soft limit, or
// kNoOpenFileLimit.
int64_t OpenFileLimit();

}  // namespace spr
