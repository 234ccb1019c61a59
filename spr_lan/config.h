// Configuration of the checker network library: where it listens, which
// terminals it connects to, which clients it takes, its limits and the
// protocol it speaks. Read at every start from the environment and from
// spr_lan.ini beside the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spr_lan/answer_layout.h"
#include "spr_lan/code_page.h"
#include "spr_lan/ip_address.h"
#include "spr_lan/network.h"
#include "spr_lan/terminal_message.h"

namespace spr_lan {

inline constexpr char kIniFileName[] = "spr_lan.ini";
inline constexpr char kListenEnvVar[] = "SPR_LAN_LISTEN";
inline constexpr uint16_t kDefaultPort = 9101;
inline constexpr int kDefaultMaxConnections = 64;
inline constexpr int kMaxMaxConnections = 1024;
inline constexpr int kDefaultNetworkThreads = 1;
inline constexpr int kMaxNetworkThreads = 64;
inline constexpr int kDefaultLineTimeoutMs = 10000;
inline constexpr int kMaxLineTimeoutMs = 3600000;
// An incoming connection that sent no complete message for this long is
// closed; 0: never.
inline constexpr int kDefaultIdleTimeoutS = 300;
inline constexpr int kMaxIdleTimeoutS = 86400;
inline constexpr int kDefaultMaxConnectionsPerAddress = 8;
// Lookups a second per connection and per UDP sender; 0: no limit.
inline constexpr int kDefaultMaxQueriesPerSecond = 50;
inline constexpr int kMaxMaxQueriesPerSecond = 1000;
inline constexpr size_t kMaxIniBytes = 64 * 1024;
inline constexpr int kMaxTerminals = 256;
// How long a web checker shows an answer page before its welcome page.
inline constexpr int kDefaultHttpAnswerSeconds = 5;
inline constexpr int kMaxHttpAnswerSeconds = 3600;
// The terminals' own default UDP port, where they take their answers.
inline constexpr uint16_t kDefaultUdpAnswerPort = 9000;
// udp_answer_port = source: answers go to the datagram's source port only.
inline constexpr uint16_t kAnswerSourcePortOnly = 0;

enum class Protocol {
  kLine,      // our own: a code per line, the answer and CR LF back
  kTerminal,  // the terminals' escape-code protocol
};

struct ListenAddress {
  // Every interface: IPv6 and IPv4 together where the machine has IPv6,
  // IPv4 alone otherwise.
  bool all_interfaces = true;
  IpAddress ip;                  // unless all_interfaces
  uint16_t port = kDefaultPort;  // 0: any free port
};

struct Config {
  ListenAddress listen;
  std::vector<Network> allow;  // empty: every client may connect
  int max_connections = kDefaultMaxConnections;
  // Accepted for the ini files of older versions, which had several
  // threads serve the connections; one thread serves them all now.
  int network_threads = kDefaultNetworkThreads;
  int line_timeout_ms = kDefaultLineTimeoutMs;
  int idle_timeout_s = kDefaultIdleTimeoutS;  // 0: never
  int max_connections_per_address = kDefaultMaxConnectionsPerAddress;
  int max_queries_per_second = kDefaultMaxQueriesPerSecond;  // 0: no limit

  Protocol protocol = Protocol::kLine;
  // Terminals waiting in their TCP-server mode for us to connect.
  std::vector<Endpoint> terminals;
  std::optional<Endpoint> udp_listen;  // none: no UDP
  // Besides the datagram's source port; or kAnswerSourcePortOnly.
  uint16_t udp_answer_port = kDefaultUdpAnswerPort;
  TerminalRules terminal_rules;  // terminal_prefixes, terminal_tag
  AnswerLayout answer_layout;    // terminal_answer
  bool custom_answer_layout = false;
  CodePage terminal_codepage = CodePage::kCp852;

  // Web checkers and kiosks; none: no HTTP.
  std::optional<ListenAddress> http_listen;
  int http_answer_seconds = kDefaultHttpAnswerSeconds;
  // Who may read the status page and the metrics (besides `allow`).
  std::vector<Network> status_allow = LoopbackNetworks();
};

// Parses HOST:PORT with a numeric IPv4 host or an [IPv6] host in brackets.
bool ParseListenAddress(std::string_view text, ListenAddress* out,
                        std::string* error);

// Applies the lines of an spr_lan.ini text to `config`: "key = value",
// blank lines, and comments starting with # or ;. Unknown keys, repeated
// keys and unparseable values are errors ("line N: ...").
bool ParseIni(std::string_view text, Config* config, std::string* error);

// The defaults, then the ini file at `ini_path` when it exists, then
// `env_listen` (the value of SPR_LAN_LISTEN; null or empty when unset) in
// place of the ini's listen=.
bool LoadConfig(const std::string& ini_path, const char* env_listen,
                Config* config, std::string* error);

}  // namespace spr_lan
