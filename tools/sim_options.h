// The checker emulator's command line (UsageText() lists it).
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/discovery.h"
#include "tools/scan_message.h"
#include "tools/screen_canvas.h"
#include "tools/terminal_text.h"

namespace spr_tools {

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr int kDefaultPort = 9101;
inline constexpr int kDefaultTimeoutSeconds = 5;
inline constexpr int kDefaultDiscoverSeconds = 3;
inline constexpr int kDefaultAnswerPort = 9000;

enum class SimMode {
  kLine,      // our own line protocol, to spr_lan's listener
  kTerminal,  // a terminal of the escape-code protocol
  kDiscover,  // find the terminals on the network
};

// How the emulated terminal reaches the server.
enum class Transport {
  kTcpClient,  // connects to --host/--port
  kTcpServer,  // listens on --wait-for-server PORT for the server
  kUdp,        // datagrams to --host/--port, answers on --answer-port
};

struct SimOptions {
  SimMode mode = SimMode::kLine;
  std::string host = kDefaultHost;
  int port = kDefaultPort;
  int timeout_seconds = kDefaultTimeoutSeconds;  // each answer; discovery
  bool raw = false;  // answers' bytes as they come, one line each
  bool help = false;
  bool version = false;
  std::vector<std::string> codes;  // none: one code per line of stdin

  // The terminal.
  Transport transport = Transport::kTcpClient;
  int server_port = 0;  // kTcpServer
  int answer_port = kDefaultAnswerPort;
  ScanForm form;
  std::string source;        // the terminal's own address; "" any
  std::string discoverable;  // answers discovery on this address
  int discovery_port = kDiscoveryPort;
  ScreenModel screen;                                     // --screen
  TerminalCodePage code_page = TerminalCodePage::kCp852;  // --codepage

  // Discovery: one terminal or a broadcast address; "" the group.
  std::string discover_address;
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

// The build's version, such as "1.0.0".
std::string ProgramVersion();
// The --version text: "checker-sim VERSION\n".
std::string VersionText();

}  // namespace spr_tools
