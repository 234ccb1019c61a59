// The Windows service control manager: the control dispatcher, the control
// handler and the status reports of a running service, and the
// registration of the service.
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/service_manager.h"
#include "platform/wide_text_windows.h"

namespace spr {
namespace {

// How long the manager waits for a stop before it gives up on the service.
constexpr DWORD kStopWaitHintMs = 5000;

// The one service of this process while the dispatcher runs it.
struct RunningService {
  std::mutex mu;  // guards every field
  std::string name;
  std::function<void()> service_main;
  std::function<void()> on_stop;
  bool stop_requested = false;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status = {};
};

RunningService& Service() {
  static RunningService* service = new RunningService;  // never destroyed
  return *service;
}

// REQUIRES: Service().mu held.
void Report(RunningService& s) {
  if (s.handle != nullptr) SetServiceStatus(s.handle, &s.status);
}

// REQUIRES: Service().mu held.
void SetState(RunningService& s, DWORD state, DWORD wait_hint_ms) {
  s.status.dwCurrentState = state;
  s.status.dwWaitHint = wait_hint_ms;
  const bool pending =
      state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
      state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
  s.status.dwCheckPoint = pending ? s.status.dwCheckPoint + 1 : 0;
  // A stop is taken at any time until the service stops, the start
  // included; also when the machine shuts down. Pause and continue once
  // the service runs.
  DWORD accepted = 0;
  if (state == SERVICE_START_PENDING)
    accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  if (state == SERVICE_RUNNING || state == SERVICE_PAUSED)
    accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE |
               SERVICE_ACCEPT_SHUTDOWN;
  s.status.dwControlsAccepted = accepted;
  Report(s);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  RunningService& s = Service();
  std::function<void()> on_stop;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    switch (control) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN:
        if (s.stop_requested) break;
        s.stop_requested = true;
        SetState(s, SERVICE_STOP_PENDING, kStopWaitHintMs);
        on_stop = s.on_stop;
        break;
      // No pause or continue handling of the service's own: the state is
      // all that changes, and the checkers are still answered.
      case SERVICE_CONTROL_PAUSE:
        if (s.status.dwCurrentState == SERVICE_RUNNING)
          SetState(s, SERVICE_PAUSED, 0);
        break;
      case SERVICE_CONTROL_CONTINUE:
        if (s.status.dwCurrentState == SERVICE_PAUSED)
          SetState(s, SERVICE_RUNNING, 0);
        break;
      case SERVICE_CONTROL_INTERROGATE:
        Report(s);
        break;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
  }
  // The stop is passed on outside the lock; its handler may report.
  if (on_stop) {
    try {
      on_stop();
    } catch (...) {
      // Nothing may cross into the service manager.
    }
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  RunningService& s = Service();
  std::function<void()> service_main;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.handle = RegisterServiceCtrlHandlerExW(Widen(s.name).c_str(),
                                             ControlHandler, nullptr);
    if (s.handle == nullptr) return;
    s.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.status.dwWin32ExitCode = NO_ERROR;
    s.status.dwServiceSpecificExitCode = 0;
    service_main = s.service_main;
  }
  try {
    service_main();
  } catch (...) {
    // The service's own code raises nothing; should anything get here,
    // the service still ends as stopped, with a failure.
    ReportServiceStopped(1);
  }
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The manager's own words for a refusal, with the number.
std::string Why(const char* what) {
  return std::string(what) + ": " + LastOsError();
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
  }
  return "UNKNOWN";
}

class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE h) : h_(h) {}
  ~ScHandle() {
    if (h_ != nullptr) CloseServiceHandle(h_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  SC_HANDLE h_;
};

bool QueryState(SC_HANDLE service, SERVICE_STATUS* status) {
  return QueryServiceStatus(service, status) != 0;
}

// Waits (up to `timeout_ms`) until the service is stopped.
bool WaitUntilStopped(SC_HANDLE service, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  SERVICE_STATUS status;
  while (QueryState(service, &status)) {
    if (status.dwCurrentState == SERVICE_STOPPED) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(200);
  }
  return false;
}

// Whether the process runs in a console: started from one, or by a
// double-click, which gives a console program one of its own. The service
// manager gives its services none, so such a process is not one, and is
// told so before the control dispatcher is asked: under wine the
// dispatcher takes ten seconds to fail when another service's control
// pipe is busy (its WaitNamedPipe); on Windows it fails at once.
bool InConsole() {
  if (GetConsoleWindow() != nullptr) return true;
  DWORD mode = 0;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
      return true;
  }
  return false;
}

}  // namespace

