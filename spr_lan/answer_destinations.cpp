/*
 * Builds at most two endpoints at the sender's address: first its source port, then the configured
 * answer port, skipping port 0 and any port already present.
 */
#include "spr_lan/answer_destinations.h"

#include "spr_lan/config.h"

namespace spr_lan {

AnswerDestinations AnswerDestinationsFor(const Endpoint& from,
                                         uint16_t answer_port) {
  AnswerDestinations destinations;
  const auto add = [&](uint16_t port) {
    if (port == 0) return;  // nobody can be reached there
    // Example: a datagram from port 9000 with answer port 9000 yields the single destination 9000.
    for (size_t i = 0; i < destinations.count; ++i)
      if (destinations.to[i].port == port) return;
    destinations.to[destinations.count++] = {from.ip, port};
  };
  add(from.port);
  if (answer_port != kAnswerSourcePortOnly) add(answer_port);
  return destinations;
}

}  // namespace spr_lan
