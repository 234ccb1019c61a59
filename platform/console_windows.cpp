#include <windows.h>
//
#include <shellapi.h>

#include <atomic>
#include <cstdio>

#include "platform/console.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

// The one message of the program's message table
// (packaging/windows/event_messages.mc): the text as it is.
constexpr DWORD kEventTextMessageId = 1;

// The Event Log source of SendErrorsToEventLog; set once, never closed.
std::atomic<HANDLE> g_event_source{nullptr};

void ReportToEventLog(HANDLE source, const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  const std::wstring wide = Widen(line);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kEventTextMessageId, nullptr, 1,
               0, strings, nullptr);
}

}  // namespace

void SendErrorsToEventLog(const std::string& source) {
  if (g_event_source.load() != nullptr) return;
  g_event_source = RegisterEventSourceW(nullptr, Widen(source).c_str());
}

void WaitForKeyInOwnConsole(const std::string& prompt) {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input, &mode))
    return;
  ConsolePrint(ConsoleStream::kOutput, prompt);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
}

void ConsolePrint(ConsoleStream stream, const std::string& text) {
  if (stream == ConsoleStream::kError) {
    const HANDLE source = g_event_source.load();
    if (source != nullptr) ReportToEventLog(source, text);
  }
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
