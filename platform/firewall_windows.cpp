// The firewall's rules through netsh, run hidden with its output caught:
// netsh's message is what INSTALL shows when a rule cannot be made.
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/firewall.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

// How long netsh may take before it is given up on.
constexpr DWORD kNetshTimeoutMs = 30000;

std::wstring NetshPath() {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"netsh.exe";
  return std::wstring(dir, n) + L"\\netsh.exe";
}

// The last line netsh wrote that is not blank, from its console bytes
// (the OEM code page).
std::string LastLine(const std::string& bytes) {
  std::string text = Utf8(WidenFrom(GetOEMCP(), bytes));
  std::string last, line;
  for (char c : text + "\n") {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.find_first_not_of(" \t") != std::string::npos) last = line;
    line.clear();
  }
  return last;
}

// Runs netsh with `arguments`: its exit code, or -1 when it did not run or
// end. Unless 0, *err says what it said, or why it did not run.
int RunNetsh(const std::string& arguments, std::string* err) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    *err = "netsh: " + LastOsError();
    return -1;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  const std::wstring program = NetshPath();
  std::wstring command = L"\"" + program + L"\" " + Widen(arguments);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  const std::string start_error = started ? "" : LastOsError();
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    *err = "netsh: " + start_error;
    return -1;
  }
  std::string output;
  char buf[1024];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof(buf), &n, nullptr) && n > 0)
    output.append(buf, n);
  CloseHandle(read_end);
  DWORD code = 1;
  const bool ended =
      WaitForSingleObject(process.hProcess, kNetshTimeoutMs) == WAIT_OBJECT_0;
  if (ended) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (ended && code == 0) return 0;
  const std::string said = LastLine(output);
  *err = "netsh " + arguments + ": " +
         (!ended         ? std::string("no answer")
          : said.empty() ? "exit code " + std::to_string(code)
                         : said);
  return ended ? static_cast<int>(code) : -1;
}

}  // namespace

bool OpenFirewall(const std::string& name, const std::string& description,
                  const std::string& program,
                  const std::vector<InboundPort>& ports, std::string* err) {
  // The rules of an earlier INSTALL go first: the ports may have changed.
  std::string ignored;
  RunNetsh(FirewallDeleteRulesArguments(name), &ignored);
  for (const InboundPort& port : ports)
    if (RunNetsh(FirewallAddRuleArguments(name, description, program, port),
                 err) != 0)
      return false;
  return true;
}

bool CloseFirewall(const std::string& name, std::string* err) {
  // netsh ends with 1 when no rule has the name: nothing to remove.
  const int code = RunNetsh(FirewallDeleteRulesArguments(name), err);
  return code == 0 || code == 1;
}

}  // namespace spr
