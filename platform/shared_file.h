// Reading a file that another program may replace, rewrite or delete while
// the service holds it open: the till's price file, which the till writes
// whenever it likes and must never find locked by us.
#pragma once

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace spr {

// Opens `path` for reading in binary mode without refusing anyone else:
// others may read, write, rename over or delete the file while it is held.
// *id is the file actually opened, to be compared with what the path names
// later (FileExists(path, &id)). nullptr when it cannot be opened. Close
// it with std::fclose.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id);

}  // namespace spr
