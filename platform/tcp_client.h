// A TCP client that speaks in lines: what a price checker does. Used by the
// emulator, the service's tests and the benchmark; built on the socket
// layer (platform/socket.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

namespace spr {

class TcpClient {
 public:
  // Connects to host:port (IPv4 or IPv6 text, or a name). nullptr, with
  // *err, when it cannot.
  static std::unique_ptr<TcpClient> Connect(const std::string& host, int port,
                                            std::string* err);

  bool Send(const std::string& bytes);
  // Reads up to and without the next CR LF (or LF). False on timeout, on
  // a closed connection or an error.
  bool ReadLine(std::string* line, int64_t timeout_ms);
  // True when the peer closed the connection within `timeout_ms`.
  bool WaitForClose(int64_t timeout_ms);

  SocketHandle handle() const { return socket_.handle(); }

 private:
  explicit TcpClient(Socket socket) : socket_(std::move(socket)) {}
  bool Fill(int64_t timeout_ms);
  Socket socket_;
  std::string buffer_;
};

}  // namespace spr
