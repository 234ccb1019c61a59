/*
 * Builds a folder for the real service and drives it as a child process. Install copies the built
 * program and spr_lan.so in and writes pomo.ini and spr_lan.ini, so it must come before Start,
 * which runs the folder's copy of the program. InstallWebLibrary copies the folder's spr_lan.so
 * again, so it also needs Install first. Start hands the child a notify socket and a listen
 * address and waits for READY=1; Stop ends it with a terminate signal and drops the process.
 */
#include "bench/service_folder.h"

#include <filesystem>
#include <thread>

#include "bench/catalogue.h"
#include "bench/run_support.h"
#include "platform/files.h"
#include "platform/tcp_client.h"

namespace spr::bench {
namespace {

// The build folder that Install copies the program and the library from.
const std::string kBin = SPR_BIN_DIR;

// Room for a new run's connections while the last run's still close, all
// from one address, and every query as fast as it comes: the limits that
// keep a store's checker network from abuse would measure themselves.
constexpr char kLanLimits[] =
    "max_connections = 1024\n"
    "max_connections_per_address = 1024\n"
    "max_queries_per_second = 0\n";

}  // namespace

std::string ServiceFolder::File(const std::string& name) const {
  return JoinPath(dir_, name);
}

bool ServiceFolder::Install(std::string* err) {
  std::error_code ec;
  // The first copy that fails ends Install, and then neither settings file is written.
  for (const char* name : {"sprawdzarka", "spr_lan.so"}) {
    std::filesystem::copy_file(
        kBin + "/" + name, File(name),
        std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      *err = kBin + "/" + name + ": " + ec.message();
      return false;
    }
  }
  WriteFile(File("pomo.ini"), Catalogue::SettingsText());
  WriteFile(File("spr_lan.ini"), kLanLimits);
  return true;
}

bool InstallWebLibrary(const ServiceFolder& folder, int http_port,
                       std::string* library, std::string* err) {
  const std::string dir = folder.File("web");
  std::error_code ec;
  // This error code is overwritten by copy_file, which fails if the folder could not be made.
  std::filesystem::create_directories(dir, ec);
  *library = JoinPath(dir, "spr_lan.so");
  std::filesystem::copy_file(folder.File("spr_lan.so"), *library,
                             std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) {
    *err = *library + ": " + ec.message();
    return false;
  }
  WriteFile(JoinPath(dir, "spr_lan.ini"),
            std::string(kLanLimits) +
                "http_listen = 127.0.0.1:" + std::to_string(http_port) + "\n");
  return true;
}

bool RunningService::Start(const ServiceFolder& folder, int port,
                           double* ready_ms) {
  std::string err;
  // The old socket is released and its file removed before a new one is made at the same path, so
  // a second Start in one folder begins fresh.
  notify_.reset();
  RemoveFile(folder.File("notify"));
  notify_ = NotifySocket::Create(folder.File("notify"), &err);
  if (!notify_) return Fail(err);
  // Timed from before the launch, so ready_ms includes starting the process as well as its own
  // setup.
  const Steady::time_point start = Steady::now();
  process_ = ChildProcess::Start(
      {folder.File("sprawdzarka")},
      {{"NOTIFY_SOCKET", notify_->path()},
       {"SPR_LAN_LISTEN", "127.0.0.1:" + std::to_string(port)}},
      {}, folder.File("output.txt"), &err);
  if (!process_) return Fail(err);
  std::string message;
  // Other messages are skipped; the loop ends only on READY=1 or when Receive returns false.
  while (notify_->Receive(&message, 30000)) {
    if (message == "READY=1") {
      *ready_ms = MsSince(start);
      return true;
    }
  }
  return Fail("the service did not report READY=1; see " +
              folder.File("output.txt") + " and the log in " + folder.dir());
}

bool RunningService::Stop() {
  // With no process, Stop succeeds, so calling it twice or without Start is harmless.
  if (!process_) return true;
  int code = -1;
  // Wait runs only if the signal was sent; otherwise code stays -1, and the message shows that.
  const bool ended =
      process_->Signal(StopSignal::kTerminate) && process_->Wait(30000, &code);
  // The process is dropped whatever the outcome, so PeakRssMb returns 0 afterwards.
  process_.reset();
  if (!ended || code != 0)
    return Fail("the service did not stop cleanly (exit " +
                std::to_string(code) + ")");
  return true;
}

double RunningService::PeakRssMb() {
  // Kilobytes to megabytes: 51200 KB gives 50.
  return process_ ? process_->PeakResidentKb() / 1024.0 : 0;
}

bool AwaitListening(int port) {
  std::string err;
  // Up to 500 tries with 10 ms sleeps; err keeps the last attempt's reason for the message.
  for (int i = 0; i < 500; ++i) {
    if (TcpClient::Connect("127.0.0.1", port, &err)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Fail("nothing listens on port " + std::to_string(port) + ": " + err);
}

}  // namespace spr::bench
