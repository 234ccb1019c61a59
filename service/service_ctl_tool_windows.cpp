// service-ctl: asks the Windows service manager to start or stop a service
// and reports its state, for the end-to-end test of the service under
// wine (whose `net start` reports success even when the service stopped
// again at once).
//   service-ctl start NAME
//   service-ctl stop NAME
//   service-ctl pause NAME
//   service-ctl continue NAME
//   service-ctl state NAME          prints STATE WIN32_EXIT SERVICE_EXIT
//   service-ctl wait NAME STATE S   prints each state seen until STATE,
//                                   for at most S seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/service_manager.h"

namespace {

void Print(const spr::InstalledServiceState& s) {
  if (!s.error.empty()) {
    std::printf("ERROR %s\n", s.error.c_str());
    return;
  }
  if (!s.installed) {
    std::printf("NOT_INSTALLED\n");
    return;
  }
  std::printf("%s %d %d\n", s.state.c_str(), s.win32_exit_code,
              s.service_exit_code);
}

int Wait(const std::string& name, const std::string& wanted, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  for (;;) {
    const spr::InstalledServiceState s = spr::QueryInstalledService(name);
    const std::string now = s.installed ? s.state : "NOT_INSTALLED";
    if (now != last) {
      Print(s);
      std::fflush(stdout);
      last = now;
    }
    if (now == wanted) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: service-ctl start|stop|pause|continue|state|wait NAME ...\n");
    return 2;
  }
  const std::string verb = argv[1];
  const std::string name = argv[2];
  std::string err;
  bool (*const order)(const std::string&, std::string*) =
      verb == "start"      ? spr::StartInstalledService
      : verb == "stop"     ? spr::StopInstalledService
      : verb == "pause"    ? spr::PauseInstalledService
      : verb == "continue" ? spr::ContinueInstalledService
                           : nullptr;
  if (order != nullptr) {
    const bool ok = order(name, &err);
    if (!ok) std::fprintf(stderr, "service-ctl: %s\n", err.c_str());
    return ok ? 0 : 1;
  }
  if (verb == "state") {
    Print(spr::QueryInstalledService(name));
    return 0;
  }
  if (verb == "wait" && argc == 5)
    return Wait(name, argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "service-ctl: unknown command %s\n", verb.c_str());
  return 2;
}
