// Ports for tests that must name one before anything listens on it (an
// ini file, another program's command line).
#pragma once

#include <cstdint>

namespace spr {

// A TCP port on 127.0.0.1 that nothing listens on right now; 0 when none
// could be found.
uint16_t FindFreeTcpPort();
// A UDP port on 127.0.0.1 that nothing uses right now; 0 when none could
// be found.
uint16_t FindFreeUdpPort();

}  // namespace spr
