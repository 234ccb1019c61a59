// sprawdzarka: the price-checker service.
//   sprawdzarka                     run the service (as the service manager
//                                   starts it)
//   sprawdzarka INSTALL [SILENT]    register it to start at boot
//   sprawdzarka UNINSTALL [SILENT]  remove the registration
//   sprawdzarka --help | --version
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/service_manager.h"
#include "service/install_options.h"
#include "service/service_host.h"
#include "service/switches.h"
#include "support/settings.h"

namespace {

const char kUsage[] =
    "usage: sprawdzarka [INSTALL [USER=name] | UNINSTALL] [SILENT]\n"
    "       sprawdzarka --help | --version\n"
    "  without a switch it runs the service, as the service manager starts "
    "it\n"
    "  INSTALL    registers the service Service1 to start at boot\n"
    "  USER=name  with INSTALL: the account it runs as (default: root)\n"
    "  UNINSTALL  stops the service and removes the registration\n"
    "  SILENT     prints nothing on success\n"
    "Switches are case-insensitive and may start with / or -.\n";

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The registration, fitted to the settings beside the program as INSTALL
// finds them: run INSTALL again after TillDir or spr_lan.ini's listen
// changes.
spr::ServiceRegistration Registration(const spr::Switches& switches) {
  spr::ServiceRegistration reg;
  reg.name = "Service1";
  reg.display_name = "TALOXSprawdzarka";
  reg.executable = spr::ExecutablePath();
  reg.user = switches.user;
  const std::string dir = spr::ExecutableDirectory();
  spr::Settings settings;
  spr::ReadSettings(spr::JoinPath(dir, spr::kSettingsFile), &settings);
  const std::string till_dir =
      spr::TillDirHiddenByPrivateTmp(settings.TillDir, dir);
  if (!till_dir.empty()) reg.read_only_paths.push_back(till_dir);
  reg.after_network_online =
      spr::ListenNamesAddress(FileText(spr::JoinPath(dir, "spr_lan.ini")));
  return reg;
}

int Register(const spr::Switches& switches) {
  std::string message;
  const spr::ServiceRegistration reg = Registration(switches);
  const bool ok = switches.install ? spr::InstallService(reg, &message)
                                   : spr::UninstallService(reg, &message);
  if (!ok) {
    std::fprintf(stderr, "sprawdzarka: %s\n", message.c_str());
    return 1;
  }
  if (!switches.silent) std::printf("%s\n", message.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const spr::Switches switches =
      spr::ParseSwitches(std::vector<std::string>(argv + 1, argv + argc));
  if (!switches.unknown.empty() || (switches.install && switches.uninstall)) {
    std::fprintf(stderr, "sprawdzarka: unknown argument %s\n%s",
                 switches.unknown.c_str(), kUsage);
    return 2;
  }
  if (switches.help) {
    std::printf("sprawdzarka %s, the price-checker service\n%s",
                SPRAWDZARKA_VERSION, kUsage);
    return 0;
  }
  if (switches.version) {
    std::printf("sprawdzarka %s\n", SPRAWDZARKA_VERSION);
    return 0;
  }
  if (switches.install || switches.uninstall) return Register(switches);
  return spr::RunServiceHost(spr::Clock::System());
}
