// Windows has no systemd notification socket: the service reports to the
// service control manager instead (service_manager_windows.cpp).
#include "platform/notify_socket.h"

namespace spr {

std::unique_ptr<NotifySocket> NotifySocket::Create(const std::string& path,
                                                   std::string* err) {
  if (err) *err = path + ": no notification sockets on Windows";
  return nullptr;
}

NotifySocket::~NotifySocket() = default;

bool NotifySocket::Receive(std::string*, int64_t) { return false; }

}  // namespace spr
