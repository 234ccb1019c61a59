// The checker library alone: spr_lan.so loaded by a program of its own,
// with a query callback that answers at once what the echo server answers.
// Driven like the service, it shows what the library itself costs, so
// that the rest of the service's time is known to be the lookup's.
#pragma once

#include <string>

namespace spr::bench {

// Loads the library at `library_path`, starts it (it listens where
// SPR_LAN_LISTEN says and reads the spr_lan.ini beside it) and serves
// until the process ends. Returns only when it cannot start.
int RunLibraryServer(const std::string& library_path);

}  // namespace spr::bench
