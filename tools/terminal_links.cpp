#include "tools/terminal_links.h"

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"

namespace spr_tools {
namespace {

constexpr int kSendTimeoutMs = 5000;
constexpr size_t kMaxDatagram = 65536;

// A TCP connection, whichever side made it. Once it is lost the next
// message waits for a new one, as a terminal does.
class StreamLink : public TerminalLink {
 public:
  bool Send(const std::string& bytes, std::string* error) override {
    if (!Connected(error)) return false;
    if (spr::SendAll(socket_.handle(), bytes.data(), bytes.size(),
                     kSendTimeoutMs))
      return true;
    *error = spr::LastSocketError();
    socket_.Close();
    return false;
  }
  LinkStatus Receive(int timeout_ms, std::string* bytes) override {
    char buffer[4096];
    const int64_t got =
        spr::ReceiveWithin(socket_.handle(), buffer, sizeof buffer, timeout_ms);
    if (got == spr::kWouldBlock) return LinkStatus::kTimeout;
    if (got <= 0) {
      socket_.Close();
      return LinkStatus::kClosed;
    }
    bytes->assign(buffer, static_cast<size_t>(got));
    return LinkStatus::kData;
  }
  bool Reply(const std::string& bytes) override {
    return spr::SendAll(socket_.handle(), bytes.data(), bytes.size(),
                        kSendTimeoutMs);
  }
  bool datagrams() const override { return false; }

 protected:
  // Makes sure there is a connection before a message.
  virtual bool Connected(std::string* error) = 0;
  spr::Socket socket_;
};

class TcpClientLink : public StreamLink {
 public:
  TcpClientLink(spr::Socket socket, spr::Endpoint server,
                spr::SocketOptions options, int timeout_ms)
      : server_(server), options_(std::move(options)), timeout_ms_(timeout_ms) {
    socket_ = std::move(socket);
  }

 private:
  bool Connected(std::string* error) override {
    return socket_.valid() ||
           spr::ConnectTcp(server_, options_, timeout_ms_, &socket_, error);
  }

  const spr::Endpoint server_;
  const spr::SocketOptions options_;
  const int timeout_ms_;
};

// Listens from the start, as a terminal does; takes the server's
// connection before the first scan.
class TcpServerLink : public StreamLink {
 public:
  TcpServerLink(spr::Socket listener, std::string where)
      : listener_(std::move(listener)), where_(std::move(where)) {}

 private:
  bool Connected(std::string* error) override {
    if (socket_.valid()) return true;
    if (spr::WaitReadable(listener_.handle(), nullptr, kServerConnectWaitMs) !=
        spr::WaitStatus::kReady) {
      *error = "the server did not connect to " + where_ + " within " +
               std::to_string(kServerConnectWaitMs / 1000) + " s";
      return false;
    }
    spr::Endpoint peer;
    if (spr::Accept(listener_.handle(), &socket_, &peer, error) ==
        spr::AcceptStatus::kAccepted)
      return true;
    if (error->empty()) *error = "the server's connection went away";
    return false;
  }

  spr::Socket listener_;
  const std::string where_;
};

// Each message a datagram to the server, from a port of the moment; the
// answers come to the terminal's own UDP port, or to the port it sent from
// (servers differ): it listens on both. A server that answers both sends
// each answer twice, once to each: the second copy is no answer of its own.
class UdpLink : public TerminalLink {
 public:
  UdpLink(spr::Socket sender, spr::Socket answers, spr::Endpoint server)
      : sender_(std::move(sender)),
        answers_(std::move(answers)),
        server_(server) {}

  bool Send(const std::string& bytes, std::string* error) override {
    return spr::SendTo(sender_.handle(), bytes.data(), bytes.size(), server_,
                       error);
  }
  LinkStatus Receive(int timeout_ms, std::string* bytes) override {
    spr::Clock& clock = spr::Clock::System();
    const int64_t end = clock.MonotonicMs() + timeout_ms;
    for (int64_t left = timeout_ms; left >= 0;
         left = end - clock.MonotonicMs()) {
      std::vector<spr::PollItem> items = {
          {sender_.handle(), spr::kPollRead, 0},
          {answers_.handle(), spr::kPollRead, 0}};
      if (spr::Poll(&items, nullptr, static_cast<int>(left)) !=
          spr::WaitStatus::kReady)
        return LinkStatus::kTimeout;
      const spr::Socket& socket = items[0].found != 0 ? sender_ : answers_;
      std::string buffer(kMaxDatagram, '\0');
      spr::Endpoint from;
      const int64_t got = spr::ReceiveFrom(socket.handle(), buffer.data(),
                                           buffer.size(), &from);
      if (got < 0) continue;
      buffer.resize(static_cast<size_t>(got));
      if (IsTwin(socket, buffer)) continue;
      // The last answer's copy may still be on its way to the other port
      // (both were ready and this one was read first): kept to be known.
      if (last_socket_ != nullptr && !twin_seen_) {
        earlier_ = last_;
        earlier_socket_ = last_socket_;
      } else {
        earlier_socket_ = nullptr;
      }
      last_ = buffer;
      last_socket_ = &socket;
      twin_seen_ = false;
      last_from_ = from;
      *bytes = std::move(buffer);
      return LinkStatus::kData;
    }
    return LinkStatus::kTimeout;
  }
  bool Reply(const std::string& bytes) override {
    std::string error;
    const spr::Socket& socket =
        last_socket_ != nullptr ? *last_socket_ : answers_;
    return spr::SendTo(socket.handle(), bytes.data(), bytes.size(), last_from_,
                       &error);
  }
  bool datagrams() const override { return true; }

