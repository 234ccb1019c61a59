#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/service_manager.h"

extern char** environ;

namespace spr {
namespace {

// One datagram to systemd's notification socket, as sd_notify sends it.
void SendNotification(const std::string& text) {
  const char* socket_path = getenv("NOTIFY_SOCKET");
  if (socket_path == nullptr || socket_path[0] == '\0') return;
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  size_t len = strlen(socket_path);
  if (len >= sizeof(addr.sun_path)) return;
  memcpy(addr.sun_path, socket_path, len);
  if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socklen_t addr_len =
      static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + len);
  sendto(fd, text.data(), text.size(), MSG_NOSIGNAL,
         reinterpret_cast<struct sockaddr*>(&addr), addr_len);
  close(fd);
}

bool SystemdIsRunning() { return DirectoryExists("/run/systemd/system"); }

// Runs systemctl with `args`; true when it exits with 0.
bool RunSystemctl(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("systemctl"));
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) !=
      0)
    return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string UnitDirectory(bool* is_default) {
  const char* dir = getenv("SPRAWDZARKA_UNIT_DIR");
  *is_default = dir == nullptr || dir[0] == '\0';
  return *is_default ? "/etc/systemd/system" : dir;
}

// ExecStart= takes a quoted path; '%' starts a specifier, '\' an escape.
std::string QuotedForUnit(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '%') out += '%';
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A path as one source of BindReadOnlyPaths=, quoted; "-": a folder that
// does not exist at start is skipped instead of failing the start; ':'
// separates source and destination unless escaped.
std::string BindSourceForUnit(const std::string& path) {
  std::string out = "\"-";
  for (char c : path) {
    if (c == '%') out += '%';
    if (c == '\\' || c == '"' || c == ':') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool UserExists(const std::string& name) {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  return getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == 0 &&
         found != nullptr;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The service gets the least it needs: its own folder is the only place
// it may write (the log, pomo.dat, last_date.txt); it reads till.ok
// wherever TillDir points, listens on TCP (spr_lan's port, 9101 unless
// spr_lan.ini says otherwise: above 1023, so no capability) and talks to
// systemd over a UNIX socket, and needs no privilege, device or kernel
// interface. Its folder must be writable by the user it runs as.
const char kHardening[] =
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "ProtectHome=read-only\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "ProcSubset=pid\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RemoveIPC=yes\n"
    "PrivateMounts=yes\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged @resources\n"
    "SystemCallErrorNumber=EPERM\n"
    "CapabilityBoundingSet=\n"
    "UMask=0027\n";

// [Unit]: the network comes first when the library listens on a named
// address, which may not be up before the network is online.
std::string UnitSection(const ServiceRegistration& reg) {
  std::string text = "[Unit]\nDescription=" + reg.display_name + "\n";
  if (reg.after_network_online)
    text += "Wants=network-online.target\nAfter=network-online.target\n";
  else
    text += "After=network.target\n";
  // A failed start is retried for as long as it fails (see kRestart).
  return text + "StartLimitIntervalSec=0\n";
}

// A start that fails (its address not up yet, a settings file being
// edited) or a process that dies is tried again after a pause, for good:
// the service runs unattended. A stop request ends it with 0, which is not
// restarted.
const char kRestart[] =
    "Restart=on-failure\n"
    "RestartSec=10s\n";

std::string UnitText(const ServiceRegistration& reg) {
  std::string text = UnitSection(reg);
  text += "\n[Service]\nType=notify\nNotifyAccess=main\n";
  text += "ExecStart=" + QuotedForUnit(reg.executable) + "\n";
  text += kRestart;
  if (!reg.user.empty()) text += "User=" + reg.user + "\n";
  text += "ReadWritePaths=" + QuotedForUnit(FolderOf(reg.executable)) + "\n";
  // A TillDir in /tmp or /var/tmp, which PrivateTmp= would hide.
  for (const std::string& path : reg.read_only_paths)
    text += "BindReadOnlyPaths=" + BindSourceForUnit(path) + "\n";
  text += kHardening;
  return text + "\n[Install]\nWantedBy=multi-user.target\n";
}

// What INSTALL keeps of, or says about, the unit it replaces.
struct ExistingUnit {
  bool exists = false;
  std::string user;        // User=; empty: root
  std::string executable;  // ExecStart='s program, unquoted
};

// The program's path as QuotedForUnit wrote it.
std::string UnquotedFromUnit(std::string_view value) {
  if (value.empty() || value.front() != '"') {
    const size_t blank = value.find(' ');
    return std::string(value.substr(0, blank));
  }
  std::string path;
  for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
    path += value[i];
  }
  return path;
}

ExistingUnit ReadExistingUnit(const std::string& unit) {
  ExistingUnit found;
  std::FILE* f = std::fopen(unit.c_str(), "rb");
  if (f == nullptr) return found;
  found.exists = true;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string_view line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.starts_with("User=")) found.user = line.substr(5);
    if (line.starts_with("ExecStart="))
      found.executable = UnquotedFromUnit(line.substr(10));
  }
  std::fclose(f);
  return found;
}

