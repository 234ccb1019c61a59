// The UDP socket: each datagram is one message from a checker or terminal
// (its line end, if any, is no part of it); the answer goes back as one
// datagram to each of the sender's destinations (answer_destinations.h):
// its source port and the answer port. The allow list applies to the
// senders. Driven by the library's loop.
//
// A datagram is one message and gets one answer at most: one longer than a
// message can be, or holding more than one, is refused whole. Nothing is
// ever sent to this socket's own port on this machine, nor is a datagram
// from there answered, so that no answer can come back as a scan. Each
// sender is held to max_queries_per_second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/socket.h"
#include "spr_lan/line_framer.h"
#include "spr_lan/network.h"
#include "spr_lan/query_pace.h"
#include "spr_lan/responder.h"
#include "spr_lan/waitable.h"

namespace spr_lan {

class DatagramPort final : public Waitable, private LineSink {
 public:
  // All must outlive the port. `answer_port`: udp_answer_port (config.h).
  // `max_queries_per_second` per sender; 0: no limit.
  DatagramPort(spr::Socket socket, uint16_t answer_port,
               const std::vector<Network>& allow, int max_queries_per_second,
               Responder* responder);

  spr::PollItem Wanted(int64_t /*now_ms*/) const override {
    return {socket_.handle(), spr::kPollRead, 0};
  }
  int64_t Deadline() const override { return kNever; }
  // Answers the datagrams that have arrived, a batch at most, so that the
  // other connections are served in between.
  bool Step(int64_t now_ms, unsigned found) override;

 private:
  static constexpr int kDatagramsPerRound = 16;
  // Room to see that a datagram is longer than any message.
  static constexpr size_t kDatagramBytes = 2048;
  // Senders whose pace is remembered; beyond, the ones quiet for a second
  // are forgotten (and, should every one be busy, all of them).
  static constexpr size_t kMaxPacedSenders = 4096;
  // How long the system's word that an address is (or is not) the
  // machine's is taken as it was, and for how many addresses.
  static constexpr int64_t kMachineAddressesMs = 1000;
  static constexpr size_t kMachineAddressesKept = 64;

  void Take(size_t size, const Endpoint& from, int64_t now_ms);
  // The message in the datagram's `size` bytes without its line end; false
  // (logged) when the datagram is refused.
  bool OneMessage(size_t* size);
  // Whether `at` is this socket's own port on this machine.
  bool IsOwn(const Endpoint& at);
  QueryPace* PaceOf(const std::string& ip, int64_t now_ms);
  void SendAnswer(const char* answer, size_t size, const Endpoint& to);
  void OnCode(const char* line, size_t size) override;
  void OnDropped(DropReason reason, unsigned char byte) override;

  const spr::Socket socket_;
  const uint16_t answer_port_;
  const std::vector<Network>& allow_;
  const int max_queries_per_second_;
  Responder* const responder_;
  uint16_t own_port_ = 0;
  char datagram_[kDatagramBytes];
  std::unique_ptr<char[]> answer_;
  std::unordered_map<std::string, QueryPace> paces_;
  struct MachineAddress {
    IpAddress ip;
    bool own;
  };
  std::vector<MachineAddress> machine_addresses_;  // asked since ..._ms_
  int64_t machine_addresses_ms_ = 0;
  int64_t now_ms_ = 0;  // of the datagrams being served
  // The sender of the datagram being answered.
  Endpoint from_;
  std::string from_ip_;
  QueryPace* from_pace_ = nullptr;
};

}  // namespace spr_lan
