// A blocking TCP listener and its accepted connections: the benchmark's
// echo server, the floor the service's answers are measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace spr {

class TcpConnection {
 public:
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Waits for bytes; how many came, 0 when the peer closed, -1 on error.
  int64_t Receive(char* buffer, size_t size);
  // Sends all of `data`; false when the connection failed.
  bool SendAll(const char* data, size_t size);

 private:
  friend class TcpListener;
  explicit TcpConnection(int fd) : fd_(fd) {}
  int fd_;
};

class TcpListener {
 public:
  // Listens on `ipv4`:`port` (0: any free port). nullptr, with *err, when
  // it cannot.
  static std::unique_ptr<TcpListener> Listen(const std::string& ipv4, int port,
                                             std::string* err);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int port() const { return port_; }
  // Waits for the next client, with TCP_NODELAY set as the service sets it.
  // nullptr when accepting failed.
  std::unique_ptr<TcpConnection> Accept();

 private:
  TcpListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_;
  int port_;
};

}  // namespace spr