void NotifyServiceManager(ServiceStatus status, int wait_hint_ms) {
  RunningService& s = Service();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.handle == nullptr) return;
  // A stop taken during the start: the start's own reports come too late.
  if (s.stop_requested && status != ServiceStatus::kStopping) return;
  switch (status) {
    case ServiceStatus::kStartPending:
      SetState(s, SERVICE_START_PENDING, static_cast<DWORD>(wait_hint_ms));
      break;
    case ServiceStatus::kRunning:
      SetState(s, SERVICE_RUNNING, 0);
      break;
    case ServiceStatus::kStopping:
      if (s.status.dwCurrentState != SERVICE_STOP_PENDING)
        SetState(s, SERVICE_STOP_PENDING, kStopWaitHintMs);
      break;
  }
}

void WatchForStopRequest(std::function<void()> on_stop) {
  RunningService& s = Service();
  std::lock_guard<std::mutex> lock(s.mu);
  s.on_stop = std::move(on_stop);
}

DispatchResult RunServiceDispatcher(const std::string& name,
                                    std::function<void()> service_main,
                                    std::string* err) {
  if (InConsole()) return DispatchResult::kNotUnderServiceManager;
  RunningService& s = Service();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.name = name;
    s.service_main = std::move(service_main);
  }
  std::wstring table_name = Widen(name);
  SERVICE_TABLE_ENTRYW table[] = {{table_name.data(), ServiceMain},
                                  {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return DispatchResult::kServed;
  if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
    return DispatchResult::kNotUnderServiceManager;
  if (err) *err = Why("cannot connect to the service manager");
  return DispatchResult::kFailed;
}

void ReportServiceStopped(int service_exit_code) {
  RunningService& s = Service();
  std::lock_guard<std::mutex> lock(s.mu);
  if (service_exit_code != 0) {
    s.status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    s.status.dwServiceSpecificExitCode = static_cast<DWORD>(service_exit_code);
  }
  SetState(s, SERVICE_STOPPED, 0);
  // The handle is not used after the stopped report.
  s.handle = nullptr;
}

const bool kInstallTakesUser = false;

namespace {

// The recovery actions: a crash or a failed start (the service stopped
// with an exit code) is followed by a restart after kRestartDelayMs, every
// time, as the systemd unit's Restart=on-failure with RestartSec=10s. The
// service manager repeats the last action for every later failure; three
// are given so that the service's properties show "Restart the Service"
// for the first, second and subsequent failures alike.
constexpr DWORD kRestartDelayMs = 10000;
constexpr int kRestartActions = 3;
constexpr DWORD kFailureCountResetSeconds = 24 * 60 * 60;

std::wstring ServiceKeyPath(const std::string& name) {
  return L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(name);
}

std::wstring EventSourceKeyPath(const std::string& name) {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" +
         Widen(name);
}

bool SetRegistryValue(HKEY key, const wchar_t* name, DWORD type,
                      const void* data, size_t size) {
  return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data),
                        static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

// Windows keeps the recovery actions in the service's key, in this layout
// (SERVICE_FAILURE_ACTIONS with the pointers as 32-bit placeholders, the
// actions behind it), and the flag for failed starts beside it. A service
// manager that does not take them (wine's refuses the flag and keeps no
// actions) gets them written there, where Windows reads them at boot;
// values already there are left as they are. False when they cannot be.
bool KeepFailureActions(const std::string& name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKeyPath(name).c_str(), 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  if (RegQueryValueExW(key, L"FailureActions", nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS) {
    DWORD layout[5 + 2 * kRestartActions] = {
        kFailureCountResetSeconds, 0, 0, kRestartActions, 5 * sizeof(DWORD)};
    for (int i = 0; i < kRestartActions; ++i) {
      layout[5 + 2 * i] = SC_ACTION_RESTART;
      layout[6 + 2 * i] = kRestartDelayMs;
    }
    ok = SetRegistryValue(key, L"FailureActions", REG_BINARY, layout,
                          sizeof(layout));
  }
  if (RegQueryValueExW(key, L"FailureActionsOnNonCrashFailures", nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    const DWORD yes = 1;
    ok = SetRegistryValue(key, L"FailureActionsOnNonCrashFailures", REG_DWORD,
                          &yes, sizeof(yes)) &&
         ok;
  }
  RegCloseKey(key);
  return ok;
}

bool SetRecoveryActions(SC_HANDLE service, const std::string& name,
                        std::string* err) {
  SC_ACTION restart[kRestartActions];
  for (SC_ACTION& action : restart)
    action = {SC_ACTION_RESTART, kRestartDelayMs};
  SERVICE_FAILURE_ACTIONSW actions = {};
  actions.dwResetPeriod = kFailureCountResetSeconds;
  actions.cActions = kRestartActions;
  actions.lpsaActions = restart;
  SERVICE_FAILURE_ACTIONS_FLAG on_failed_start = {TRUE};
  const bool actions_taken =
      ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
  const bool flag_taken = ChangeServiceConfig2W(
      service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_failed_start);
  if (actions_taken && flag_taken) return true;
  const std::string why = Why("the service manager refused them");
  if (KeepFailureActions(name)) return true;
  *err = "cannot set the recovery actions: " + why;
  return false;
}

// The Application log's source named after the service, whose messages
// are the program's own (its message table: the text as it is).
bool RegisterEventSource(const ServiceRegistration& reg, std::string* err) {
  HKEY key;
  const LONG opened =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, EventSourceKeyPath(reg.name).c_str(),
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(opened));
    *err = Why("cannot register the Event Log source");
    return false;
  }
  const std::wstring file = Widen(reg.executable);
  const DWORD types =
      EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  const bool ok =
      SetRegistryValue(key, L"EventMessageFile", REG_EXPAND_SZ, file.c_str(),
                       (file.size() + 1) * sizeof(wchar_t)) &&
      SetRegistryValue(key, L"TypesSupported", REG_DWORD, &types,
                       sizeof(types));
  RegCloseKey(key);
  if (!ok) *err = Why("cannot register the Event Log source");
  return ok;
}

void RemoveEventSource(const std::string& name) {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, EventSourceKeyPath(name).c_str());
}

std::string PortList(const std::vector<InboundPort>& ports) {
  std::string list;
  for (const InboundPort& port : ports)
    list += (list.empty() ? "" : ", ") + port.protocol + " " +
            std::to_string(port.port);
  return list;
}

// The service's registration: made, or brought up to date when there is
// one. Own process, automatic start, normal error severity, not
// interactive, run as LocalSystem. The program's path in UTF-16: through
// the A function a letter the ANSI code page lacks would be registered as
// another, and the service could not start.
SC_HANDLE CreateOrUpdateService(SC_HANDLE scm, const ServiceRegistration& reg,
                                bool* existed, std::string* err) {
  const DWORD access =
      SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG | SERVICE_START;
  const std::wstring name = Widen(reg.name);
  const std::wstring display = Widen(reg.display_name);
  const std::wstring path = Widen(Quoted(reg.executable));
  *existed = false;
  SC_HANDLE service = CreateServiceW(
      scm, name.c_str(), display.c_str(), access, SERVICE_WIN32_OWN_PROCESS,
      SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr,
      nullptr, nullptr, nullptr);
  if (service != nullptr) return service;
  if (GetLastError() != ERROR_SERVICE_EXISTS) {
    *err = Why(("cannot install the service " + reg.name).c_str());
    return nullptr;
  }
  *existed = true;
  service = OpenServiceW(scm, name.c_str(), access);
  if (service == nullptr ||
      !ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS,
                            SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                            path.c_str(), nullptr, nullptr, nullptr, nullptr,
                            nullptr, display.c_str())) {
    *err = Why(("cannot update the service " + reg.name).c_str());
    if (service != nullptr) CloseServiceHandle(service);
    return nullptr;
  }
  return service;
}

}  // namespace

