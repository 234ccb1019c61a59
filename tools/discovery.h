// Finding terminals on the network: the text of the discovery request a
// server sends to UDP port 19200 and of the response each terminal sends
// back, both sides of it (checker-sim --discover asks, an emulated terminal
// answers). Only this text form is spoken; the older binary discovery can
// change a terminal's settings and is never sent.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spr_tools {

inline constexpr char kDiscoveryGroup[] = "239.255.255.250";
inline constexpr int kDiscoveryPort = 19200;

// The request. It asks every terminal to answer to the port and the address
// it came from, so the answers need no multicast group joined.
std::string DiscoveryRequest();

// Where a terminal answers a request.
struct DiscoveryAsk {
  bool to_sender_port = false;     // else to the discovery port
  bool to_sender_address = false;  // else to the multicast group
};

// Reads a datagram as a terminal does: false when it is no request of
// version 1. Lines end with LF or CR LF; the text is case sensitive; any
// white space (or none) may follow "Version:".
bool ParseDiscoveryRequest(std::string_view datagram, DiscoveryAsk* out);

// What a terminal tells about itself.
struct TerminalInfo {
  std::string device_name;
  std::string version;  // the application's
  std::string serial;
  std::string ip;
  std::string mac;
};

std::string DiscoveryResponse(const TerminalInfo& info);

// Reads a terminal's answer; names it does not know are skipped. False
// when the datagram is no discovery response.
bool ParseDiscoveryResponse(std::string_view datagram, TerminalInfo* out);

// One line for a terminal that answered from `address`: its address,
// serial number, device name and version ("-" for what it did not say).
std::string TerminalLine(const std::string& address, const TerminalInfo& info);

// The spr_lan.ini line that connects to these terminals.
std::string TerminalsIniLine(const std::vector<std::string>& addresses);

}  // namespace spr_tools
