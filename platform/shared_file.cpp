/*
 * Tells whether two looks at a file show one unchanged version.
 */
#include "platform/shared_file.h"

namespace spr {

bool SameFileVersion(const FileLook& a, const FileLook& b) {
  return a.id == b.id && a.size == b.size && a.modified_ns == b.modified_ns;
}

}  // namespace spr
