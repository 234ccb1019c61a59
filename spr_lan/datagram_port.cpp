/*
 * Serves the UDP socket one readable round at a time. Step reads a bounded batch of datagrams.
 * Take checks each sender against the allow list and the own-port rule, trims the datagram to one
 * message with OneMessage, and feeds it to a fresh LineFramer. The framer calls back OnCode or
 * OnDropped, which read the sender state (from_, from_ip_, from_pace_) that Take set just before,
 * so Take must set it first. OnCode asks the responder, then sends the laid-out answer to each
 * destination through SendAnswer. SendAnswer applies the own-port check again, using a short-lived
 * cache of the system's answers.
 */
#include "spr_lan/datagram_port.h"

#include <cstring>

#include "spr_lan/answer_destinations.h"

namespace spr_lan {

DatagramPort::DatagramPort(spr::Socket socket, uint16_t answer_port,
                           const std::vector<Network>& allow,
                           int max_queries_per_second, Responder* responder)
    : socket_(std::move(socket)),
      answer_port_(answer_port),
      allow_(allow),
      max_queries_per_second_(max_queries_per_second),
      responder_(responder),
      answer_(new char[responder->framing().max_answer_bytes()]) {
  Endpoint bound;
  // When the bound port cannot be read, own_port_ stays 0.
  if (spr::LocalEndpoint(socket_.handle(), &bound)) own_port_ = bound.port;
}

bool DatagramPort::Step(int64_t now_ms, unsigned found) {
  // No readiness was reported, so nothing is read; the result is the same as after a batch.
  if (found == 0) return true;
  now_ms_ = now_ms;
  // At most kDatagramsPerRound (16) receives per call; the rest wait for the next round.
  for (int i = 0; i < kDatagramsPerRound; ++i) {
    Endpoint from;
    const int64_t got =
        spr::ReceiveFrom(socket_.handle(), datagram_, sizeof datagram_, &from);
    if (got < 0) break;  // nothing more now; an error of one datagram
    Take(static_cast<size_t>(got), from, now_ms);
  }
  return true;
}

void DatagramPort::Take(size_t size, const Endpoint& from, int64_t now_ms) {
  from_ = from;
  // The unmapped text form is the one the log and the responder see for this sender.
  from_ip_ = FormatIpAddress(Unmapped(from.ip));
  if (!IsAllowed(allow_, from.ip)) {
    responder_->log().Refused(Transport::kUdp, 
        Refusal::kNotAllowed, from_ip_,
        "datagram refused: address not in the allow list");
    return;
  }
  if (IsOwn(from)) {
    responder_->log().Refused(Transport::kUdp, 
        Refusal::kFromOwnPort, from_ip_,
        "datagram refused: it comes from this service's own UDP port " +
            std::to_string(own_port_));
    return;
  }
  // On success, OneMessage has shortened size to the message without its line end.
  if (!OneMessage(&size)) return;
  // The pointer is used only while this datagram's framer runs; a later PaceOf may erase the entry
  // it points to.
  from_pace_ = PaceOf(from_ip_, now_ms);
  // A datagram is a message of its own: a framer of its own, and a line
  // end after it.
  LineFramer framer(responder_->framing().line_rules());
  // A framer made per datagram means no partial line carries over from one datagram to the next;
  // the added line end makes the framer deliver the message.
  framer.Feed(datagram_, size, this);
  framer.Feed("\n", 1, this);
}

bool DatagramPort::OneMessage(size_t* size) {
  const size_t longest = responder_->framing().line_rules().max_bytes;
  size_t message = *size;
  // Strips one trailing LF, then one CR. For "123\r\n" (5 bytes), message becomes 3. For
  // "123\n\r", only the CR goes, so the LF stays inside and the datagram is refused below.
  if (message > 0 && datagram_[message - 1] == '\n') --message;
  if (message > 0 && datagram_[message - 1] == '\r') --message;
  // A size of kDatagramBytes or more means the receive may have cut the datagram, so the log says
  // "at least".
  if (message > longest) {
    // Perhaps cut by the receive: never looked up in part.
    responder_->log().Refused(Transport::kUdp, 
        Refusal::kLineTooLong, from_ip_,
        "datagram refused: " +
            std::string(*size >= kDatagramBytes ? "at least " : "") +
            std::to_string(*size) + " bytes, a message has at most " +
            std::to_string(longest));
    return false;
  }
  if (std::memchr(datagram_, '\n', message) != nullptr ||
      std::memchr(datagram_, '\r', message) != nullptr) {
    responder_->log().Refused(Transport::kUdp, 
        Refusal::kNotOneMessage, from_ip_,
        "datagram refused: more than one message (a line end inside)");
    return false;
  }
  *size = message;
  return true;
}

bool DatagramPort::IsOwn(const Endpoint& at) {
  // The port is compared first, so the system is asked only about datagrams and destinations on
  // this socket's port.
  if (at.port != own_port_) return false;
  // The cache is emptied after kMachineAddressesMs (1000 ms) or once it holds
  // kMachineAddressesKept (64) addresses, whichever comes first.
  if (now_ms_ - machine_addresses_ms_ >= kMachineAddressesMs ||
      machine_addresses_.size() >= kMachineAddressesKept) {
    machine_addresses_.clear();
    machine_addresses_ms_ = now_ms_;
  }
  for (const MachineAddress& known : machine_addresses_)
    if (known.ip == at.ip) return known.own;
  const bool own = spr::IsMachineAddress(at.ip);
  machine_addresses_.push_back({at.ip, own});
  return own;
}

QueryPace* DatagramPort::PaceOf(const std::string& ip, int64_t now_ms) {
  auto it = paces_.find(ip);
  if (it != paces_.end()) return &it->second;
  // When the table is full, senders quiet for at least a second are dropped; if none of them is
  // quiet, the whole table is cleared.
  if (paces_.size() >= kMaxPacedSenders) {
    std::erase_if(paces_, [now_ms](const auto& entry) {
      return now_ms - entry.second.last_ms() >= 1000;
    });
    if (paces_.size() >= kMaxPacedSenders) paces_.clear();
  }
  // A new sender starts a pace held to max_queries_per_second_.
  return &paces_.try_emplace(ip, max_queries_per_second_).first->second;
}

void DatagramPort::OnCode(const char* line, size_t size) {
  size_t laid_out = 0;
  // Respond fills answer_ and reports its length in laid_out; false means nothing goes out.
  if (!responder_->Respond(Transport::kUdp, from_ip_, from_pace_, line, size, answer_.get(),
                           &laid_out))
    return;
  const AnswerDestinations destinations =
      AnswerDestinationsFor(from_, answer_port_);
  // Each destination gets its own copy of the answer, so one failing send does not stop the
  // others.
  for (size_t i = 0; i < destinations.count; ++i)
    SendAnswer(answer_.get(), laid_out, destinations.to[i]);
}

// Every answer goes out through here, whichever port it goes to.
void DatagramPort::SendAnswer(const char* answer, size_t size,
                              const Endpoint& to) {
  // Checked per destination, since the answer port too may be this socket's own.
  if (IsOwn(to)) {
    responder_->log().Refused(Transport::kUdp, Refusal::kAnswerNotSent, from_ip_,
                              "answer not sent: " + FormatEndpoint(to) +
                                  " is this service's own UDP port");
    return;
  }
  std::string error;
  if (!spr::SendTo(socket_.handle(), answer, size, to, &error))
    responder_->log().Refused(Transport::kUdp, Refusal::kAnswerNotSent, from_ip_,
                              "answer not sent: " + error);
}

// Drops are reported with the address of the sender whose datagram is being framed.
void DatagramPort::OnDropped(DropReason reason, unsigned char byte) {
  responder_->LogDropped(Transport::kUdp, from_ip_, reason, byte);
}

}  // namespace spr_lan
