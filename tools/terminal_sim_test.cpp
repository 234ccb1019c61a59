// checker-sim as a terminal, as a process, against a server played by the
// test over each transport; and discovery between two checker-sims.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/socket.h"
#include "testing/checker_sim_process.h"
#include "testing/free_port.h"
#include "testing/temp_dir.h"
#include "tools/sim_options.h"

namespace spr_tools {
namespace {

constexpr int kWaitMs = 10000;  // a hang guard; never waited out when well

const std::string kVersion = ProgramVersion();
const spr::IpAddress kLoopback = spr::IpAddress::LoopbackV4();

// The answer the checker network sends for "MLEKO" at 2,99 zł (0x88: ł).
const std::string kAnswer =
    "\x1B\x25\x1B\x42\x31\x1B\x27\x30\x30MLEKO               "
    "\x1B\x27\x30\x31"
    "CENA:        2,99 z\x88";
const std::string kShown = "MLEKO               \nCENA:        2,99 zł\n";

// Reads from a connection up to and with the next LF.
std::string ReadLine(const spr::Socket& socket) {
  std::string line;
  char byte = 0;
  while (line.empty() || line.back() != '\n') {
    if (spr::ReceiveWithin(socket.handle(), &byte, 1, kWaitMs) != 1) break;
    line += byte;
  }
  return line;
}

std::string ReceiveDatagram(const spr::Socket& socket, spr::Endpoint* from) {
  if (spr::WaitReadable(socket.handle(), nullptr, kWaitMs) !=
      spr::WaitStatus::kReady)
    return "(nothing)";
  std::string data(65536, '\0');
  const int64_t got =
      spr::ReceiveFrom(socket.handle(), data.data(), data.size(), from);
  data.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return data;
}

bool SendAll(const spr::Socket& socket, const std::string& bytes) {
  return spr::SendAll(socket.handle(), bytes.data(), bytes.size(), kWaitMs);
}

class TerminalSimTest : public ::testing::Test {
 protected:
  // Starts checker-sim with `args`; it runs while the test plays the server.
  std::unique_ptr<spr::CheckerSimProcess> Start(
      const std::vector<std::string>& args, const std::string& name = "sim") {
    return std::make_unique<spr::CheckerSimProcess>(dir_, name, args);
  }

  // Listens on a free loopback port, at_.
  void Listen() {
    std::string error;
    ASSERT_EQ(spr::OpenStatus::kOpen,
              spr::ListenTcp({kLoopback, 0}, &listener_, &error))
        << error;
    ASSERT_TRUE(spr::LocalEndpoint(listener_.handle(), &at_));
  }

  // Takes the next connection to the listener.
  void AcceptOne(spr::Socket* server, spr::Endpoint* peer) {
    std::string error;
    ASSERT_EQ(spr::WaitStatus::kReady,
              spr::WaitReadable(listener_.handle(), nullptr, kWaitMs));
    ASSERT_EQ(spr::AcceptStatus::kAccepted,
              spr::Accept(listener_.handle(), server, peer, &error))
        << error;
  }