 private:
  // The copy, come to the other port, of the last answer or of the one
  // before it whose copy had not come yet.
  bool IsTwin(const spr::Socket& socket, const std::string& datagram) {
    if (earlier_socket_ != nullptr && &socket != earlier_socket_ &&
        datagram == earlier_) {
      earlier_socket_ = nullptr;
      return true;
    }
    if (last_socket_ == nullptr || twin_seen_ || &socket == last_socket_ ||
        datagram != last_)
      return false;
    twin_seen_ = true;
    return true;
  }

  spr::Socket sender_;
  spr::Socket answers_;
  const spr::Endpoint server_;
  spr::Endpoint last_from_;
  std::string last_;                          // the last answer
  const spr::Socket* last_socket_ = nullptr;  // where it came
  bool twin_seen_ = false;                    // its copy at the other port
  std::string earlier_;  // the answer before, its copy not seen yet
  const spr::Socket* earlier_socket_ = nullptr;  // where it came; null: none
};

// The terminal's own address: --source, or any of the server's family.
bool OwnAddress(const SimOptions& options, bool v6, spr::IpAddress* out,
                std::string* error) {
  if (options.source.empty()) {
    *out = v6 ? spr::IpAddress::AnyV6() : spr::IpAddress::AnyV4();
    return true;
  }
  if (spr::ParseIpAddress(options.source, out)) return true;
  *error = "--source must be a numeric address, not '" + options.source + "'";
  return false;
}

bool ServerEndpoint(const SimOptions& options, spr::Endpoint* out,
                    std::string* error) {
  std::vector<spr::Endpoint> found;
  if (!spr::ResolveHost(options.host, static_cast<uint16_t>(options.port),
                        &found, error))
    return false;
  *out = found.front();
  return true;
}

}  // namespace

std::unique_ptr<TerminalLink> OpenTerminalLink(const SimOptions& options,
                                               std::string* note,
                                               std::string* error) {
  note->clear();
  spr::IpAddress own;
  if (options.transport == Transport::kTcpServer) {
    if (!OwnAddress(options, false, &own, error)) return nullptr;
    const spr::Endpoint at{own, static_cast<uint16_t>(options.server_port)};
    spr::Socket listener;
    if (spr::ListenTcp(at, &listener, error) != spr::OpenStatus::kOpen)
      return nullptr;
    *note = "waiting for the server to connect to " + spr::FormatEndpoint(at);
    return std::make_unique<TcpServerLink>(std::move(listener),
                                           spr::FormatEndpoint(at));
  }
  spr::Endpoint server;
  if (!ServerEndpoint(options, &server, error) ||
      !OwnAddress(options, server.ip.is_v6, &own, error))
    return nullptr;
  spr::SocketOptions socket_options;
  if (!options.source.empty()) socket_options.source = spr::Endpoint{own, 0};
  if (options.transport == Transport::kTcpClient) {
    // Connected at once, so that a wrong address is told at once.
    const int timeout_ms = options.timeout_seconds * 1000;
    spr::Socket socket;
    if (!spr::ConnectTcp(server, socket_options, timeout_ms, &socket, error))
      return nullptr;
    return std::make_unique<TcpClientLink>(std::move(socket), server,
                                           socket_options, timeout_ms);
  }
  spr::Socket sender;
  spr::Socket answers;
  if (spr::BindUdp({own, 0}, {}, &sender, error) != spr::OpenStatus::kOpen ||
      spr::BindUdp({own, static_cast<uint16_t>(options.answer_port)}, {},
                   &answers, error) != spr::OpenStatus::kOpen)
    return nullptr;
  return std::make_unique<UdpLink>(std::move(sender), std::move(answers),
                                   server);
}

}  // namespace spr_tools
