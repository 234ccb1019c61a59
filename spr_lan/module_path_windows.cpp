#include <windows.h>

#include <string>

#include "spr_lan/module_path.h"

namespace spr_lan {
namespace {

// Any object of this module will do to ask the loader which file holds it.
const char kAnchor = 0;

}  // namespace

// The folder in UTF-8. Asked for in UTF-16: the A function gives the name
// in the ANSI code page, where a letter it lacks becomes another, and
// spr_lan.ini in a folder such as "Sklep Łódź" would not be found.
std::string ModuleFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const wchar_t*>(&kAnchor), &module))
    return ".";
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, file.data(),
                                       static_cast<DWORD>(file.size()));
    if (n == 0) return ".";
    if (n < file.size()) {
      file.resize(n);
      break;
    }
    file.resize(file.size() * 2);
  }
  const size_t sep = file.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return ".";
  file.resize(sep);
  const int size = static_cast<int>(file.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, file.data(), size, nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return ".";
  std::string folder(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, file.data(), size, folder.data(), n, nullptr,
                      nullptr);
  return folder;
}

}  // namespace spr_lan
