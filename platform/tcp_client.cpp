/*
 * Connects to the first reachable address of a resolved host and then reads the stream as lines.
 * ReadLine serves lines out of buffer_ and calls Fill only when no LF is buffered yet. Bytes that
 * follow a returned line stay in buffer_ for the next call. All socket work goes through the
 * socket layer's ResolveHost, ConnectTcp, SendAll and ReceiveWithin.
 */
#include "platform/tcp_client.h"

#include <algorithm>
#include <vector>

namespace spr {
namespace {

// How long one connection attempt may take before the next address.
constexpr int kConnectTimeoutMs = 10000;

// Clamps into int range before the cast: 5000000000 becomes 1073741824 and -7 becomes -1, so the
// narrowing can never overflow.
int WaitMs(int64_t timeout_ms) {
  return static_cast<int>(std::clamp<int64_t>(timeout_ms, -1, 1 << 30));
}

}  // namespace

std::unique_ptr<TcpClient> TcpClient::Connect(const std::string& host, int port,
                                              std::string* err) {
  std::string error;
  std::vector<Endpoint> addresses;
  // Checked first because the uint16_t cast would wrap a port like 70000 to 4464.
  if (port < 0 || port > 65535) {
    error = host + ":" + std::to_string(port) + ": not a port";
  } else if (ResolveHost(host, static_cast<uint16_t>(port), &addresses,
                         &error)) {
    // Each failed ConnectTcp may overwrite error, so after a total failure the caller sees the
    // last address's text.
    for (const Endpoint& address : addresses) {
      Socket socket;
      if (ConnectTcp(address, {}, kConnectTimeoutMs, &socket, &error))
        return std::unique_ptr<TcpClient>(new TcpClient(std::move(socket)));
    }
  }
  if (err) *err = error;
  return nullptr;
}

bool TcpClient::Send(const std::string& bytes) {
  return SendAll(socket_.handle(), bytes.data(), bytes.size(), -1);
}

bool TcpClient::Fill(int64_t timeout_ms) {
  char buf[4096];
  const int64_t n =
      ReceiveWithin(socket_.handle(), buf, sizeof buf, WaitMs(timeout_ms));
  // Both 0 (peer closed) and negative results leave buffer_ untouched and end with false.
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

bool TcpClient::ReadLine(std::string* line, int64_t timeout_ms) {
  for (;;) {
    const size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      // A CR just before the LF is dropped: with buffer_ "OK\r\nNEXT" the line is "OK" and "NEXT"
      // stays buffered.
      const size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      line->assign(buffer_, 0, end);
      buffer_.erase(0, lf + 1);
      return true;
    }
    // The timeout bounds each Fill, not the whole line, so a line that arrives in pieces can take
    // longer than timeout_ms in total.
    if (!Fill(timeout_ms)) return false;
  }
}

bool TcpClient::WaitForClose(int64_t timeout_ms) {
  char buf[256];
  const int64_t n =
      ReceiveWithin(socket_.handle(), buf, sizeof buf, WaitMs(timeout_ms));
  // Received data or a timeout give false, and any bytes read here are discarded.
  return n == 0 || n == kSocketFailed;
}

}  // namespace spr