bool InstallService(const ServiceRegistration& reg, std::string* message) {
  // The service runs as LocalSystem: another account would need its
  // password, which INSTALL does not ask for. Refused before anything is
  // registered, rather than ignored.
  if (!reg.user.empty()) {
    *message =
        "USER= is not taken on Windows: the service runs as LocalSystem "
        "(another account can be chosen in the service's properties, "
        "services.msc)";
    return false;
  }
  ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!scm) {
    *message = Why("cannot open the service manager");
    return false;
  }
  bool existed = false;
  ScHandle service(CreateOrUpdateService(scm.get(), reg, &existed, message));
  if (!service) return false;
  if (!SetRecoveryActions(service.get(), reg.name, message) ||
      !RegisterEventSource(reg, message))
    return false;
  *message = "The service " + reg.name + " (" + reg.display_name + ", " +
             Quoted(reg.executable) + ") is " +
             (existed ? "installed again" : "installed") +
             " and starts automatically with Windows, and again 10 s after "
             "a failure; start it now with: net start " +
             reg.name + ".";
  // The firewall is the last step and no reason to fail: the service runs
  // without it, for the checkers that reach it.
  std::string firewall_error;
  if (reg.inbound_ports.empty()) {
    CloseFirewall(reg.name, &firewall_error);
  } else if (OpenFirewall(reg.name, reg.display_name, reg.executable,
                          reg.inbound_ports, &firewall_error)) {
    *message += "\nThe firewall lets the checkers in (rules " + reg.name +
                ": " + PortList(reg.inbound_ports) + ").";
  } else {
    *message += "\nThe firewall's rules " + reg.name + " (" +
                PortList(reg.inbound_ports) +
                ") could not be made: " + firewall_error;
  }
  return true;
}

