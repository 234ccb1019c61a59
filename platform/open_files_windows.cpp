/*
 * Windows keeps no such count: raising always succeeds, and the limit is always kNoOpenFileLimit.
 */
#include "platform/open_files.h"

namespace spr {

bool RaiseOpenFileLimit(std::string* /*error*/) { return true; }

int64_t OpenFileLimit() { return kNoOpenFileLimit; }

}  // namespace spr
