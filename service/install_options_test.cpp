/*
 * Table-driven checks: each case passes one settings value or spr_lan.ini text to a function and
 * compares the result. The input is streamed into the failure message, so a failing row names
 * itself. Relative TillDirs resolve against "/opt/sprawdzarka".
 */
#include "service/install_options.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

TEST(InstallOptionsTest, TillDirInATemporaryFolderIsExposed) {
  // The cases cover normalising (trailing and double slashes, "."), resolving a relative path,
  // leaving /var/tmp by "..", and a name that merely starts with "/tmp".
  static const struct {
    const char* till_dir;
    const char* exposed;
  } kCases[] = {
      {"/var/tmp/kasa", "/var/tmp/kasa"},
      {"/tmp/kasa/", "/tmp/kasa"},
      {"/tmp//kasa/./till", "/tmp/kasa/till"},
      {"/tmp", "/tmp"},
      {"../../tmp/kasa", "/tmp/kasa"},  // relative to /opt/sprawdzarka
      {"/var/tmp/../kasa", ""},         // that is /var/kasa
      {"/tmpfiles/kasa", ""},
      {"/srv/kasa", ""},
      {"kasa", ""},
      {"0", ""},
      {"", ""},
  };
  // "0" and empty return empty before service_dir is used, so they are never exposed.
  for (const auto& c : kCases)
    EXPECT_EQ(c.exposed,
              TillDirHiddenByPrivateTmp(c.till_dir, "/opt/sprawdzarka"))
        << c.till_dir;
}

TEST(InstallOptionsTest, ListenNamesAnAddressOnlyForAHost) {
  // The cases include CRLF, comment lines starting with # and ;, a last line with no LF, a key
  // that only starts with "listen", and a bracketed "::" that counts as every interface.
  static const struct {
    const char* ini;
    bool names_address;
  } kCases[] = {
      {"", false},
      {"allow = 192.168.1.0/24\n", false},
      {"listen = 192.168.1.5:9101\n", true},
      {"listen=[fe80::1]:9101\r\n", true},
      {"listen = 0.0.0.0:9101\n", false},
      {"listen = [::]:9101\n", false},
      {"# listen = 192.168.1.5:9101\n", false},
      {"; listen = 192.168.1.5:9101\n", false},
      {"max_connections = 8\n  listen =10.0.0.1:0", true},  // no last LF
      {"listenx = 10.0.0.1:9101\n", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.names_address, ListenNamesAddress(c.ini)) << c.ini;
}

// The firewall opens what the checker library listens on.
TEST(InstallOptionsTest, InboundPortsAreTheLibrarysListeningPorts) {
  static const struct {
    const char* ini;
    const char* ports;  // PROTOCOL:PORT ...
  } kCases[] = {
      {"", "TCP:9101 "},  // no spr_lan.ini, or no listen: the default
      {"allow = 192.168.1.0/24\n", "TCP:9101 "},
      {"listen = 192.168.1.5:9200\r\n", "TCP:9200 "},
      {"\xEF\xBB\xBFlisten = [::]:9300\r\n", "TCP:9300 "},  // Notepad's BOM
      {"listen = 127.0.0.1:0\n", ""},      // any free port: nothing to open
      {"listen = 127.0.0.1:99999\n", ""},  // refused by the library
      {"listen = 127.0.0.1\n", ""},
      {"udp_listen = 0.0.0.0:9102\n", "TCP:9101 UDP:9102 "},
      {"listen = 10.0.0.1:9101\nudp_listen = [::]:5000\n",
       "TCP:9101 UDP:5000 "},
      {"# udp_listen = 0.0.0.0:9102\n", "TCP:9101 "},
      {"http_listen = 0.0.0.0:8080\n", "TCP:9101 TCP:8080 "},  // web checkers
      {"listen = [::]:9101\nhttp_listen = [::]:0\n", "TCP:9101 "},
  };
  for (const auto& c : kCases) {
    // Each port is written as PROTOCOL:PORT followed by a space. An empty expectation therefore
    // means nothing is opened, and order matters: TCP listen, then UDP, then HTTP.
    std::string ports;
    for (const InboundPort& p : InboundPorts(c.ini))
      ports += p.protocol + ":" + std::to_string(p.port) + " ";
    EXPECT_EQ(c.ports, ports) << c.ini;
  }
}

}  // namespace
}  // namespace spr
