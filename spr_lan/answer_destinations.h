// Where the answer to a datagram goes. Terminals of one kind take their
// answers on the port they sent from, those of another on their own UDP
// port (udp_answer_port, 9000 by default) whatever port they sent from:
// each answer goes to the datagram's source address and port, and also to
// the answer port at that address when it differs; only to the source with
// udp_answer_port = source. Every answer datagram's destination is chosen
// here. Pure logic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spr_lan/ip_address.h"

namespace spr_lan {

struct AnswerDestinations {
  Endpoint to[2];
  size_t count = 0;
};

// `answer_port` kAnswerSourcePortOnly (config.h): the source only.
AnswerDestinations AnswerDestinationsFor(const Endpoint& from,
                                         uint16_t answer_port);

}  // namespace spr_lan
