/*
 * Tests ParseIni on a table of ini texts, each either failing or compared with a one-line summary
 * of the Config it yields, and LoadConfig on real files in a temporary folder: no file, the
 * environment's listen address over the ini's, errors, the size limit and a folder name that is
 * not ASCII. Summary, TerminalSummary and LimitSummary build that line, printing most settings
 * only when they differ from the defaults, so each case's expected text shows just what its ini
 * changed.
 */
#include "spr_lan/config.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testing/temp_dir.h"

namespace spr_lan {
namespace {

// The configuration in short: "listen allow max line", e.g.
// "127.0.0.1:9200 10.0.0.0/8 64 10000"; "*:9101" for every interface,
// "-" for no allow list; " t=N" when network_threads is not the default;
// then what is not the default of the terminals' keys: " terminal",
// " to=ADDRESS:PORT,...", " udp=ADDRESS:PORT>ANSWER_PORT" (ANSWER_PORT 0:
// the source only), " no-prefixes", " tag", " layout", " CODEPAGE"; then
// the limits against abuse that are not the default: " idle=S",
// " per-address=N", " qps=N".
std::string LimitSummary(const Config& config) {
  // Each part starts with a space so it follows TerminalSummary's text without separators.
  std::string summary;
  if (config.idle_timeout_s != kDefaultIdleTimeoutS)
    summary += " idle=" + std::to_string(config.idle_timeout_s);
  if (config.max_connections_per_address != kDefaultMaxConnectionsPerAddress)
    summary +=
        " per-address=" + std::to_string(config.max_connections_per_address);
  if (config.max_queries_per_second != kDefaultMaxQueriesPerSecond)
    summary += " qps=" + std::to_string(config.max_queries_per_second);
  if (config.http_listen) {
    summary += " http=" + FormatIpAddress(config.http_listen->ip) + ":" +
               std::to_string(config.http_listen->port) + " shown=" +
               std::to_string(config.http_answer_seconds) + " status=";
    for (const Network& network : config.status_allow)
      summary += FormatNetwork(network) + ",";
  }
  return summary;
}

std::string TerminalSummary(const Config& config) {
  std::string summary;
  if (config.protocol == Protocol::kTerminal) summary += " terminal";
  for (size_t i = 0; i < config.terminals.size(); ++i)
    summary += (i == 0 ? " to=" : ",") + FormatEndpoint(config.terminals[i]);
  if (config.udp_listen)
    summary += " udp=" + FormatEndpoint(*config.udp_listen) + ">" +
               std::to_string(config.udp_answer_port);
  if (!config.terminal_rules.prefixes) summary += " no-prefixes";
  if (config.terminal_rules.tag) summary += " tag";
  if (config.custom_answer_layout) summary += " layout";
  // CodePageName gives the spelling the ini takes, so a case's expected text names the page as
  // written.
  if (config.terminal_codepage != CodePage::kCp852)
    summary += std::string(" ") + CodePageName(config.terminal_codepage);
  return summary;
}

std::string Summary(const Config& config) {
  // The IPv6 address is printed without brackets, so "[::1]:9200" summarises as "::1:9200" and
  // "[::]:9300" as ":::9300".
  std::string listen =
      config.listen.all_interfaces ? "*" : FormatIpAddress(config.listen.ip);
  listen.append(":").append(std::to_string(config.listen.port));
  std::string allow;
  for (const Network& network : config.allow) {
    if (!allow.empty()) allow += ',';
    allow += FormatNetwork(network);
  }
  // An empty allow list prints "-" so the four leading fields stay apart: the defaults give
  // "*:9101 - 64 10000".
  return listen + " " + (allow.empty() ? "-" : allow) + " " +
         std::to_string(config.max_connections) + " " +
         std::to_string(config.line_timeout_ms) +
         (config.network_threads == kDefaultNetworkThreads
              ? ""
              : " t=" + std::to_string(config.network_threads)) +
         TerminalSummary(config) + LimitSummary(config);
}

// Rows with nullptr must fail; they cover bad values, both ends of each range, repeated and
// unknown keys, case in key values, and keys whose partner key is missing.
TEST(ConfigTest, ParsesTheIniFileKeyByKey) {
  const struct {
    std::string ini;
    const char* parsed;  // Summary, or nullptr for an error
  } kCases[] = {
      {"", "*:9101 - 64 10000"},
      {"listen=127.0.0.1:9200\n", "127.0.0.1:9200 - 64 10000"},
      {"listen = [::1]:9200\r\n", "::1:9200 - 64 10000"},
      {"\xEF\xBB\xBF# the store's checkers\r\n; only these\r\n"
       "allow = 192.168.1.0/24, 10.0.0.0/8\r\n\r\n",
       "*:9101 192.168.1.0/24,10.0.0.0/8 64 10000"},
      {"max_connections=1\rline_timeout_ms=1\r", "*:9101 - 1 1"},
      {"\tmax_connections = 1024 \nline_timeout_ms=3600000",
       "*:9101 - 1024 3600000"},
      {"listen=0.0.0.0:0\n", "0.0.0.0:0 - 64 10000"},
      {"listen=127.0.0.1\n", nullptr},
      {"listen=127.0.0.1:65536\n", nullptr},
      {"listen=::1:9101\n", nullptr},  // IPv6 needs its brackets
      {"listen=localhost:9101\n", nullptr},
      {"allow=\n", nullptr},
      {"allow=10.0.0.1/8\n", nullptr},
      {"network_threads=2\n", "*:9101 - 64 10000 t=2"},
      {"network_threads = 64", "*:9101 - 64 10000 t=64"},
      {"network_threads=0\n", nullptr},
      {"network_threads=65\n", nullptr},
      {"max_connections=0\n", nullptr},
      {"max_connections=1025\n", nullptr},
      {"max_connections=-1\n", nullptr},
      {"line_timeout_ms=0\n", nullptr},
      {"line_timeout_ms=10s\n", nullptr},
      {"max_connections=8\nmax_connections=9\n", nullptr},  // given twice
      {"maxconnections=8\n", nullptr},
      {"just words\n", nullptr},
      // The terminals' protocol and transports.
      {"protocol=line\n", "*:9101 - 64 10000"},
      {"protocol=terminal\n", "*:9101 - 64 10000 terminal"},
      {"protocol=Terminal\n", nullptr},
      {"terminals = 192.168.1.31, 192.168.1.32:9200 [fe80::5]:9101\n",
       "*:9101 - 64 10000 to=192.168.1.31:9101,192.168.1.32:9200,"
       "[fe80::5]:9101"},
      {"terminals=fe80::5\n", "*:9101 - 64 10000 to=[fe80::5]:9101"},
      {"terminals=\n", nullptr},
      {"terminals=,\n", nullptr},
      {"terminals=checker1.local\n", nullptr},  // names are not resolved
      {"terminals=10.0.0.1:0\n", nullptr},
      {"terminals=10.0.0.1, 10.0.0.1:9101\n", nullptr},  // twice
      {"udp_listen=0.0.0.0:9000\n", "*:9101 - 64 10000 udp=0.0.0.0:9000>9000"},
      {"udp_listen=[::]:9000\nudp_answer_port=9001\n",
       "*:9101 - 64 10000 udp=[::]:9000>9001"},
      {"udp_listen=0.0.0.0\n", nullptr},    // a port is needed
      {"udp_answer_port=9001\n", nullptr},  // without udp_listen
      {"udp_listen=0.0.0.0:9000\nudp_answer_port=0\n", nullptr},
      {"udp_listen=0.0.0.0:9000\nudp_answer_port=source\n",
       "*:9101 - 64 10000 udp=0.0.0.0:9000>0"},
      {"udp_listen=0.0.0.0:9000\nudp_answer_port=Source\n", nullptr},
      {"protocol=terminal\nterminal_codepage=cp852\n",
       "*:9101 - 64 10000 terminal"},
      {"protocol=terminal\nterminal_codepage=cp1250\n",
       "*:9101 - 64 10000 terminal cp1250"},
      {"protocol=terminal\nterminal_codepage=iso-8859-2\n",
       "*:9101 - 64 10000 terminal iso-8859-2"},
      {"protocol=terminal\nterminal_codepage = utf-8\n",
       "*:9101 - 64 10000 terminal utf-8"},
      {"protocol=terminal\nterminal_codepage=ascii\n",
       "*:9101 - 64 10000 terminal ascii"},
      {"protocol=terminal\nterminal_codepage=UTF-8\n", nullptr},
      {"protocol=terminal\nterminal_codepage=latin2\n", nullptr},
      {"terminal_codepage=cp1250\n", nullptr},  // not with protocol=line
      {"protocol=terminal\nterminal_prefixes=no\nterminal_tag=yes\n",
       "*:9101 - 64 10000 terminal no-prefixes tag"},
      {"protocol=terminal\nterminal_tag=1\n", nullptr},
      {"terminal_tag=yes\n", nullptr},  // not with protocol=line
      {"terminal_prefixes=yes\nprotocol=line\n", nullptr},
      {"protocol=terminal\nterminal_answer=\\e%{upper}\\e'01{lower}\n",
       "*:9101 - 64 10000 terminal layout"},
      {"protocol=terminal\nterminal_answer={name}\\r{price}\n",
       "*:9101 - 64 10000 terminal layout"},
      {"protocol=terminal\nterminal_answer={nazwa}\n", nullptr},
      // The limits against abuse.
      {"idle_timeout_s=0\nmax_queries_per_second=0\n",
       "*:9101 - 64 10000 idle=0 qps=0"},
      {"idle_timeout_s = 86400\nmax_connections_per_address = 1024\n"
       "max_queries_per_second = 1000\n",
       "*:9101 - 64 10000 idle=86400 per-address=1024 qps=1000"},
      {"max_connections_per_address=1\n", "*:9101 - 64 10000 per-address=1"},
      {"idle_timeout_s=86401\n", nullptr},
      {"idle_timeout_s=5m\n", nullptr},
      {"max_connections_per_address=0\n", nullptr},
      {"max_connections_per_address=1025\n", nullptr},
      {"max_queries_per_second=1001\n", nullptr},
      {"max_queries_per_second=-1\n", nullptr},
      // Web checkers.
      {"http_listen=0.0.0.0:8080\n",
       "*:9101 - 64 10000 http=0.0.0.0:8080 shown=5 status=127.0.0.0/8,::1/128,"},
      {"http_listen = [::]:80\nhttp_answer_seconds = 3600\n"
       "status_allow = 10.1.0.0/16 192.168.1.10\n",
       "*:9101 - 64 10000 http=:::80 shown=3600 "
       "status=10.1.0.0/16,192.168.1.10/32,"},
      {"http_listen=0.0.0.0\n", nullptr},  // a port is needed
      {"http_listen=shop:8080\n", nullptr},
      {"http_listen=0.0.0.0:8080\nhttp_answer_seconds=0\n", nullptr},
      {"http_listen=0.0.0.0:8080\nhttp_answer_seconds=3601\n", nullptr},
      {"http_listen=0.0.0.0:8080\nstatus_allow=\n", nullptr},
      {"http_answer_seconds=5\n", nullptr},        // without http_listen
      {"status_allow=127.0.0.1\n", nullptr},       // without http_listen
  };
  for (const auto& c : kCases) {
    // A fresh Config per case, so no row depends on the rows before it.
    Config config;
    std::string error;
    const bool ok = ParseIni(c.ini, &config, &error);
    EXPECT_EQ(c.parsed != nullptr, ok) << c.ini << ": " << error;
    if (ok && c.parsed != nullptr) {
      EXPECT_EQ(c.parsed, Summary(config)) << c.ini;
    }
    if (!ok) {
      // Every failure must start with its line number, including those found by the check of keys
      // that need each other, which runs after the last line.
      EXPECT_EQ(0u, error.find("line ")) << error;
    }
  }
}

TEST(ConfigTest, EnvironmentOverridesTheIniFilesListenAddress) {
  // Each LoadConfig call starts from the defaults, so reusing `config` carries nothing over:
  // max_connections stays 5 below only because the file still says so.
  spr::TempDir dir;
  const std::string ini = dir.File("spr_lan.ini");
  Config config;
  std::string error;

  // No ini file yet: the defaults, and no error.
  ASSERT_TRUE(LoadConfig(ini, nullptr, &config, &error)) << error;  // none
  EXPECT_EQ("*:9101 - 64 10000", Summary(config));

  spr::WriteWholeFile(ini, "listen=127.0.0.1:9200\nmax_connections=5\n");
  // An empty environment value counts as unset, so the ini's listen= stands.
  ASSERT_TRUE(LoadConfig(ini, "", &config, &error)) << error;
  EXPECT_EQ("127.0.0.1:9200 - 5 10000", Summary(config));
  // A set value replaces only the listen address; max_connections from the ini stays 5.
  ASSERT_TRUE(LoadConfig(ini, "[::]:9300", &config, &error)) << error;
  EXPECT_EQ(":::9300 - 5 10000", Summary(config));

  // A bare port is no listen address, and the error names the variable.
  EXPECT_FALSE(LoadConfig(ini, "9300", &config, &error));
  EXPECT_NE(std::string::npos, error.find("SPR_LAN_LISTEN")) << error;

  spr::WriteWholeFile(ini, "max_connections=5\ncolour=blue\n");
  EXPECT_FALSE(LoadConfig(ini, "127.0.0.1:9300", &config, &error));
  EXPECT_NE(std::string::npos, error.find("line 2: unknown key 'colour'"))
      << error;

  // A file of kMaxIniBytes + 1 '#' characters would parse as one comment, so only the size limit
  // can make this load fail.
  spr::WriteWholeFile(ini, std::string(kMaxIniBytes + 1, '#'));
  EXPECT_FALSE(LoadConfig(ini, nullptr, &config, &error));
}

// spr_lan.ini beside a library in a folder such as "Sklep Łódź": its path
// is UTF-8 on Windows, whatever the ANSI code page.
TEST(ConfigTest, IniInAFolderWithPolishLettersIsRead) {
  spr::TempDir dir;
  // The literal is split after the second escape so that 'd' is not read as one more hex digit of
  // "\xB3".
  const std::string folder = dir.File(
      "Sklep \xC5\x81\xC3\xB3"
      "d\xC5\xBA");
  ASSERT_TRUE(spr::CreateDirectory(folder, nullptr));
  const std::string ini = spr::JoinPath(folder, "spr_lan.ini");
  Config config;
  std::string error;

  spr::WriteWholeFile(ini, "allow = 192.168.1.0/24\n");
  // Success shows the file was found and its allow list applied.
  ASSERT_TRUE(LoadConfig(ini, nullptr, &config, &error)) << error;
  EXPECT_EQ("*:9101 192.168.1.0/24 64 10000", Summary(config));

  spr::WriteWholeFile(ini, "colour = blue\n");
  // Were the path not found, LoadConfig would fall back to the defaults and succeed; failing on
  // the unknown key shows the file was opened and read.
  EXPECT_FALSE(LoadConfig(ini, nullptr, &config, &error));
}

}  // namespace
}  // namespace spr_lan
