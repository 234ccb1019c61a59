/*
 * Tests the discovery helpers: the request this tool sends, which datagrams a terminal takes for
 * requests, how responses are read into a TerminalInfo, and how found terminals are printed.
 * DiscoveryRequest is checked by reading it back with ParseDiscoveryRequest, and DiscoveryResponse
 * by reading it back with ParseDiscoveryResponse.
 */
#include "tools/discovery.h"

#include <gtest/gtest.h>

namespace spr_tools {
namespace {

TEST(DiscoveryTest, OurRequestAsksForTheAnswerAtTheSender) {
  EXPECT_EQ(
      "CIT-DISCOVER-REQUEST\r\nVersion: 1\r\nRESPONSE-TO-SENDER-PORT\r\n"
      "RESPONSE-TO-SENDER-ADDRESS\r\n",
      DiscoveryRequest());
  // Reading our own request back must set both flags, so a terminal answers to the sender's port
  // and address.
  DiscoveryAsk ask;
  ASSERT_TRUE(ParseDiscoveryRequest(DiscoveryRequest(), &ask));
  EXPECT_TRUE(ask.to_sender_port);
  EXPECT_TRUE(ask.to_sender_address);
}

TEST(DiscoveryTest, ATerminalReadsRequestsAsTheyCome) {
  // Each case gives a datagram, whether it must parse as a request, and the flags expected; the
  // flags default to false, so a rejected case lists only the first two fields.
  const struct {
    const char* datagram;
    bool request;
    bool to_sender_port = false;
    bool to_sender_address = false;
  } kCases[] = {
      {"CIT-DISCOVER-REQUEST\nVersion: 1\n", true, false, false},
      {"CIT-DISCOVER-REQUEST\r\nVersion: 1", true, false, false},
      {"CIT-DISCOVER-REQUEST\nVersion: 1\nRESPONSE-TO-SENDER-PORT\n", true,
       true, false},
      {"CIT-DISCOVER-REQUEST\nRESPONSE-TO-SENDER-ADDRESS\r\nVersion: 1\r\n",
       true, false, true},
      {"cit-discover-request\nVersion: 1\n", false},  // case sensitive
      // Any white space, or none, after "Version:".
      {"CIT-DISCOVER-REQUEST\nVersion:1\n", true, false, false},
      {"CIT-DISCOVER-REQUEST\nVersion:\t1\n", true, false, false},
      {"CIT-DISCOVER-REQUEST\nVersion: \t 1\r\n", true, false, false},
      {"CIT-DISCOVER-REQUEST\nVersion: 1 \n", false},
      {"CIT-DISCOVER-REQUEST\nVersion:\n", false},
      {"CIT-DISCOVER-REQUEST\nVersion: 11\n", false},
      {"CIT-DISCOVER-REQUEST\nVersion: 2\n", false},
      {"CIT-DISCOVER-REQUEST\n", false},
      {"Version: 1\nCIT-DISCOVER-REQUEST\n", false},
      {"CIT-DISCOVER-RESPONSE\nVersion: 1\n", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    DiscoveryAsk ask;
    EXPECT_EQ(c.request, ParseDiscoveryRequest(c.datagram, &ask)) << c.datagram;
    // The flags are checked only for accepted datagrams, since nothing is expected of them when
    // parsing fails.
    if (!c.request) continue;
    EXPECT_EQ(c.to_sender_port, ask.to_sender_port) << c.datagram;
    EXPECT_EQ(c.to_sender_address, ask.to_sender_address) << c.datagram;
  }
}

TEST(DiscoveryTest, ResponsesAreReadSkippingUnknownNames) {
  // Written with DiscoveryResponse and read back, every field must come through unchanged.
  const TerminalInfo sent{"checker-sim", "1.0.0", "SIM0000007", "127.0.0.7",
                          "02:00:7F:00:00:07"};
  TerminalInfo read;
  ASSERT_TRUE(ParseDiscoveryResponse(DiscoveryResponse(sent), &read));
  EXPECT_EQ(sent.device_name, read.device_name);
  EXPECT_EQ(sent.version, read.version);
  EXPECT_EQ(sent.serial, read.serial);
  EXPECT_EQ(sent.ip, read.ip);
  EXPECT_EQ(sent.mac, read.mac);

  // A newer terminal: more names, LF only, a colon in a value.
  ASSERT_TRUE(ParseDiscoveryResponse(
      "CIT-DISCOVER-RESPONSE\nDevice name: Kasa: wej\x98"
      "cie\n"
      "Hardware version: 3\nApplication version: 1.2\n"
      "Serial number: EI0123456RW\nIP-Address: 192.168.1.226\n"
      "MAC-Address: 08:00:46:31:60:95\nFirmware version: 9\nno colon here\n",
      &read));
  // The name is split from its value at the first colon only, so the colon inside "Kasa: wej..."
  // stays in the value.
  EXPECT_EQ(
      "Kasa: wej\x98"
      "cie",
      read.device_name);
  // The version comes from "Application version"; "Hardware version" and "Firmware version" are
  // among the names skipped.
  EXPECT_EQ("1.2", read.version);
  EXPECT_EQ("EI0123456RW", read.serial);
  EXPECT_EQ("192.168.1.226", read.ip);
  EXPECT_EQ("08:00:46:31:60:95", read.mac);

  // A header line alone is a valid response, and serial ends empty although the previous parse
  // left "EI0123456RW" in it.
  EXPECT_TRUE(ParseDiscoveryResponse("CIT-DISCOVER-RESPONSE\r\n", &read));
  EXPECT_EQ("", read.serial);
  // A request, or a response body without its header line, is rejected.
  EXPECT_FALSE(ParseDiscoveryResponse(DiscoveryRequest(), &read));
  EXPECT_FALSE(ParseDiscoveryResponse("Serial number: 1\n", &read));
}

TEST(DiscoveryTest, PrintsATerminalAndTheIniLine) {
  // The columns are the given address, serial, device name and version, two spaces apart; the mac
  // is not printed.
  EXPECT_EQ("192.168.1.226  EI0123456RW  PC-1  1.2",
            TerminalLine("192.168.1.226",
                         {"PC-1", "1.2", "EI0123456RW", "192.168.1.226", ""}));
  // An empty TerminalInfo prints "-" for each of its three columns, while the address comes from
  // the first argument.
  EXPECT_EQ("10.0.0.5  -  -  -", TerminalLine("10.0.0.5", {}));
  // The addresses are joined with ", " after "terminals = ".
  EXPECT_EQ("terminals = 10.0.0.5, 10.0.0.6, 10.0.0.7",
            TerminalsIniLine({"10.0.0.5", "10.0.0.6", "10.0.0.7"}));
  EXPECT_EQ("terminals = 10.0.0.5", TerminalsIniLine({"10.0.0.5"}));
}

}  // namespace
}  // namespace spr_tools
