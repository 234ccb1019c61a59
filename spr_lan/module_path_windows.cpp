#include <windows.h>

#include <string>

#include "spr_lan/module_path.h"

namespace spr_lan {
namespace {

// Any object of this module will do to ask the loader which file holds it.
const char kAnchor = 0;

}  // namespace

std::string ModuleFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          &kAnchor, &module))
    return ".";
  std::string file(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, file.data(),
                                       static_cast<DWORD>(file.size()));
    if (n == 0) return ".";
    if (n < file.size()) {
      file.resize(n);
      break;
    }
    file.resize(file.size() * 2);
  }
  const size_t sep = file.find_last_of("\\/");
  if (sep == std::string::npos) return ".";
  return file.substr(0, sep);
}

}  // namespace spr_lan
