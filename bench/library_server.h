// The checker library alone: spr_lan.so loaded by a program of its own,
// with a query callback that answers at once what the echo server answers,
// or what the service answers to the benchmark's query mix (looked up in a
// table made beforehand). Driven like the service, it shows what the
// library itself costs, so that the rest of the service's time is known to
// be the lookup's; with the service's answers, what an answer page costs
// over a line.
#pragma once

#include <string>
#include <vector>

#include "bench/catalogue.h"

namespace spr::bench {

// Loads the library at `library_path`, starts it (it listens where
// SPR_LAN_LISTEN says and reads the spr_lan.ini beside it) and serves
// until the process ends, answering as the echo server does; with
// `answers`, the answer of the query with the code asked (a code not among
// them: not found). Returns only when it cannot start.
int RunLibraryServer(const std::string& library_path,
                     const std::vector<Query>* answers = nullptr);

}  // namespace spr::bench