  spr::TempDir dir_;
  spr::Socket listener_;
  spr::Endpoint at_;
};

TEST_F(TerminalSimTest, TcpClientSendsPrefixedCodesAndDrawsTheAnswers) {
  ASSERT_NO_FATAL_FAILURE(Listen());
  auto sim = Start({"--terminal", "--port", std::to_string(at_.port),
                    "--source", "127.0.0.2", "5901234123457", "ABC-1"});
  ASSERT_TRUE(sim->started());
  spr::Socket server;
  spr::Endpoint peer;
  ASSERT_NO_FATAL_FAILURE(AcceptOne(&server, &peer));
  EXPECT_EQ("127.0.0.2", spr::FormatIpAddress(spr::Unmapped(peer.ip)));

  EXPECT_EQ("F5901234123457\n", ReadLine(server));
  // The answer asks for the firmware version too.
  ASSERT_TRUE(SendAll(server, kAnswer + "\x1B\x5F"));
  EXPECT_EQ(kVersion + "\n", ReadLine(server));
  EXPECT_EQ("#ABC-1\n", ReadLine(server));
  ASSERT_TRUE(SendAll(server, "\x1B\x25\x1B\x5E"));
  std::string output;
  EXPECT_EQ(0, sim->Finish(&output));
  EXPECT_EQ(
      kShown + "[version asked: " + kVersion + "]\n[empty screen]\n[beep]\n",
      output);
}

// A server that drops the connection: the code in flight is lost, the
// next one goes over a new connection.
TEST_F(TerminalSimTest, ConnectsAgainAfterTheServerDroppedIt) {
  ASSERT_NO_FATAL_FAILURE(Listen());
  auto sim =
      Start({"--terminal", "--port", std::to_string(at_.port), "1111", "2222"});
  ASSERT_TRUE(sim->started());
  for (const char* message : {"#1111\n", "#2222\n"}) {
    spr::Socket server;
    spr::Endpoint peer;
    ASSERT_NO_FATAL_FAILURE(AcceptOne(&server, &peer));
    EXPECT_EQ(message, ReadLine(server));
    if (std::string(message) == "#2222\n") {
      ASSERT_TRUE(SendAll(server, kAnswer));
      std::string output;
      EXPECT_EQ(1, sim->Finish(&output));  // not every code was answered
      EXPECT_EQ("[connection closed by the server]\n" + kShown, output);
    }
  }
}

TEST_F(TerminalSimTest, WaitsForTheServerToConnectInTcpServerMode) {
  const int port = spr::FindFreeTcpPort();
  auto sim = Start({"--wait-for-server", std::to_string(port), "--no-prefix",
                    "--tag", "EI0000001SIM:", "42"});
  ASSERT_TRUE(sim->started());
  ASSERT_TRUE(sim->AwaitOutput("waiting for the server"));
  spr::Socket server;
  std::string error;
  ASSERT_TRUE(spr::ConnectTcp({kLoopback, static_cast<uint16_t>(port)}, {},
                              kWaitMs, &server, &error))
      << error;
  EXPECT_EQ("EI0000001SIM:42\n", ReadLine(server));
  ASSERT_TRUE(SendAll(server, kAnswer));
  std::string output;
  EXPECT_EQ(0, sim->Finish(&output));
  EXPECT_EQ("checker-sim: waiting for the server to connect to 0.0.0.0:" +
                std::to_string(port) + "\n" + kShown,
            output);
}

TEST_F(TerminalSimTest, UdpAnswersComeToTheTerminalsOwnPort) {
  spr::Socket server;
  spr::Endpoint at;
  std::string error;
  ASSERT_EQ(spr::OpenStatus::kOpen,
            spr::BindUdp({kLoopback, 0}, {}, &server, &error))
      << error;
  ASSERT_TRUE(spr::LocalEndpoint(server.handle(), &at));
  const uint16_t answer_port = spr::FindFreeUdpPort();
  auto sim = Start({"--udp", "--port", std::to_string(at.port), "--answer-port",
                    std::to_string(answer_port), "59012341"});
  ASSERT_TRUE(sim->started());
  spr::Endpoint from;
  EXPECT_EQ("FF59012341\n", ReceiveDatagram(server, &from));
  // It sends from a port of the moment, as a terminal does.
  EXPECT_NE(answer_port, from.port);
  const std::string answer = kAnswer + "\x1B\x5F";
  ASSERT_TRUE(spr::SendTo(server.handle(), answer.data(), answer.size(),
                          {kLoopback, answer_port}, &error))
      << error;
  // The version goes back where the command came from.
  spr::Endpoint reply_from;
  EXPECT_EQ(kVersion + "\n", ReceiveDatagram(server, &reply_from));
  EXPECT_EQ(answer_port, reply_from.port);
  std::string output;
  EXPECT_EQ(0, sim->Finish(&output));
  EXPECT_EQ(kShown + "[version asked: " + kVersion + "]\n", output);
}

// Servers that answer the datagram's source port are heard too; one that
// answers both ports is drawn once.
TEST_F(TerminalSimTest, UdpAnswersAreHeardAtTheSourcePortToo) {
  spr::Socket server;
  spr::Endpoint at;
  std::string error;
  ASSERT_EQ(spr::OpenStatus::kOpen,
            spr::BindUdp({kLoopback, 0}, {}, &server, &error))
      << error;
  ASSERT_TRUE(spr::LocalEndpoint(server.handle(), &at));
  const uint16_t answer_port = spr::FindFreeUdpPort();
  auto sim = Start({"--udp", "--port", std::to_string(at.port), "--answer-port",
                    std::to_string(answer_port), "1111", "2222", "3333"});
  ASSERT_TRUE(sim->started());
  const struct {
    const char* message;
    const char* shown;
    bool to_answer_port;
  } kScans[] = {
      {"#1111\n", "ONE", true},   // both ports
      {"#2222\n", "TWO", false},  // the source port only
      {"#3333\n", "TWO", true},   // the same answer again, both ports
  };
  for (const auto& scan : kScans) {
    spr::Endpoint from;
    EXPECT_EQ(scan.message, ReceiveDatagram(server, &from));
    const std::string shown = std::string("\x1B\x25") + scan.shown;
    ASSERT_TRUE(
        spr::SendTo(server.handle(), shown.data(), shown.size(), from, &error))
        << error;
    if (scan.to_answer_port) {
      ASSERT_TRUE(spr::SendTo(server.handle(), shown.data(), shown.size(),
                              {kLoopback, answer_port}, &error))
          << error;
    }
  }
  std::string output;
  EXPECT_EQ(0, sim->Finish(&output));
  EXPECT_EQ("ONE\nTWO\nTWO\n", output);
}

TEST_F(TerminalSimTest, FindsAnEmulatedTerminalOnItsOwnAddress) {
#if defined(_WIN32)
  // Windows binds the group's socket to every address, and under wine a
  // datagram sent from 127.0.0.9 arrives from 127.0.0.1: one address of
  // 127.0.0.0/8 cannot stand for one terminal there.
  GTEST_SKIP() << "needs one terminal per loopback address";
#endif
  const std::string port = std::to_string(spr::FindFreeUdpPort());
  auto terminal = Start(
      {"--discoverable", "127.0.0.9", "--discovery-port", port}, "terminal");
  ASSERT_TRUE(terminal->started());
  ASSERT_TRUE(terminal->AwaitOutput(
      "answering discovery requests on 127.0.0.9:" + port));
  auto discover = Start(
      {"--discover", "127.0.0.9", "--discovery-port", port, "--timeout", "1"});
  ASSERT_TRUE(discover->started());
  std::string output;
  EXPECT_EQ(0, discover->Finish(&output));
  EXPECT_EQ("127.0.0.9  SIM127000000009  checker-sim  " + kVersion +
                "\nterminals = 127.0.0.9\n",
            output);

  // Nobody at another address: it says so.
  discover = Start(
      {"--discover", "127.0.0.10", "--discovery-port", port, "--timeout", "1"},
      "nobody");
  ASSERT_TRUE(discover->started());
  EXPECT_EQ(1, discover->Finish(&output));
  EXPECT_EQ("checker-sim: no terminal answered from 127.0.0.10 within 1 s\n",
            output);
}

}  // namespace
}  // namespace spr_tools
