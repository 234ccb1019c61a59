#include "spr_lan/datagram_port.h"

#include "spr_lan/answer_destinations.h"

namespace spr_lan {

DatagramPort::DatagramPort(spr::Socket socket, uint16_t answer_port,
                           const std::vector<Network>& allow,
                           Responder* responder)
    : socket_(std::move(socket)),
      answer_port_(answer_port),
      allow_(allow),
      responder_(responder),
      answer_(new char[responder->framing().max_answer_bytes()]) {}

void DatagramPort::Serve() {
  for (int i = 0; i < kDatagramsPerRound; ++i) {
    Endpoint from;
    const int64_t got =
        spr::ReceiveFrom(socket_.handle(), datagram_, sizeof datagram_, &from);
    if (got < 0) return;  // nothing more now; an error of one datagram
    Take(static_cast<size_t>(got), from);
  }
}

void DatagramPort::Take(size_t size, const Endpoint& from) {
  from_ = from;
  from_ip_ = FormatIpAddress(Unmapped(from.ip));
  if (!IsAllowed(allow_, from.ip)) {
    responder_->log().Refused(
        Refusal::kNotAllowed, from_ip_,
        "datagram refused: address not in the allow list");
    return;
  }
  // A datagram is a message of its own: a framer of its own, and a line
  // end after it.
  LineFramer framer(responder_->framing().line_rules());
  framer.Feed(datagram_, size, this);
  framer.Feed("\n", 1, this);
}

void DatagramPort::OnCode(const char* line, size_t size) {
  size_t laid_out = 0;
  if (!responder_->Respond(from_ip_, line, size, answer_.get(), &laid_out))
    return;
  const AnswerDestinations destinations =
      AnswerDestinationsFor(from_, answer_port_);
  for (size_t i = 0; i < destinations.count; ++i) {
    std::string error;
    if (!spr::SendTo(socket_.handle(), answer_.get(), laid_out,
                     destinations.to[i], &error))
      responder_->log().Refused(Refusal::kAnswerNotSent, from_ip_,
                                "answer not sent: " + error);
  }
}

void DatagramPort::OnDropped(DropReason reason, unsigned char byte) {
  responder_->LogDropped(from_ip_, reason, byte);
}

}  // namespace spr_lan
