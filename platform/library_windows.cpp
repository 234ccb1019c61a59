#include <windows.h>

#include "platform/files.h"
#include "platform/library.h"
#include "platform/wide_text_windows.h"

namespace spr {

const char kLibrarySuffix[] = ".dll";

DynamicLibrary* DynamicLibrary::Load(const std::string& path,
                                     std::string* err) {
  // Wide, like every path: the ANSI code page may lack the folder's letters.
  HMODULE handle = LoadLibraryW(Widen(path).c_str());
  if (handle == nullptr) {
    if (err) *err = path + ": " + LastOsError();
    return nullptr;
  }
  return new DynamicLibrary(reinterpret_cast<void*>(handle));
}

void* DynamicLibrary::Symbol(const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace spr
