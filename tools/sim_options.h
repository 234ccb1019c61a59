// The checker emulator's command line:
//   checker-sim [--host H] [--port P] [--timeout S] [--raw] [CODE...]
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spr_tools {

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr int kDefaultPort = 9101;
inline constexpr int kDefaultTimeoutSeconds = 5;

struct SimOptions {
  std::string host = kDefaultHost;
  int port = kDefaultPort;
  int timeout_seconds = kDefaultTimeoutSeconds;  // wait for each answer
  bool raw = false;  // answers' bytes as they come, one line each
  bool help = false;
  std::vector<std::string> codes;  // none: one code per line of stdin
};

// Parses `args` (without the program's name). `listen_env` is the value of
// SPR_LAN_LISTEN (null when unset): HOST:PORT or [IPV6]:PORT, the address
// the service's checker network listens on. Its port, and its host unless
// it means every interface, become the defaults. A malformed value is
// ignored, as the service would not start with it anyway.
bool ParseSimOptions(const std::vector<std::string>& args,
                     const char* listen_env, SimOptions* out,
                     std::string* error);

// Why the checker network would drop `code` instead of answering it, or ""
// when it takes it: 1..64 printable ASCII bytes.
std::string CodeProblem(std::string_view code);

// The --help text.
std::string UsageText();

}  // namespace spr_tools
