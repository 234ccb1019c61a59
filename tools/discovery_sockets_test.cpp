#include "tools/discovery_sockets.h"

#include <gtest/gtest.h>

#include <thread>

namespace spr_tools {
namespace {

constexpr int kWaitMs = 10000;  // a hang guard; never waited out when well

// An emulated terminal on 127.0.0.1, on a free port.
class DiscoverySocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string note;
    // Port 0 lets the system pick the port; Start reads the bound port back into at().
    responder_ = DiscoveryResponder::Start(
        {loopback_, 0}, EmulatedTerminalInfo(loopback_, "2.0"), &note, &error_);
    ASSERT_TRUE(responder_) << error_;
  }

  const spr::IpAddress loopback_ = spr::IpAddress::LoopbackV4();
  std::unique_ptr<DiscoveryResponder> responder_;
  std::string error_;
};

TEST_F(DiscoverySocketsTest, AnEmulatedTerminalIsFound) {
  std::vector<FoundTerminal> found;
  // Waits the whole time, for more terminals; one second is enough here.
  ASSERT_TRUE(Discover(responder_->at(), 1000, &found, &error_)) << error_;
  // Only one entry is expected, because the request asks the terminal to answer to the sender, and
  // Discover drops any further answer from the same address.
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("127.0.0.1", found[0].address);
  EXPECT_EQ("SIM127000000001", found[0].info.serial);
  EXPECT_EQ("checker-sim", found[0].info.device_name);
  EXPECT_EQ("2.0", found[0].info.version);
  EXPECT_EQ("127.0.0.1", found[0].info.ip);
  EXPECT_EQ("02:00:7F:00:00:01", found[0].info.mac);
}

// A terminal that answers to the multicast group, whatever it was asked,
// is heard too.
TEST(DiscoverTest, AnswersSentToTheGroupAreHeard) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs multicast on the loopback interface";
#endif
  const spr::IpAddress loopback = spr::IpAddress::LoopbackV4();
  spr::Endpoint terminal_at{loopback, 0};
  spr::Socket terminal;
  std::string error;
  ASSERT_EQ(spr::OpenStatus::kOpen,
            spr::BindUdp(terminal_at, {}, &terminal, &error))
      << error;
  // The socket is bound with port 0, and the port it got is read back so that Discover both sends
  // to it and listens for the group at that same port.
  ASSERT_TRUE(spr::LocalEndpoint(terminal.handle(), &terminal_at));
  // Sending to the group goes out through the loopback interface with loopback on, so a listener
  // on this machine hears it.
  ASSERT_TRUE(spr::SetMulticastInterface(terminal.handle(), loopback, &error))
      << error;
  ASSERT_TRUE(spr::SetMulticastLoopback(terminal.handle(), true, &error))
      << error;
  std::thread answering([&] {
    // If no request comes within kWaitMs, the thread gives up without answering, and the size
    // check below fails.
    if (spr::WaitReadable(terminal.handle(), nullptr, kWaitMs) !=
        spr::WaitStatus::kReady)
      return;
    std::string request(2048, '\0');
    spr::Endpoint from;
    spr::ReceiveFrom(terminal.handle(), request.data(), request.size(), &from);
    spr::IpAddress group;
    spr::ParseIpAddress(kDiscoveryGroup, &group);
    const std::string response =
        DiscoveryResponse(EmulatedTerminalInfo(loopback, "1.1"));
    std::string ignored;
    // The terminal answers the group at its own port and ignores the RESPONSE-TO-SENDER lines, so
    // only Discover's group socket can hear it.
    spr::SendTo(terminal.handle(), response.data(), response.size(),
                {group, terminal_at.port}, &ignored);
  });
  std::vector<FoundTerminal> found;
  // The thread is joined before any ASSERT, so it never outlives the locals it uses.
  const bool asked = Discover(terminal_at, 1000, &found, &error, loopback);
  answering.join();
  ASSERT_TRUE(asked) << error;
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("SIM127000000001", found[0].info.serial);
}

TEST_F(DiscoverySocketsTest, OnlyRequestsAreAnsweredAndWhereTheyAsk) {
  spr::Socket asker;
  ASSERT_EQ(spr::OpenStatus::kOpen,
            spr::BindUdp({loopback_, 0}, {}, &asker, &error_))
      << error_;
  // The version 2 request fails IsVersion1, the binary bytes have no request line, and a response
  // is no request, so none of these three is answered. The last one asks for the answer at the
  // sender's address and port.
  for (const std::string& datagram :
       {std::string("CIT-DISCOVER-REQUEST\nVersion: 2\n"
                    "RESPONSE-TO-SENDER-PORT\nRESPONSE-TO-SENDER-ADDRESS\n"),
        std::string("\x01\x02\x03\x04", 4),  // the older binary form
        std::string("CIT-DISCOVER-RESPONSE\n"), DiscoveryRequest()})
    ASSERT_TRUE(spr::SendTo(asker.handle(), datagram.data(), datagram.size(),
                            responder_->at(), &error_))
        << error_;
  // Only the last one is answered: the first answer to come is its.
  ASSERT_EQ(spr::WaitStatus::kReady,
            spr::WaitReadable(asker.handle(), nullptr, kWaitMs));
  std::string answer(1000, '\0');
  spr::Endpoint from;
  const int64_t got =
      spr::ReceiveFrom(asker.handle(), answer.data(), answer.size(), &from);
  ASSERT_GT(got, 0);
  answer.resize(static_cast<size_t>(got));
  // Answers go out from the responder's socket bound to at(), so the sender is exactly the
  // responder's endpoint.
  EXPECT_EQ(responder_->at(), from);
  TerminalInfo info;
  ASSERT_TRUE(ParseDiscoveryResponse(answer, &info)) << answer;
  EXPECT_EQ("SIM127000000001", info.serial);
}

}  // namespace
}  // namespace spr_tools
