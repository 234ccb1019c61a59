// Internal functions for the library's own tests; not exported from
// spr_lan.so.
#pragma once

#include <cstdint>
#include <string>

namespace spr {
class Clock;
}

namespace spr_lan {

// The port the running library listens on; 0 when it is not running.
uint16_t BoundPortForTesting();
// The UDP port it listens on; 0 when none.
uint16_t BoundUdpPortForTesting();
// The HTTP port it listens on; 0 when none.
uint16_t BoundHttpPortForTesting();

// The clock of the library started next instead of the system's; nullptr
// returns to that.
void SetClockForTesting(spr::Clock* clock);

// Reads the configuration from `path` instead of spr_lan.ini beside the
// library; "" returns to that.
void SetIniPathForTesting(const std::string& path);

}  // namespace spr_lan
