#include "service/install_options.h"

#include <gtest/gtest.h>

namespace spr {
namespace {

TEST(InstallOptionsTest, TillDirInATemporaryFolderIsExposed) {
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
  for (const auto& c : kCases)
    EXPECT_EQ(c.exposed,
              TillDirHiddenByPrivateTmp(c.till_dir, "/opt/sprawdzarka"))
        << c.till_dir;
}

TEST(InstallOptionsTest, ListenNamesAnAddressOnlyForAHost) {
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

}  // namespace
}  // namespace spr
