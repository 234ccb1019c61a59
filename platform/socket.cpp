// The socket layer's parts that are built on its own calls, the same on
// every system.
#include "platform/socket.h"

namespace spr {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

SocketHandle Socket::Release() {
  const SocketHandle handle = handle_;
  handle_ = kNoSocket;
  return handle;
}

void Socket::Close() {
  if (handle_ != kNoSocket) CloseSocket(Release());
}

OpenStatus ListenTcpEverywhere(uint16_t port, Socket* out, std::string* error) {
  const OpenStatus status = ListenTcp({IpAddress::AnyV6(), port}, out, error);
  if (status != OpenStatus::kFailed) return status;
  // A machine without IPv6 cannot make the socket at all.
  return ListenTcp({IpAddress::AnyV4(), port}, out, error);
}

bool ConnectTcp(const Endpoint& to, const SocketOptions& options,
                int timeout_ms, Socket* out, std::string* error) {
  Socket socket;
  switch (StartConnect(to, options, &socket, error)) {
    case ConnectStatus::kConnected:
      *out = std::move(socket);
      return true;
    case ConnectStatus::kFailed:
      return false;
    case ConnectStatus::kInProgress:
      break;
  }
  std::vector<PollItem> items = {{socket.handle(), kPollWrite, 0}};
  const WaitStatus status = Poll(&items, nullptr, timeout_ms);
  if (status == WaitStatus::kTimeout) {
    *error = FormatEndpoint(to) + ": no answer within " +
             std::to_string(timeout_ms) + " ms";
    return false;
  }
  if (status != WaitStatus::kReady) {
    *error = FormatEndpoint(to) + ": " + LastSocketError();
    return false;
  }
  std::string why;
  if (!FinishConnect(socket.handle(), &why)) {
    *error = FormatEndpoint(to) + ": " + why;
    return false;
  }
  *out = std::move(socket);
  return true;
}

int64_t ReceiveWithin(SocketHandle socket, char* buffer, size_t size,
                      int timeout_ms) {
  const int64_t got = Receive(socket, buffer, size);
  if (got != kWouldBlock) return got;
  const WaitStatus status = WaitReadable(socket, nullptr, timeout_ms);
  if (status == WaitStatus::kTimeout) return kWouldBlock;
  if (status != WaitStatus::kReady) return kSocketFailed;
  return Receive(socket, buffer, size);
}

bool SendAll(SocketHandle socket, const char* data, size_t size,
             int timeout_ms) {
  size_t done = 0;
  while (done < size) {
    const int64_t sent = SendSome(socket, data + done, size - done);
    if (sent < 0) return false;
    done += static_cast<size_t>(sent);
    if (done == size) break;
    std::vector<PollItem> items = {{socket, kPollWrite, 0}};
    if (Poll(&items, nullptr, timeout_ms) != WaitStatus::kReady) return false;
  }
  return true;
}

WaitStatus WaitReadable(SocketHandle socket, const Waker* waker,
                        int timeout_ms) {
  std::vector<PollItem> items = {{socket, kPollRead, 0}};
  return Poll(&items, waker, timeout_ms);
}

}  // namespace spr
