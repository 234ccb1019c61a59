// sprawdzarka: the price-checker service.
//   sprawdzarka                     run the service (as the service manager
//                                   starts it)
//   sprawdzarka INSTALL [SILENT]    register it to start at boot
//   sprawdzarka UNINSTALL [SILENT]  remove the registration
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/service_manager.h"
#include "service/service_host.h"
#include "service/switches.h"

namespace {

std::string Usage() {
  return std::string("usage: sprawdzarka [INSTALL") +
         (spr::kInstallTakesUser ? " [USER=name]" : "") +
         " | UNINSTALL] [SILENT]\n"
         "  without a switch it runs the service, as the service manager "
         "starts it\n";
}

void PrintError(const std::string& text) {
  spr::ConsolePrint(spr::ConsoleStream::kError, "sprawdzarka: " + text);
}

spr::ServiceRegistration Registration() {
  return spr::ServiceRegistration{"Service1", "TALOXSprawdzarka",
                                  spr::ExecutablePath(), ""};
}

int Register(const spr::Switches& switches) {
  std::string message;
  spr::ServiceRegistration reg = Registration();
  reg.user = switches.user;
  const bool ok = switches.install ? spr::InstallService(reg, &message)
                                   : spr::UninstallService(reg, &message);
  if (!ok) {
    PrintError(message + "\n");
    return 1;
  }
  if (!switches.silent)
    spr::ConsolePrint(spr::ConsoleStream::kOutput, message + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const spr::Switches switches =
      spr::ParseSwitches(spr::ProgramArguments(argc, argv));
  if (!switches.unknown.empty() || (switches.install && switches.uninstall)) {
    PrintError("unknown argument " + switches.unknown + "\n" + Usage());
    return 2;
  }
  if (switches.install || switches.uninstall) return Register(switches);
  return spr::RunServiceHost(spr::Clock::System());
}
