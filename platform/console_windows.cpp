#include <windows.h>
//
#include <shellapi.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/wide_text_windows.h"

namespace spr {

void ConsolePrint(ConsoleStream stream, const std::string& text) {
  std::FILE* out = stream == ConsoleStream::kOutput ? stdout : stderr;
  // What the C runtime holds goes first, so the order stays.
  std::fflush(out);
  const HANDLE handle = GetStdHandle(
      stream == ConsoleStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
      GetConsoleMode(handle, &mode)) {
    // A console: written as bytes, the text would be read in the console's
    // code page (CP852 in a Polish one) and its letters shown as others.
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                      &written, nullptr))
      return;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace spr
