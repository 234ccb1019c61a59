/*
 * Maps each Transport to its label; the static_assert ties the table's length to kTransports.
 */
#include "spr_lan/traffic.h"

namespace spr_lan {

const char* TransportName(Transport transport) {
  static const char* const kNames[] = {"tcp", "terminals", "udp", "http"};
  static_assert(sizeof kNames / sizeof kNames[0] == kTransports);
  return kNames[static_cast<size_t>(transport)];
}

}  // namespace spr_lan
