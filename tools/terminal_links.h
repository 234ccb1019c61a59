// The emulated terminal's ways to the server, on the platform's sockets:
// a TCP connection it makes (TCP client mode), a TCP connection the server
// makes to it (TCP server mode), or UDP datagrams.
#pragma once

#include <memory>
#include <string>

#include "tools/emulated_terminal.h"
#include "tools/sim_options.h"

namespace spr_tools {

// How long a terminal in TCP server mode waits for the server to connect.
inline constexpr int kServerConnectWaitMs = 60000;

// Opens the link `options` ask for: connects, starts listening or binds
// its UDP sockets. nullptr, with *error, when it cannot. *note tells what
// it is waiting for, when it waits for something ("" otherwise).
std::unique_ptr<TerminalLink> OpenTerminalLink(const SimOptions& options,
                                               std::string* note,
                                               std::string* error);

}  // namespace spr_tools
