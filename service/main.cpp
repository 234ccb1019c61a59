// sprawdzarka: the price-checker service.
//   sprawdzarka                     run the service (as the service manager
//                                   starts it)
//   sprawdzarka INSTALL [SILENT]    register it to start at boot
//   sprawdzarka UNINSTALL [SILENT]  remove the registration
//   sprawdzarka --help | --version
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/service_manager.h"
#include "service/install_options.h"
#include "service/service_host.h"
#include "service/switches.h"
#include "support/settings.h"

namespace {

// Where kInstallTakesUser is false, the USER=name switch and its explanation line are left out of
// the text.
std::string Usage() {
  return std::string("usage: sprawdzarka [INSTALL") +
         (spr::kInstallTakesUser ? " [USER=name]" : "") +
         " | UNINSTALL] [SILENT]\n"
         "       sprawdzarka --help | --version\n"
         "  without a switch it runs the service, as the service manager "
         "starts it\n"
         "  INSTALL    registers the service Service1 to start at boot\n" +
         (spr::kInstallTakesUser
              ? "  USER=name  with INSTALL: the account it runs as (default: "
                "the one of the unit it replaces, else root)\n"
              : "") +
         "  UNINSTALL  stops the service and removes the registration\n"
         "  SILENT     prints nothing on success\n"
         "Switches are case-insensitive and may start with / or -.\n";
}

// Callers end the text with a newline; only the first line gets the program-name prefix.
void PrintError(const std::string& text) {
  spr::ConsolePrint(spr::ConsoleStream::kError, "sprawdzarka: " + text);
}

// The whole file; empty when it cannot be read.
std::string FileText(const std::string& path) {
  std::string text;
  // The file is opened in binary mode, so CRs and a UTF-8 byte-order mark reach IniValue
  // unchanged; IniValue strips both.
  std::FILE* f = spr::OpenFile(path, "rb");
  if (f == nullptr) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The registration, fitted to the settings beside the program as INSTALL
// finds them: run INSTALL again after TillDir or spr_lan.ini's listen
// changes (on Windows the firewall's rules follow spr_lan.ini's ports).
spr::ServiceRegistration Registration(const spr::Switches& switches) {
  spr::ServiceRegistration reg;
  reg.name = "Service1";
  reg.display_name = "TALOXSprawdzarka";
  reg.executable = spr::ExecutablePath();
  reg.user = switches.user;
  const std::string dir = spr::ExecutableDirectory();
  // Settings are read from the executable's folder, and TillDir is resolved against that same
  // folder.
  spr::Settings settings;
  spr::ReadSettings(spr::JoinPath(dir, spr::kSettingsFile), &settings);
  const std::string till_dir =
      spr::TillDirHiddenByPrivateTmp(settings.TillDir, dir);
  // Only a TillDir lying in /tmp or /var/tmp is added; for any other folder, read_only_paths stays
  // empty.
  if (!till_dir.empty()) reg.read_only_paths.push_back(till_dir);
  const std::string lan_ini = FileText(spr::JoinPath(dir, "spr_lan.ini"));
  // Without spr_lan.ini, both lines below see empty text: after_network_online is false and the
  // ports are TCP 9101 alone.
  reg.after_network_online = spr::ListenNamesAddress(lan_ini);
  reg.inbound_ports = spr::InboundPorts(lan_ini);
  return reg;
}

int Register(const spr::Switches& switches) {
  std::string message;
  const spr::ServiceRegistration reg = Registration(switches);
  // UNINSTALL builds the same registration, settings included, and passes it to UninstallService.
  const bool ok = switches.install ? spr::InstallService(reg, &message)
                                   : spr::UninstallService(reg, &message);
  // On failure the program exits with 1 and prints, on standard error, the message that
  // InstallService or UninstallService filled in. On success it prints that message unless SILENT
  // was given.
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
  // Exit code 2 covers unrecognised switches and INSTALL given together with UNINSTALL; the usage
  // text follows the error.
  if (!switches.unknown.empty() || (switches.install && switches.uninstall)) {
    PrintError("unknown argument " + switches.unknown + "\n" + Usage());
    return 2;
  }
  // --help is checked before --version, so with both only the help text is printed.
  if (switches.help) {
    spr::ConsolePrint(spr::ConsoleStream::kOutput,
                      std::string("sprawdzarka ") + SPRAWDZARKA_VERSION +
                          ", the price-checker service\n" + Usage());
    return 0;
  }
  if (switches.version) {
    spr::ConsolePrint(spr::ConsoleStream::kOutput,
                      std::string("sprawdzarka ") + SPRAWDZARKA_VERSION + "\n");
    return 0;
  }
  // Registration switches return without running the service; only a call with no switch reaches
  // RunServiceHost with the system clock.
  if (switches.install || switches.uninstall) return Register(switches);
  return spr::RunServiceHost(spr::Clock::System());
}
