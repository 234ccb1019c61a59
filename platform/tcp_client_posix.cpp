/*
 * Implements the line client over a raw file descriptor. Connect resolves with getaddrinfo, tries
 * each address in order and keeps the first socket that connects, with TCP_NODELAY set; the
 * destructor closes fd_. ReadLine serves lines from buffer_ and calls Fill, which waits with poll
 * before each recv, only when no LF is buffered.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tcp_client.h"

namespace spr {

std::unique_ptr<TcpClient> TcpClient::Connect(const std::string& host,
                                              int port, std::string* err) {
  struct addrinfo hints = {};
  // AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints,
                       &found);
  if (rc != 0) {
    if (err) *err = host + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  std::string why = "no address";
  // A socket whose connect fails is closed before the next address; why keeps the last connect
  // error, or "no address" if no socket was ever created.
  for (struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    why = strerror(errno);
    close(fd);
    fd = -1;
  }
  // Freed before the fd check so that the success and failure paths both release the list.
  freeaddrinfo(found);
  if (fd < 0) {
    if (err) *err = host + ":" + std::to_string(port) + ": " + why;
    return nullptr;
  }
  int one = 1;
  // Disables Nagle's algorithm so a short request line is sent at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return std::unique_ptr<TcpClient>(new TcpClient(fd));
}

TcpClient::~TcpClient() { close(fd_); }

bool TcpClient::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done,
                     MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TcpClient::Fill(int64_t timeout_ms) {
  struct pollfd p = {fd_, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both make Fill fail; a negative timeout_ms makes poll wait
  // without limit.
  if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return false;
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof(buf), 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

bool TcpClient::ReadLine(std::string* line, int64_t timeout_ms) {
  for (;;) {
    size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      line->assign(buffer_, 0, end);
      buffer_.erase(0, lf + 1);
      return true;
    }
    if (!Fill(timeout_ms)) return false;
  }
}

bool TcpClient::WaitForClose(int64_t timeout_ms) {
  struct pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return false;
  char buf[256];
  // Zero (closed) or an error count as closed; data that arrives instead gives false and is
  // discarded.
  return recv(fd_, buf, sizeof(buf), 0) <= 0;
}

}  // namespace spr