// What INSTALL says beyond where it wrote the unit: the account kept from
// the unit it replaces, and that unit's folder when it was another one.
std::string ReplacementNotes(const ServiceRegistration& asked,
                             const ServiceRegistration& written,
                             const ExistingUnit& old) {
  std::string notes;
  if (asked.user.empty() && !written.user.empty())
    notes += "; it runs as " + written.user +
             ", as the unit it replaces did (USER=name sets another account)";
  if (!old.executable.empty() && old.executable != written.executable)
    notes += "; it replaces the unit of " + FolderOf(old.executable);
  return notes;
}

}  // namespace

void NotifyServiceManager(ServiceStatus status, int wait_hint_ms) {
  switch (status) {
    case ServiceStatus::kStartPending:
      SendNotification("EXTEND_TIMEOUT_USEC=" +
                       std::to_string(int64_t{wait_hint_ms} * 1000));
      break;
    case ServiceStatus::kRunning:
      SendNotification("READY=1");
      break;
    case ServiceStatus::kStopping:
      SendNotification("STOPPING=1");
      break;
  }
}

void WatchForStopRequest(std::function<void()> on_stop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::thread([set, on_stop = std::move(on_stop)]() {
    bool stopped = false;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (!stopped) {
        stopped = true;
        on_stop();
      }
    }
  }).detach();
}

const bool kInstallTakesUser = true;

bool InstallService(const ServiceRegistration& asked, std::string* message) {
  bool is_default = false;
  const std::string dir = UnitDirectory(&is_default);
  const std::string unit = JoinPath(dir, asked.name + ".service");
  // Without USER= the service keeps the account the unit it replaces gave
  // it: the files it made in its folder are that account's.
  const ExistingUnit old = ReadExistingUnit(unit);
  ServiceRegistration reg = asked;
  if (reg.user.empty()) reg.user = old.user;
  if (!reg.user.empty() && !UserExists(reg.user)) {
    *message =
        "there is no user " + reg.user +
        (asked.user.empty() ? " (named in the unit it replaces, " + unit + ")"
                            : "") +
        " (create it with: useradd --system --no-create-home "
        "--shell /usr/sbin/nologin " +
        reg.user + ")";
    return false;
  }
  const std::string notes = ReplacementNotes(asked, reg, old);
  std::string err;
  if (!ReplaceFileAtomically(unit, UnitText(reg), &err)) {
    *message = "cannot write the unit " + unit + ": " + err;
    return false;
  }
  const std::string name = reg.name + ".service";
  if (is_default && SystemdIsRunning()) {
    if (!RunSystemctl({"daemon-reload"}) ||
        !RunSystemctl({"enable", name.c_str()})) {
      *message = "wrote " + unit + " but systemctl could not enable it";
      return false;
    }
    // A running service goes on with the unit it started with.
    const bool running = RunSystemctl({"is-active", "--quiet", name.c_str()});
    *message = reg.name + " installed as " + unit + notes +
               "; enabled: it starts at boot (systemctl " +
               (running ? "restart " + reg.name + " applies the change)"
                        : "start " + reg.name + " starts it now)");
    return true;
  }
  // Without a running systemd (a chroot, an image being prepared, a
  // package installed before the first boot) systemctl still enables the
  // unit on disk: it starts at the next boot.
  if (is_default && RunSystemctl({"enable", name.c_str()})) {
    *message = reg.name + " installed as " + unit + notes +
               "; enabled: systemd is not running; it starts at boot";
    return true;
  }
  *message = reg.name + " installed as " + unit + notes +
             (is_default ? " (systemd is not running: enable it with "
                           "systemctl enable " +
                               reg.name + ")"
                         : "");
  return true;
}

bool UninstallService(const ServiceRegistration& reg, std::string* message) {
  bool is_default = false;
  const std::string dir = UnitDirectory(&is_default);
  const std::string unit = JoinPath(dir, reg.name + ".service");
  if (!FileExists(unit)) {
    *message = reg.name + " is not installed: there is no " + unit;
    return false;
  }
  const std::string name = reg.name + ".service";
  if (is_default && SystemdIsRunning())
    RunSystemctl({"disable", "--now", name.c_str()});
  else if (is_default)
    RunSystemctl({"disable", name.c_str()});  // the links, on disk
  if (!RemoveFile(unit)) {
    *message = "cannot remove " + unit + ": " + LastOsError();
    return false;
  }
  if (is_default && SystemdIsRunning()) RunSystemctl({"daemon-reload"});
  *message = reg.name + " uninstalled: " + unit + " removed";
  return true;
}

}  // namespace spr
