// The receiving end of service-manager notifications (what systemd listens
// on as NOTIFY_SOCKET), for tests that check what the service reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace spr {

class NotifySocket {
 public:
  // Binds a datagram socket at `path`. nullptr, with *err, on failure.
  static std::unique_ptr<NotifySocket> Create(const std::string& path,
                                              std::string* err);
  ~NotifySocket();

  const std::string& path() const { return path_; }
  // The next datagram, waiting up to `timeout_ms`; false when none came.
  bool Receive(std::string* message, int64_t timeout_ms);

 private:
  NotifySocket(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace spr
