// The service under the Windows service control manager. The main thread
// creates the service module, hands the dispatcher to a thread of its own
// and runs Timer1's ticks; the manager's service thread runs the start,
// the request loop and the stop; while the start works the main thread
// keeps the manager informed with advancing checkpoints.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/service_manager.h"
#include "service/form_srv.h"
#include "service/service_host.h"

namespace spr {
namespace {

inline constexpr char kServiceName[] = "Service1";

// The wait hint of every start-pending report; a new checkpoint follows
// well within it for as long as the start works (loading the checker
// library; a waiting price file is looked at only after RUNNING).
constexpr int kWaitHintMs = 5000;
constexpr int kCheckpointEveryMs = kWaitHintMs / 2;

// The service-specific exit code of a failed start.
constexpr int kStartFailedExitCode = 1;

const char kNotAServiceHelp[] =
    "sprawdzarka runs as the Windows service Service1 (TALOXSprawdzarka) and "
    "is started by the service manager, not from a console.\n"
    "  sprawdzarka.exe INSTALL    registers the service (as administrator); "
    "it starts with Windows, or now with: net start Service1\n"
    "  sprawdzarka.exe UNINSTALL  stops and removes it\n"
    "  add SILENT to either to print nothing on success\n";

// What the main thread and the service thread tell each other.
struct HostState {
  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  bool start_begun = false;      // the service thread is in ServiceStart
  bool start_done = false;       // ServiceStart returned
  bool started = false;          // ... with success
  bool dispatcher_done = false;  // RunServiceDispatcher returned
  bool timer_done = false;       // Timer1.Run returned on the main thread
};

// On the service thread the manager started.
void ServiceThread(TService1& service, HostState& host) {
  // What the service says on standard error elsewhere reaches the Event
  // Log here.
  SendErrorsToEventLog(kServiceName);
  {
    std::lock_guard<std::mutex> lock(host.mu);
    NotifyServiceManager(ServiceStatus::kStartPending, kWaitHintMs);
    host.start_begun = true;
    host.cv.notify_all();
  }
  bool started = true;
  service.ServiceStart(&started);
  {
    std::lock_guard<std::mutex> lock(host.mu);
    host.start_done = true;
    host.started = started;
    if (started) NotifyServiceManager(ServiceStatus::kRunning);
    host.cv.notify_all();
  }
  if (started) {
    service.ServiceExecute();
    NotifyServiceManager(ServiceStatus::kStopping);
    bool stopped = true;
    service.ServiceStop(&stopped);
  }
  // A tick still running finishes before the manager hears of the stop.
  service.Timer1.Shutdown();
  {
    std::unique_lock<std::mutex> lock(host.mu);
    host.cv.wait(lock, [&host] { return host.timer_done; });
  }
  ReportServiceStopped(started ? 0 : kStartFailedExitCode);
}

// On the main thread while the start works: a start-pending report with a
// new checkpoint every kCheckpointEveryMs. False when the dispatcher ended
// without starting the service.
bool AwaitStart(Clock& clock, HostState& host, bool* started) {
  std::unique_lock<std::mutex> lock(host.mu);
  host.cv.wait(lock,
               [&host] { return host.start_begun || host.dispatcher_done; });
  if (!host.start_begun) return false;
  int64_t next_report = clock.MonotonicMs() + kCheckpointEveryMs;
  while (!host.start_done) {
    const int64_t now = clock.MonotonicMs();
    if (now >= next_report) {
      NotifyServiceManager(ServiceStatus::kStartPending, kWaitHintMs);
      next_report = now + kCheckpointEveryMs;
    }
    clock.WaitFor(host.cv, lock, next_report - now);
  }
  *started = host.started;
  return true;
}

}  // namespace

int RunServiceHost(Clock& clock) {
  // Lives until the process ends: the control handler may use it any time.
  StopRequest* stop_request = new StopRequest;
  WatchForStopRequest([stop_request] { stop_request->Request(); });
  TService1 service(clock, *stop_request);
  HostState host;
  DispatchResult result = DispatchResult::kFailed;
  std::string err;
  std::thread dispatcher([&] {
    result = RunServiceDispatcher(
        kServiceName, [&service, &host] { ServiceThread(service, host); },
        &err);
    std::lock_guard<std::mutex> lock(host.mu);
    host.dispatcher_done = true;
    host.cv.notify_all();
  });
  bool started = false;
  if (AwaitStart(clock, host, &started)) service.Timer1.Run();
  {
    std::lock_guard<std::mutex> lock(host.mu);
    host.timer_done = true;
    host.cv.notify_all();
  }
  dispatcher.join();
  switch (result) {
    case DispatchResult::kServed:
      return started ? 0 : 1;
    case DispatchResult::kNotUnderServiceManager:
      ConsolePrint(ConsoleStream::kError, kNotAServiceHelp);
      // Started by a double click, its console would close at once.
      WaitForKeyInOwnConsole("Press any key to close this window.\n");
      return 2;
    case DispatchResult::kFailed:
      break;
  }
  ConsolePrint(ConsoleStream::kError, "sprawdzarka: " + err + "\n");
  return 1;
}

}  // namespace spr
