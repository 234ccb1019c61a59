// The real service as the benchmark runs it: installed in a folder of its
// own, started as a process, stopped when done.
#pragma once

#include <memory>
#include <string>

#include "platform/notify_socket.h"
#include "platform/process.h"

namespace spr::bench {

// The service's folder: the program, the checker library beside it, the
// settings and the store.
class ServiceFolder {
 public:
  explicit ServiceFolder(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  std::string File(const std::string& name) const;
  // Copies the built service and spr_lan.so in and writes their settings.
  bool Install(std::string* err);

 private:
  std::string dir_;
};

class RunningService {
 public:
  // Starts the service and waits for READY=1; *ready_ms is the time from
  // the start of the process to READY=1.
  bool Start(const ServiceFolder& folder, int port, double* ready_ms);
  // Stops it as the service manager would; false when it did not end
  // cleanly.
  bool Stop();
  double PeakRssMb();
  ChildProcess* process() { return process_.get(); }

 private:
  std::unique_ptr<NotifySocket> notify_;
  std::unique_ptr<ChildProcess> process_;
};

// Copies spr_lan.so into the folder `web` inside the service's, with an
// spr_lan.ini that has the service's limits and serves HTTP on
// 127.0.0.1:http_port too; *library is the copy's path.
bool InstallWebLibrary(const ServiceFolder& folder, int http_port,
                       std::string* library, std::string* err);

// Waits until something accepts connections on 127.0.0.1:port.
bool AwaitListening(int port);

}  // namespace spr::bench