bool UninstallService(const ServiceRegistration& reg, std::string* message) {
  ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm) {
    *message = Why("cannot open the service manager");
    return false;
  }
  ScHandle service(OpenServiceW(scm.get(), Widen(reg.name).c_str(),
                                DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) {
    *message = Why(("cannot open the service " + reg.name).c_str());
    return false;
  }
  // A running service is stopped first, so it ends cleanly with its log
  // line rather than when the machine next stops.
  SERVICE_STATUS status;
  if (QueryState(service.get(), &status) &&
      status.dwCurrentState != SERVICE_STOPPED) {
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    WaitUntilStopped(service.get(), 30000);
  }
  if (!DeleteService(service.get())) {
    *message = Why(("cannot remove the service " + reg.name).c_str());
    return false;
  }
  RemoveEventSource(reg.name);
  *message =
      "The service " + reg.name + " (" + reg.display_name + ") is removed.";
  std::string firewall_error;
  if (!CloseFirewall(reg.name, &firewall_error))
    *message += "\nThe firewall's rules " + reg.name +
                " could not be removed: " + firewall_error;
  return true;
}

InstalledServiceState QueryInstalledService(const std::string& name) {
  InstalledServiceState out;
  ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm) {
    out.error = Why("cannot open the service manager");
    return out;
  }
  ScHandle service(
      OpenServiceW(scm.get(), Widen(name).c_str(), SERVICE_QUERY_STATUS));
  if (!service) {
    if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST)
      out.error = Why(("cannot open the service " + name).c_str());
    return out;
  }
  out.installed = true;
  SERVICE_STATUS status;
  if (!QueryState(service.get(), &status)) {
    out.error = Why(("cannot query the service " + name).c_str());
    return out;
  }
  out.state = StateName(status.dwCurrentState);
  out.win32_exit_code = static_cast<int>(status.dwWin32ExitCode);
  out.service_exit_code = static_cast<int>(status.dwServiceSpecificExitCode);
  return out;
}

bool StartInstalledService(const std::string& name, std::string* err) {
  ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ScHandle service(
      scm ? OpenServiceW(scm.get(), Widen(name).c_str(), SERVICE_START)
          : nullptr);
  if (!service || !StartServiceW(service.get(), 0, nullptr)) {
    if (err) *err = Why(("cannot start " + name).c_str());
    return false;
  }
  return true;
}

namespace {

// Sends `control` to the installed service `name`.
bool SendControl(const std::string& name, DWORD access, DWORD control,
                 const char* what, std::string* err) {
  ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ScHandle service(scm ? OpenServiceW(scm.get(), Widen(name).c_str(), access)
                       : nullptr);
  SERVICE_STATUS status;
  if (!service || !ControlService(service.get(), control, &status)) {
    if (err) *err = Why((std::string("cannot ") + what + " " + name).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool StopInstalledService(const std::string& name, std::string* err) {
  return SendControl(name, SERVICE_STOP, SERVICE_CONTROL_STOP, "stop", err);
}

bool PauseInstalledService(const std::string& name, std::string* err) {
  return SendControl(name, SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_PAUSE,
                     "pause", err);
}

bool ContinueInstalledService(const std::string& name, std::string* err) {
  return SendControl(name, SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_CONTINUE,
                     "continue", err);
}

}  // namespace spr
