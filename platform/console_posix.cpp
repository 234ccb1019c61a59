/*
 * Console calls where streams take bytes as they are: each print is written and flushed at once,
 * the Event Log and key wait do nothing.
 */
#include <cstdio>

#include "platform/console.h"

namespace spr {

void ConsolePrint(ConsoleStream stream, const std::string& text) {
  std::FILE* out = stream == ConsoleStream::kOutput ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void SendErrorsToEventLog(const std::string&) {}

void WaitForKeyInOwnConsole(const std::string&) {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // Skips argv[0] only when argc is positive, so argc 0 gives an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace spr
