// Ports for tests that must name one before anything listens on it (an
// ini file, another program's command line).
#pragma once

#include <cstdint>

namespace spr {

// A TCP port, on 127.0.0.1 and on every interface, that nothing listens on
// right now and that no socket bound to port 0 will be given; 0 when none
// could be found.
uint16_t FindFreeTcpPort();
// The same for UDP.
uint16_t FindFreeUdpPort();

}  // namespace spr
