/*
 * Table-driven tests for network parsing and its error messages, for containment across families
 * and partial bytes, for list separators and the empty allow list, and for address formatting.
 */
#include "spr_lan/network.h"

#include <gtest/gtest.h>

namespace spr_lan {
namespace {

// A bad address fails the test, yet a default IpAddress is still returned so the case can go on.
IpAddress Ip(const char* text) {
  IpAddress ip;
  EXPECT_TRUE(ParseIpAddress(text, &ip)) << text;
  return ip;
}

// Each case gives the text and its FormatNetwork result, or nullptr where parsing must fail.
TEST(NetworkTest, ParsesNetworksAndRejectsMalformedOnes) {
  const struct {
    const char* text;
    const char* parsed;  // FormatNetwork, or nullptr for an error
  } kCases[] = {
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"192.168.1.0/24", "192.168.1.0/24"},
      {"192.168.1.23", "192.168.1.23/32"},  // one address
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"fe80::/10", "fe80::/10"},
      {"::1", "::1/128"},
      {"::/0", "::/0"},
      {"::ffff:10.0.0.0/104", "10.0.0.0/8"},  // mapped: an IPv4 network
      {"::ffff:10.1.2.3", "10.1.2.3/32"},
      {"10.0.0.1/8", nullptr},  // host bits set: a typing slip
      {"fe80::1/10", nullptr},
      {"10.0.0.0/33", nullptr},
      {"::/129", nullptr},
      {"10.0.0.0/", nullptr},
      {"10.0.0.0/8x", nullptr},
      {"10.0.0.0/-8", nullptr},
      {"/8", nullptr},
      {"10.0.0/8", nullptr},
      {"010.0.0.0/8", nullptr},  // no octal or padded forms
      {"localhost", nullptr},
      {"[::1]/128", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    Network network;
    std::string error;
    const bool ok = ParseNetwork(c.text, &network, &error);
    // A mismatch fails here already; the else branch runs for every failed or unexpected parse and
    // checks that the message quotes the input text.
    EXPECT_EQ(c.parsed != nullptr, ok) << c.text;
    if (ok && c.parsed != nullptr) {
      EXPECT_EQ(c.parsed, FormatNetwork(network)) << c.text;
    } else {
      EXPECT_NE(std::string::npos, error.find(c.text)) << error;
    }
  }
}

// Each case names a network, an address and whether the address lies inside; the /25 pair tests a
// partial byte, where 127 (0x7F) has the top bit clear and 128 (0x80) set.
TEST(NetworkTest, MatchesAddressesInsideThePrefixOnly) {
  const struct {
    const char* network;
    const char* address;
    bool inside;
  } kCases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},  // partial byte
      {"192.168.1.23", "192.168.1.23", true},
      {"192.168.1.23", "192.168.1.24", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},                // families differ
      {"10.0.0.0/8", "::ffff:10.9.9.9", true},    // mapped peer is IPv4
      {"::ffff:10.0.0.0/104", "10.1.1.1", true},  // and so is the entry
      {"fe80::/10", "fe80::1234", true},
      {"fe80::/10", "fec0::1", false},
      {"::/0", "10.0.0.1", false},
      {"::1", "::1", true},
  };
  for (const auto& c : kCases) {
    Network network;
    std::string error;
    // ASSERT ends the test at the first network that does not parse, since containment on it would
    // mean nothing.
    ASSERT_TRUE(ParseNetwork(c.network, &network, &error)) << error;
    EXPECT_EQ(c.inside, NetworkContains(network, Ip(c.address)))
        << c.network << " " << c.address;
  }
}

TEST(NetworkTest, ListTakesCommasAndBlanksAndAllowsAnyWhenEmpty) {
  std::vector<Network> allow;
  std::string error;
  // Leading blanks, a tab, a comma next to a blank and trailing commas are all skipped, leaving
  // three networks.
  ASSERT_TRUE(
      ParseNetworkList(" 10.0.0.0/8,192.168.0.0/16 \t::1,,", &allow, &error))
      << error;
  ASSERT_EQ(3u, allow.size());
  EXPECT_TRUE(IsAllowed(allow, Ip("192.168.5.5")));
  EXPECT_TRUE(IsAllowed(allow, Ip("::1")));
  EXPECT_FALSE(IsAllowed(allow, Ip("127.0.0.1")));
  EXPECT_TRUE(IsAllowed({}, Ip("127.0.0.1")));  // no allow= key

  // Separators alone give the empty-list error, and one bad item fails the whole list with a
  // message naming it.
  EXPECT_FALSE(ParseNetworkList(" , ", &allow, &error));
  EXPECT_FALSE(ParseNetworkList("10.0.0.0/8 bogus", &allow, &error));
  EXPECT_NE(std::string::npos, error.find("bogus")) << error;
}

// Unmapped turns a mapped address into IPv4 and leaves ::1 as it is; formatting writes hex in
// lower case and compresses zero groups.
TEST(NetworkTest, AddressesShowInTheirUsualForm) {
  EXPECT_EQ("192.168.1.23",
            FormatIpAddress(Unmapped(Ip("::ffff:192.168.1.23"))));
  EXPECT_EQ("::1", FormatIpAddress(Unmapped(Ip("::1"))));
  EXPECT_EQ("fe80::1", FormatIpAddress(Ip("FE80:0:0::1")));
}

}  // namespace
}  // namespace spr_lan
