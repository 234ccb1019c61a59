#include <dlfcn.h>

#include "spr_lan/module_path.h"

namespace spr_lan {
namespace {

// Any object of this module will do to ask the loader which file holds it.
const char kAnchor = 0;

}  // namespace

std::string ModuleFolder() {
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return ".";
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace spr_lan
