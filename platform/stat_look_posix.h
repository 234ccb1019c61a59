// What a stat of a file says, as a FileLook: for the POSIX files of the
// platform layer that look at files they hold or name.
#pragma once

#include <sys/stat.h>

#include "platform/file_look.h"

namespace spr {

FileLook FileLookFromStat(const struct stat& st);

}  // namespace spr
