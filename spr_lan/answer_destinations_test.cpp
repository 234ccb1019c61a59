#include "spr_lan/answer_destinations.h"

#include <gtest/gtest.h>

#include <string>

#include "spr_lan/config.h"

namespace spr_lan {
namespace {

// The destinations' ports in order, "5000 9000".
std::string Ports(const AnswerDestinations& destinations) {
  std::string ports;
  for (size_t i = 0; i < destinations.count; ++i)
    ports += (i == 0 ? "" : " ") + std::to_string(destinations.to[i].port);
  return ports;
}

TEST(AnswerDestinationsTest, TheSourcePortAndTheAnswerPortOnceEach) {
  IpAddress ip;
  ASSERT_TRUE(ParseIpAddress("192.168.1.23", &ip));
  const struct {
    uint16_t source;
    uint16_t answer_port;
    const char* ports;
  } kCases[] = {
      {5000, 9000, "5000 9000"},  // a newer terminal: a port of the moment
      {9000, 9000, "9000"},       // an older one sends from its own port
      {5000, kAnswerSourcePortOnly, "5000"},
      {0, 9000, "9000"},  // nobody answers at port 0
  };
  for (const auto& c : kCases) {
    const AnswerDestinations destinations =
        AnswerDestinationsFor({ip, c.source}, c.answer_port);
    EXPECT_EQ(c.ports, Ports(destinations)) << c.source;
    for (size_t i = 0; i < destinations.count; ++i)
      EXPECT_EQ(ip, destinations.to[i].ip);
  }
}

}  // namespace
}  // namespace spr_lan
