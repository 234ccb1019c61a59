/*
 * Binds a Unix datagram socket at a path and returns each datagram received after poll waits up to
 * a timeout. The destructor closes the socket and unlinks the path, so the path exists only while
 * the object lives.
 */
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/notify_socket.h"

namespace spr {

std::unique_ptr<NotifySocket> NotifySocket::Create(const std::string& path,
                                                   std::string* err) {
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // The path needs one spare byte: the zeroed address then keeps sun_path NUL-terminated.
  if (path.size() >= sizeof(addr.sun_path)) {
    if (err) *err = path + ": path too long for a socket";
    return nullptr;
  }
  memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (err) *err = path + ": " + strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::unique_ptr<NotifySocket>(new NotifySocket(fd, path));
}

NotifySocket::~NotifySocket() {
  close(fd_);
  unlink(path_.c_str());
}

bool NotifySocket::Receive(std::string* message, int64_t timeout_ms) {
  struct pollfd p = {fd_, POLLIN, 0};
  // Zero means the wait timed out; a negative result is a poll error.
  if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return false;
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof(buf), 0);
  if (n < 0) return false;
  message->assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace spr
