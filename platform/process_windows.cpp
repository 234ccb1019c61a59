// Child processes on Windows. A child starts in a process group of its own,
// so kTerminate and kInterrupt reach it as a console Ctrl-Break; kKill ends
// it at once.
// <winsock2.h> first: it brings <windows.h>, whose types <psapi.h> needs.
#include <winsock2.h>
//
#include <psapi.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/process.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

// The handles of the children, by process id: the header keeps the id
// only, and the handle keeps the id from being reused while we hold it.
std::mutex handles_mu;
// Allocated once and never destroyed, so the map outlives every static destructor.
std::map<int, HANDLE>& Handles() {
  static std::map<int, HANDLE>* handles = new std::map<int, HANDLE>;
  return *handles;
}

// Returns nullptr for a pid that Start did not store or that the destructor has already erased.
// The lock covers only the lookup.
HANDLE HandleOf(int pid) {
  std::lock_guard<std::mutex> lock(handles_mu);
  auto it = Handles().find(pid);
  return it == Handles().end() ? nullptr : it->second;
}

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// Builds an ANSI environment block: each NAME=value ends in NUL, and one more NUL ends the block.
// set's names are dropped from the inherited entries before set's pairs are appended, so no name
// appears twice.
std::string EnvironmentBlock(
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& unset) {
  std::set<std::string> drop(unset.begin(), unset.end());
  for (const auto& kv : set) drop.insert(kv.first);
  std::string block;
  char* env = GetEnvironmentStringsA();
  for (const char* e = env; e != nullptr && *e != '\0';) {
    const std::string entry(e);
    e += entry.size() + 1;
    // Entries like "=C:=C:\dir" keep the current folders: never dropped.
    const size_t eq = entry.find('=', 1);
    // The name runs to the first '=' after the first character, so a name that starts with '='
    // keeps that '='.
    if (drop.count(entry.substr(0, eq)) == 0) block += entry + '\0';
  }
  if (env != nullptr) FreeEnvironmentStringsA(env);
  for (const auto& kv : set) block += kv.first + "=" + kv.second + '\0';
  return block + '\0';
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& unset, const std::string& output_path,
    std::string* err) {
  std::string command_line;
  for (const std::string& arg : argv)
    command_line += (command_line.empty() ? "" : " ") + Quoted(arg);
  std::string environment = EnvironmentBlock(set, unset);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!output_path.empty()) {
    // The handle is inheritable so the child can write to it. Handles are inherited only when this
    // file is open.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    output = CreateFileW(Widen(output_path).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      if (err) *err = output_path + ": cannot be opened";
      return nullptr;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES takes all three handles, so standard input is passed on from this
    // process.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION info = {};
  // Paths and arguments in UTF-16, as every path; the environment block
  // stays in the ANSI code page it was read in.
  const std::wstring program = argv.empty() ? L"" : Widen(argv[0]);
  std::wstring wide_command_line = Widen(command_line);
  // CREATE_NEW_PROCESS_GROUP makes the child's pid its group id, which Signal's Ctrl-Break
  // targets. Without CREATE_UNICODE_ENVIRONMENT, the block is read as ANSI.
  const BOOL ok = CreateProcessW(
      argv.empty() ? nullptr : program.c_str(), wide_command_line.data(),
      nullptr, nullptr, output != INVALID_HANDLE_VALUE,
      CREATE_NEW_PROCESS_GROUP, environment.data(), nullptr, &startup, &info);
  // Read before CloseHandle, which could overwrite the last error.
  const DWORD error = GetLastError();
  // The child holds its own inherited copy, so this one is no longer needed.
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!ok) {
    if (err)
      *err = (argv.empty() ? std::string("(nothing)") : argv[0]) +
             ": cannot be started, error " + std::to_string(error);
    return nullptr;
  }
  CloseHandle(info.hThread);
  const int pid = static_cast<int>(info.dwProcessId);
  {
    std::lock_guard<std::mutex> lock(handles_mu);
    // The process handle stays open in the map until the destructor closes and erases it.
    Handles()[pid] = info.hProcess;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
  HANDLE h = HandleOf(pid_);
  if (h == nullptr) return;
  if (!reaped_) {
    // Exit code 137, in the 128 + signal form that the POSIX Wait reports.
    TerminateProcess(h, 128 + 9);
    WaitForSingleObject(h, INFINITE);
  }
  CloseHandle(h);
  std::lock_guard<std::mutex> lock(handles_mu);
  Handles().erase(pid_);
}

bool ChildProcess::Signal(StopSignal signal) {
  HANDLE h = HandleOf(pid_);
  if (reaped_ || h == nullptr) return false;
  if (signal == StopSignal::kKill) return TerminateProcess(h, 128 + 9) != 0;
  // The event goes to the process group whose id is the child's pid.
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_)) !=
         0;
}

bool ChildProcess::Wait(int64_t timeout_ms, int* exit_code) {
  HANDLE h = HandleOf(pid_);
  if (!reaped_) {
    // A timeout of 0 makes a single check, and a missing handle counts as not ended. The exit code
    // is what the process returned, or 137 after Signal(kKill) or the destructor terminated it.
    if (h == nullptr ||
        WaitForSingleObject(h, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
      return false;
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    exit_code_ = static_cast<int>(code);
    reaped_ = true;
  }
  if (exit_code) *exit_code = exit_code_;
  return true;
}

bool ChildProcess::running() { return !Wait(0, nullptr); }

int64_t ChildProcess::PeakResidentKb() {
  HANDLE h = HandleOf(pid_);
  PROCESS_MEMORY_COUNTERS counters = {};
  if (h == nullptr || !GetProcessMemoryInfo(h, &counters, sizeof counters))
    return 0;
  // Converts bytes to kB, rounded down.
  return static_cast<int64_t>(counters.PeakWorkingSetSize / 1024);
}

namespace {

// FILETIME counts 100 ns units: 25,000,000 of them make 2.5 s.
double SecondsOf(const FILETIME& t) {
  ULARGE_INTEGER hundreds_of_ns;
  hundreds_of_ns.LowPart = t.dwLowDateTime;
  hundreds_of_ns.HighPart = t.dwHighDateTime;
  return static_cast<double>(hundreds_of_ns.QuadPart) / 1e7;
}

double CpuSecondsOf(HANDLE process) {
  FILETIME created, exited, system, user;
  if (process == nullptr ||
      !GetProcessTimes(process, &created, &exited, &system, &user))
    return 0;
  // Kernel time plus user time; 0 when the handle is null or the query fails.
  return SecondsOf(system) + SecondsOf(user);
}

}  // namespace

double ChildProcess::CpuSeconds() { return CpuSecondsOf(HandleOf(pid_)); }

// GetCurrentProcess gives a pseudo-handle, which is never null and needs no closing.
double ThisProcessCpuSeconds() { return CpuSecondsOf(GetCurrentProcess()); }

}  // namespace spr
