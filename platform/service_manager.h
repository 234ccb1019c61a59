// Talking to the service manager that runs the service (systemd, or the
// Windows service control manager): status notifications, the stop
// request, and registration of the service.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/firewall.h"

namespace spr {

// What the service manager is told.
enum class ServiceStatus {
  kStartPending,  // still starting: allow another wait hint from now
  kRunning,       // started
  kStopping,
};

// Sends `status` to the service manager when there is one; without one
// (no NOTIFY_SOCKET; on Windows, outside RunServiceDispatcher) nothing
// happens. `wait_hint_ms` is how much longer the start may take, used with
// kStartPending; on Windows each kStartPending also advances the
// checkpoint, so the manager sees the start making progress.
void NotifyServiceManager(ServiceStatus status, int wait_hint_ms = 0);

// Makes the service manager's stop request call `on_stop` once, on a
// thread of its own: SIGTERM and SIGINT here (call it before any other
// thread is started, so every thread inherits the blocked signals); on
// Windows the stop and shutdown controls.
void WatchForStopRequest(std::function<void()> on_stop);

#if defined(_WIN32)
// The Windows service control manager's side of the process.

enum class DispatchResult {
  kServed,                  // the service ran and has stopped
  kNotUnderServiceManager,  // started from a console, not by the manager
  kFailed,                  // *err says why
};

// Connects the process to the service manager as its one service `name`
// and runs `service_main` on the service thread the manager starts. Blocks
// until the service reported that it stopped; returns at once when the
// process was not started by the service manager (a process in a console,
// which no service has, is not asked to connect).
DispatchResult RunServiceDispatcher(const std::string& name,
                                    std::function<void()> service_main,
                                    std::string* err);

// The last report of the service: stopped, with `service_exit_code` as its
// service-specific exit code unless it is 0.
void ReportServiceStopped(int service_exit_code);

// The service manager's view of an installed service, for tools and tests.
struct InstalledServiceState {
  bool installed = false;
  std::string state;  // "STOPPED", "START_PENDING", "RUNNING", ...
  int win32_exit_code = 0;
  int service_exit_code = 0;
  std::string error;  // set when the manager could not be asked
};
InstalledServiceState QueryInstalledService(const std::string& name);
// Asks the service manager to start or stop the service; false, with
// *err, when it refuses.
bool StartInstalledService(const std::string& name, std::string* err);
bool StopInstalledService(const std::string& name, std::string* err);
bool PauseInstalledService(const std::string& name, std::string* err);
bool ContinueInstalledService(const std::string& name, std::string* err);
#endif

// What the service manager needs to know of the service.
struct ServiceRegistration {
  std::string name;          // "Service1"
  std::string display_name;  // "TALOXSprawdzarka"
  std::string executable;    // absolute path of the service's program
  // The account the service runs as; empty: root. It must exist.
  std::string user;
  // systemd only: folders outside the service's own that its sandbox would
  // hide (its private /tmp) and that it must read; made reachable
  // read-only when they exist at start.
  std::vector<std::string> read_only_paths;
  // systemd only: the service listens on a named address, so it starts
  // after the network is online.
  bool after_network_online = false;
  // Windows only: the ports the service listens on, which the firewall's
  // inbound rules named after the service open to its program.
  std::vector<InboundPort> inbound_ports;
};

// Whether InstallService takes ServiceRegistration::user. On Windows it
// does not: the service runs as LocalSystem, and a user makes it fail.
extern const bool kInstallTakesUser;

// Registers the service for automatic start; a registration already there
// is brought up to date. On Windows also: the recovery actions (restarted
// 10 s after a crash or a failed start, every time), the Event Log source
// named after the service, and the firewall's inbound rules. On success
// *message says what was done (and what of the firewall could not be);
// on failure, why.
bool InstallService(const ServiceRegistration& reg, std::string* message);
// Stops and removes the registration; on Windows also the Event Log source
// and the firewall's rules.
bool UninstallService(const ServiceRegistration& reg, std::string* message);

}  // namespace spr
