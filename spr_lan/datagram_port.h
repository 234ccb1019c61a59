// The UDP socket: each datagram is one message from a checker or terminal
// (its line end, if any, is no part of it); the answer goes back as one
// datagram to each of the sender's destinations (answer_destinations.h):
// its source port and the answer port. The allow list applies to the
// senders. Driven by the library's loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "spr_lan/line_framer.h"
#include "spr_lan/network.h"
#include "spr_lan/responder.h"

namespace spr_lan {

class DatagramPort final : private LineSink {
 public:
  // All must outlive the port.
  // `answer_port`: udp_answer_port (config.h).
  DatagramPort(spr::Socket socket, uint16_t answer_port,
               const std::vector<Network>& allow, Responder* responder);

  spr::SocketHandle handle() const { return socket_.handle(); }
  // Answers the datagrams that have arrived, a batch at most, so that the
  // other connections are served in between.
  void Serve();

 private:
  static constexpr int kDatagramsPerRound = 16;
  // Longer datagrams are cut, and then too long for any message.
  static constexpr size_t kDatagramBytes = 2048;

  void Take(size_t size, const Endpoint& from);
  void OnCode(const char* line, size_t size) override;
  void OnDropped(DropReason reason, unsigned char byte) override;

  const spr::Socket socket_;
  const uint16_t answer_port_;
  const std::vector<Network>& allow_;
  Responder* const responder_;
  char datagram_[kDatagramBytes];
  std::unique_ptr<char[]> answer_;
  // The sender of the datagram being answered.
  Endpoint from_;
  std::string from_ip_;
};

}  // namespace spr_lan
