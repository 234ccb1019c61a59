#include "tools/discovery_sockets.h"

#include <cstdio>

#include "platform/clock.h"

namespace spr_tools {
namespace {

constexpr size_t kMaxDatagram = 65536;

spr::IpAddress Group() {
  spr::IpAddress group;
  spr::ParseIpAddress(kDiscoveryGroup, &group);
  return group;
}

// One waiting datagram from `socket`; false when there is none.
bool TakeDatagram(spr::SocketHandle socket, std::string* data,
                  spr::Endpoint* from) {
  data->resize(kMaxDatagram);
  const int64_t got =
      spr::ReceiveFrom(socket, data->data(), data->size(), from);
  if (got < 0) return false;
  data->resize(static_cast<size_t>(got));
  return true;
}

// A socket for the answers sent to the group at `port`; invalid when the
// system does not let it join the group.
spr::Socket GroupListener(uint16_t port, const spr::IpAddress& interface) {
  spr::SocketOptions shared;
  shared.reuse_address = true;  // with terminals emulated on this machine
  spr::Socket socket;
  std::string error;
  // Bound to the group's address it takes the group's datagrams only;
  // where the system does not allow that (Windows), every address.
  if (spr::BindUdp({Group(), port}, shared, &socket, &error) !=
          spr::OpenStatus::kOpen &&
      spr::BindUdp({spr::IpAddress::AnyV4(), port}, shared, &socket, &error) !=
          spr::OpenStatus::kOpen)
    return {};
  if (!spr::JoinMulticastGroup(socket.handle(), Group(), interface, &error))
    socket.Close();
  return socket;
}

// Takes a waiting answer from `socket` into *found, unless its terminal
// is there already.
void TakeAnswer(spr::SocketHandle socket, std::vector<FoundTerminal>* found) {
  std::string datagram;
  spr::Endpoint from;
  TerminalInfo info;
  if (!TakeDatagram(socket, &datagram, &from) ||
      !ParseDiscoveryResponse(datagram, &info))
    return;
  const std::string address = spr::FormatIpAddress(spr::Unmapped(from.ip));
  for (const FoundTerminal& terminal : *found)
    if (terminal.address == address) return;
  found->push_back({address, std::move(info)});
}

}  // namespace

bool Discover(const spr::Endpoint& to, int wait_ms,
              std::vector<FoundTerminal>* found, std::string* error,
              const spr::IpAddress& group_interface) {
  spr::Socket socket;
  if (spr::BindUdp({spr::IpAddress::AnyV4(), 0}, {}, &socket, error) !=
      spr::OpenStatus::kOpen)
    return false;
  const spr::Socket group = GroupListener(to.port, group_interface);
  // A broadcast address needs permission, and a terminal emulated on this
  // machine hears the group only with loopback; neither hurts otherwise.
  std::string ignored;
  spr::SetBroadcast(socket.handle(), true, &ignored);
  spr::SetMulticastLoopback(socket.handle(), true, &ignored);
  const std::string request = DiscoveryRequest();
  if (!spr::SendTo(socket.handle(), request.data(), request.size(), to, error))
    return false;
  spr::Clock& clock = spr::Clock::System();
  const int64_t end = clock.MonotonicMs() + wait_ms;
  found->clear();
  std::vector<spr::PollItem> items = {{socket.handle(), spr::kPollRead, 0},
                                      {group.handle(), spr::kPollRead, 0}};
  for (int64_t left = wait_ms; left > 0; left = end - clock.MonotonicMs()) {
    if (spr::Poll(&items, nullptr, static_cast<int>(left)) !=
        spr::WaitStatus::kReady)
      continue;
    for (const spr::PollItem& item : items)
      if (item.found != 0) TakeAnswer(item.socket, found);
  }
  return true;
}

std::unique_ptr<DiscoveryResponder> DiscoveryResponder::Start(
    const spr::Endpoint& at, TerminalInfo info, std::string* note,
    std::string* error) {
  note->clear();
  spr::SocketOptions shared;
  shared.reuse_address = true;  // with the group's socket, on one port
  spr::Socket socket;
  spr::Endpoint bound;
  if (spr::BindUdp(at, shared, &socket, error) != spr::OpenStatus::kOpen ||
      !spr::LocalEndpoint(socket.handle(), &bound))
    return nullptr;
  std::unique_ptr<DiscoveryResponder> responder(
      new DiscoveryResponder(bound, std::move(info)));
  responder->socket_ = std::move(socket);
  if (!responder->stop_.Open(error)) return nullptr;
  std::string why;
  if (!responder->OpenGroupSocket(&why))
    *note = "the multicast group's requests go unanswered: " + why;
  responder->thread_ = std::thread([r = responder.get()] { r->Serve(); });
  return responder;
}

bool DiscoveryResponder::OpenGroupSocket(std::string* error) {
  spr::SocketOptions shared;
  shared.reuse_address = true;
  // Bound to the group's address it takes the group's datagrams only. Where
  // the system does not allow that (Windows) it is bound to every address,
  // and then also answers requests sent to this machine's other addresses.
  if (spr::BindUdp({Group(), at_.port}, shared, &group_socket_, error) !=
          spr::OpenStatus::kOpen &&
      spr::BindUdp({spr::IpAddress::AnyV4(), at_.port}, shared, &group_socket_,
                   error) != spr::OpenStatus::kOpen)
    return false;
  if (spr::JoinMulticastGroup(group_socket_.handle(), Group(), at_.ip, error))
    return true;
  group_socket_.Close();
  return false;
}

DiscoveryResponder::~DiscoveryResponder() {
  stop_.Wake();
  if (thread_.joinable()) thread_.join();
}

void DiscoveryResponder::Wait() {
  if (thread_.joinable()) thread_.join();
}

void DiscoveryResponder::Serve() {
  std::vector<spr::PollItem> items = {
      {socket_.handle(), spr::kPollRead, 0},
      {group_socket_.handle(), spr::kPollRead, 0}};
  for (;;) {
    const spr::WaitStatus status = spr::Poll(&items, &stop_, -1);
    if (status != spr::WaitStatus::kReady) return;  // stopped, or broken
    for (const spr::PollItem& item : items) {
      std::string request;
      spr::Endpoint from;
      if (item.found != 0 && TakeDatagram(item.socket, &request, &from))
        Answer(request, from);
    }
  }
}

void DiscoveryResponder::Answer(const std::string& request,
                                const spr::Endpoint& from) {
  DiscoveryAsk ask;
  if (!ParseDiscoveryRequest(request, &ask)) return;
  const spr::Endpoint to{ask.to_sender_address ? from.ip : Group(),
                         ask.to_sender_port ? from.port : at_.port};
  const std::string response = DiscoveryResponse(info_);
  std::string error;
  spr::SendTo(socket_.handle(), response.data(), response.size(), to, &error);
}

TerminalInfo EmulatedTerminalInfo(const spr::IpAddress& address,
                                  const std::string& version) {
  const auto& b = address.bytes;
  char serial[32];
  char mac[32];
  std::snprintf(serial, sizeof serial, "SIM%03u%03u%03u%03u", b[0], b[1], b[2],
                b[3]);
  std::snprintf(mac, sizeof mac, "02:00:%02X:%02X:%02X:%02X", b[0], b[1], b[2],
                b[3]);
  return {"checker-sim", version, serial, spr::FormatIpAddress(address), mac};
}

}  // namespace spr_tools
