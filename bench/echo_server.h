// The floor: a minimal TCP echo server that answers each line with a reply
// of the service's size (the line padded to 40 bytes, then CR LF), one
// thread per connection as the checker library has.
#pragma once

#include <string>

namespace spr::bench {

// The reply the echo server gives to `code`.
std::string EchoAnswer(const std::string& code);

// Listens on 127.0.0.1:port and serves until the process ends. Returns
// only when it cannot listen.
int RunEchoServer(int port);

}  // namespace spr::bench
