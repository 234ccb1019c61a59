#include <stdio.h>
#include <sys/stat.h>

#include "platform/shared_file.h"

namespace spr {

// Here an open file never stands in anyone's way.
std::FILE* OpenSharedForReading(const std::string& path, FileId* id) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    std::fclose(f);
    return nullptr;
  }
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return f;
}

}  // namespace spr
