/*
 * Implements a blocking IPv4 listener and its accepted connections over file descriptors. Listen
 * binds, listens and reads back the bound port, so port 0 yields the port the system chose. Accept
 * retries when interrupted and sets TCP_NODELAY on each connection. Each object closes its
 * descriptor in its destructor.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tcp_server.h"

namespace spr {

TcpConnection::~TcpConnection() { close(fd_); }

int64_t TcpConnection::Receive(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = recv(fd_, buffer, size, 0);
    // Only EINTR is retried; every other result is returned as is: 0 closed, -1 error.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool TcpConnection::SendAll(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
    const ssize_t n = send(fd_, data + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::unique_ptr<TcpListener> TcpListener::Listen(const std::string& ipv4,
                                                 int port, std::string* err) {
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
    if (err) *err = ipv4 + ": not an IPv4 address";
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (err) *err = strerror(errno);
    return nullptr;
  }
  int one = 1;
  // SO_REUSEADDR allows binding to a port that still has connections in TIME_WAIT after a restart.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  socklen_t len = sizeof(addr);
  // The order matters: getsockname can report the real port only after bind, and with port 0 that
  // is the first moment it is known.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The || chain stops at the first failing call, so errno describes that call.
    if (err) *err = ipv4 + ":" + std::to_string(port) + ": " + strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<TcpListener>(
      new TcpListener(fd, ntohs(addr.sin_port)));
}

TcpListener::~TcpListener() { close(fd_); }

std::unique_ptr<TcpConnection> TcpListener::Accept() {
  for (;;) {
    // SOCK_CLOEXEC is set atomically with the accept, leaving no window before the flag is
    // applied.
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return nullptr;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
  }
}

}  // namespace spr
