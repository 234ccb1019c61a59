/*
 * Exercises the socket layer on the machine's own loopback addresses. The tests cover parsing and
 * formatting of endpoints, unmapping of IPv4-mapped addresses, and a TCP listener with one
 * accepted connection carrying bytes both ways. They also cover failing to connect or to take a
 * used port, UDP datagrams with their source, recognition of the machine's addresses, and the
 * waker. Every socket is opened on port 0 so the system picks a free port, and LocalEndpoint reads
 * back the one it chose.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <string>

namespace spr {
namespace {

constexpr int kWaitMs = 10000;  // a hang guard; never waited out when well

TEST(EndpointTest, ParsesAddressesWithAndWithoutPorts) {
  const struct {
    const char* text;
    uint16_t default_port;
    // A default_port of 0 means the text itself must carry a port, which is why the bare addresses
    // with 0 are errors.
    const char* formatted;  // nullptr: an error
  } kCases[] = {
      {"192.168.1.23:9101", 0, "192.168.1.23:9101"},
      {"192.168.1.23", 9101, "192.168.1.23:9101"},
      {"192.168.1.23", 0, nullptr},  // a port is needed
      {"[fe80::1]:80", 0, "[fe80::1]:80"},
      {"[fe80::1]", 9101, "[fe80::1]:9101"},
      {"fe80::1", 9101, "[fe80::1]:9101"},  // bare IPv6: no port in it
      {"fe80::1", 0, nullptr},
      {"[192.168.1.23]:80", 0, nullptr},  // brackets are for IPv6
      {"[fe80::1:80", 0, nullptr},
      {"[fe80::1]80", 0, nullptr},
      {"10.0.0.1:", 9101, nullptr},
      {"10.0.0.1:65536", 0, nullptr},
      {"10.0.0.1:-1", 0, nullptr},
      {"10.0.0.1:0x10", 0, nullptr},
      {"10.0.0.1:0", 0, "10.0.0.1:0"},
      {"till.local:9101", 0, nullptr},  // names are not resolved here
      {"", 9101, nullptr},
  };
  for (const auto& c : kCases) {
    Endpoint endpoint;
    std::string error;
    const bool ok = ParseEndpoint(c.text, c.default_port, &endpoint, &error);
    // ASSERT stops the loop at the first case whose success or failure is wrong, and the message
    // shows that case's text.
    ASSERT_EQ(c.formatted != nullptr, ok) << c.text << ": " << error;
    if (ok) {
      EXPECT_EQ(c.formatted, FormatEndpoint(endpoint)) << c.text;
    } else {
      // Every failure must quote the text it was given, so a caller's log shows which address was
      // rejected.
      EXPECT_NE(std::string::npos, error.find(c.text)) << error;
    }
  }
}

TEST(EndpointTest, MappedAddressesBecomeIpv4) {
  IpAddress mapped, plain;
  ASSERT_TRUE(ParseIpAddress("::ffff:10.1.2.3", &mapped));
  ASSERT_TRUE(ParseIpAddress("10.1.2.3", &plain));
  EXPECT_EQ(plain, Unmapped(mapped));
  EXPECT_EQ(IpAddress::LoopbackV6(), Unmapped(IpAddress::LoopbackV6()));
}

// A listener and one connection to it on the loopback address.
class TcpPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(OpenStatus::kOpen,
              ListenTcp({IpAddress::LoopbackV4(), 0}, &listener_, &error))
        << error;
    // The listener was opened on port 0, so the port the connection needs is only known after
    // reading it back here.
    ASSERT_TRUE(LocalEndpoint(listener_.handle(), &at_));
    ASSERT_TRUE(ConnectTcp(at_, {}, kWaitMs, &client_, &error)) << error;
    // ListenTcp makes a non-blocking socket, so Accept is called only after the listener turns
    // readable; called earlier, it could return kNothing.
    ASSERT_EQ(WaitStatus::kReady,
              WaitReadable(listener_.handle(), nullptr, kWaitMs));
    ASSERT_EQ(AcceptStatus::kAccepted,
              Accept(listener_.handle(), &server_, &peer_, &error))
        << error;
  }

  Socket listener_, client_, server_;
  Endpoint at_, peer_;
};

TEST_F(TcpPairTest, CarriesBytesBothWaysAndSeesTheEnd) {
  Endpoint client_local;
  ASSERT_TRUE(LocalEndpoint(client_.handle(), &client_local));
  EXPECT_EQ(client_local, peer_);  // the accepted peer is the client

  char buffer[64];
  // Nothing has been sent yet, so a non-blocking receive has to report kWouldBlock rather than 0,
  // which would mean the end of the stream.
  EXPECT_EQ(kWouldBlock, Receive(server_.handle(), buffer, sizeof buffer));
  ASSERT_TRUE(SendAll(client_.handle(), "5901234123457\n", 14, kWaitMs));
  ASSERT_EQ(14,
            ReceiveWithin(server_.handle(), buffer, sizeof buffer, kWaitMs));
  EXPECT_EQ("5901234123457\n", std::string(buffer, 14));
  ASSERT_TRUE(SendAll(server_.handle(), "OK", 2, kWaitMs));
  ASSERT_EQ(2, ReceiveWithin(client_.handle(), buffer, sizeof buffer, kWaitMs));

  client_.Close();
  // After the client closes, the server reads 0, the end of stream.
  EXPECT_EQ(0, ReceiveWithin(server_.handle(), buffer, sizeof buffer, kWaitMs));
}

TEST_F(TcpPairTest, AnAbortedConnectionEndsAsAnyOther) {
  AbortSocket(&client_);
  EXPECT_FALSE(client_.valid());
  char buffer[8];
  // An abort resets the connection instead of closing it in order, yet the server still reads 0;
  // Receive maps ECONNRESET to 0 on POSIX and WSAECONNRESET to 0 on Windows.
  EXPECT_EQ(0, ReceiveWithin(server_.handle(), buffer, sizeof buffer, kWaitMs));
}

TEST(SocketTest, ConnectingWhereNobodyListensFails) {
  Socket taken;
  std::string error;
  ASSERT_EQ(OpenStatus::kOpen,
            ListenTcp({IpAddress::LoopbackV4(), 0}, &taken, &error));
  Endpoint at;
  ASSERT_TRUE(LocalEndpoint(taken.handle(), &at));
  taken.Close();  // the port is free, and nobody listens on it

  Socket socket;
  EXPECT_FALSE(ConnectTcp(at, {}, kWaitMs, &socket, &error));
  // The error must name the endpoint it failed to reach.
  EXPECT_NE(std::string::npos, error.find(FormatEndpoint(at))) << error;
}

TEST(SocketTest, AUsedPortCannotBeTakenAgain) {
  Socket first, second;
  std::string error;
  ASSERT_EQ(OpenStatus::kOpen,
            ListenTcp({IpAddress::LoopbackV4(), 0}, &first, &error));
  Endpoint at;
  ASSERT_TRUE(LocalEndpoint(first.handle(), &at));
  // The second listen on the same port is refused with kCannotBind even though ListenTcp sets
  // SO_REUSEADDR on POSIX, because the first socket is still listening.
  EXPECT_EQ(OpenStatus::kCannotBind, ListenTcp(at, &second, &error));
  EXPECT_NE(std::string::npos, error.find(FormatEndpoint(at))) << error;
}

TEST(SocketTest, DatagramsCarryTheirSource) {
  Socket a, b;
  std::string error;
  ASSERT_EQ(OpenStatus::kOpen,
            BindUdp({IpAddress::LoopbackV4(), 0}, {}, &a, &error));
  ASSERT_EQ(OpenStatus::kOpen,
            BindUdp({IpAddress::LoopbackV4(), 0}, {}, &b, &error));
  Endpoint a_at, b_at, from;
  ASSERT_TRUE(LocalEndpoint(a.handle(), &a_at));
  ASSERT_TRUE(LocalEndpoint(b.handle(), &b_at));

  char buffer[64];
  EXPECT_EQ(kWouldBlock, ReceiveFrom(b.handle(), buffer, sizeof buffer, &from));
  ASSERT_TRUE(SendTo(a.handle(), "F5901234123457", 14, b_at, &error)) << error;
  // A zero-length datagram is a valid send, and it arrives below as a 0 from ReceiveFrom, distinct
  // from kWouldBlock.
  ASSERT_TRUE(SendTo(a.handle(), "", 0, b_at, &error)) << error;
  ASSERT_EQ(WaitStatus::kReady, WaitReadable(b.handle(), nullptr, kWaitMs));
  ASSERT_EQ(14, ReceiveFrom(b.handle(), buffer, sizeof buffer, &from));
  EXPECT_EQ(a_at, from);
  ASSERT_EQ(WaitStatus::kReady, WaitReadable(b.handle(), nullptr, kWaitMs));
  EXPECT_EQ(0, ReceiveFrom(b.handle(), buffer, sizeof buffer, &from));
}

// What the checker network takes for its own addresses, so as never to
// answer itself.
TEST(SocketTest, TellsTheMachinesOwnAddresses) {
  const struct {
    const char* ip;
    bool own;
  } kCases[] = {
      {"127.0.0.1", true},  {"127.0.0.9", true},        {"::1", true},
      {"0.0.0.0", true},    {"::ffff:127.0.0.1", true}, {"::", true},
      {"192.0.2.1", false},  // for documentation: nobody has it
  };
  for (const auto& c : kCases) {
    IpAddress ip;
    ASSERT_TRUE(ParseIpAddress(c.ip, &ip)) << c.ip;
    // Unspecified addresses and any 127.x address count as the machine's own, as do ::1 and the
    // mapped loopback.
    EXPECT_EQ(c.own, IsMachineAddress(ip)) << c.ip;
  }
}

TEST(SocketTest, AnAnswerToAClosedPortDoesNotEndTheSocket) {
  Socket server, gone;
  std::string error;
  ASSERT_EQ(OpenStatus::kOpen,
            BindUdp({IpAddress::LoopbackV4(), 0}, {}, &server, &error));
  ASSERT_EQ(OpenStatus::kOpen,
            BindUdp({IpAddress::LoopbackV4(), 0}, {}, &gone, &error));
  Endpoint server_at, gone_at, from;
  ASSERT_TRUE(LocalEndpoint(server.handle(), &server_at));
  ASSERT_TRUE(LocalEndpoint(gone.handle(), &gone_at));
  gone.Close();
  // The datagram goes to a port nobody holds any more; BindUdp on Windows turns off the reset
  // report that such a send would otherwise leave pending for the next receive.
  ASSERT_TRUE(SendTo(server.handle(), "x", 1, gone_at, &error)) << error;

  Socket client;
  ASSERT_EQ(OpenStatus::kOpen,
            BindUdp({IpAddress::LoopbackV4(), 0}, {}, &client, &error));
  ASSERT_TRUE(SendTo(client.handle(), "next", 4, server_at, &error));
  char buffer[16];
  int64_t got = kWouldBlock;
  // The readiness may come without a datagram to read, so the loop waits again until one arrives;
  // it must then be the 4-byte "next", not a failure.
  while (got == kWouldBlock) {
    ASSERT_EQ(WaitStatus::kReady,
              WaitReadable(server.handle(), nullptr, kWaitMs));
    got = ReceiveFrom(server.handle(), buffer, sizeof buffer, &from);
  }
  EXPECT_EQ(4, got);
}

TEST(SocketTest, AWakerEndsAWaitAndStaysSetUntilReset) {
  Waker waker;
  std::string error;
  ASSERT_TRUE(waker.Open(&error)) << error;
  std::vector<PollItem> none;
  // A timeout of 0 only checks, so before any Wake the poll reports kTimeout at once.
  EXPECT_EQ(WaitStatus::kTimeout, Poll(&none, &waker, 0));
  waker.Wake();
  EXPECT_EQ(WaitStatus::kWoken, Poll(&none, &waker, kWaitMs));
  // A second poll is still woken, because only Reset takes the wake away.
  EXPECT_EQ(WaitStatus::kWoken, Poll(&none, &waker, kWaitMs));
  waker.Reset();
  EXPECT_EQ(WaitStatus::kTimeout, Poll(&none, &waker, 0));
}

}  // namespace
}  // namespace spr
