/*
 * Builds and reads the text datagrams of terminal discovery. A request and a response are each
 * lines of text under a fixed first line. Lines splits a datagram, and both parsers check that
 * first line before scanning every line, the request parser for flags and a version line, the
 * response parser for "name: value" fields. DiscoveryRequest always asks the terminal to answer to
 * the sender's port and address. TerminalLine and TerminalsIniLine only format terminals that were
 * already found, for printing.
 */
#include "tools/discovery.h"

namespace spr_tools {
namespace {

constexpr char kRequest[] = "CIT-DISCOVER-REQUEST";
constexpr char kResponse[] = "CIT-DISCOVER-RESPONSE";
constexpr char kToSenderPort[] = "RESPONSE-TO-SENDER-PORT";
constexpr char kToSenderAddress[] = "RESPONSE-TO-SENDER-ADDRESS";

// The datagram's lines, without their LF or CR LF.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "Version:", any white space (none, spaces, tabs), "1".
bool IsVersion1(std::string_view line) {
  static constexpr std::string_view kVersion = "Version:";
  if (!line.starts_with(kVersion)) return false;
  line.remove_prefix(kVersion.size());
  const size_t value = line.find_first_not_of(" \t");
  return value != std::string_view::npos && line.substr(value) == "1";
}

}  // namespace

std::string DiscoveryRequest() {
  return std::string(kRequest) + "\r\nVersion: 1\r\n" + kToSenderPort + "\r\n" +
         kToSenderAddress + "\r\n";
}

bool ParseDiscoveryRequest(std::string_view datagram, DiscoveryAsk* out) {
  const std::vector<std::string_view> lines = Lines(datagram);
  // The first line must match exactly, with no leading or trailing spaces, because the comparison
  // is case sensitive and whole.
  if (lines.empty() || lines[0] != kRequest) return false;
  DiscoveryAsk ask;
  bool version_1 = false;
  // Every line is scanned, the first one too, so the order of the later lines does not matter.
  // Each flag is ORed in, so a repeated line changes nothing.
  for (const std::string_view line : lines) {
    version_1 = version_1 || IsVersion1(line);
    ask.to_sender_port = ask.to_sender_port || line == kToSenderPort;
    ask.to_sender_address = ask.to_sender_address || line == kToSenderAddress;
  }
  // *out is left untouched whenever false is returned.
  if (!version_1) return false;
  *out = ask;
  return true;
}

std::string DiscoveryResponse(const TerminalInfo& info) {
  return std::string(kResponse) + "\r\nDevice name: " + info.device_name +
         "\r\nApplication version: " + info.version +
         "\r\nSerial number: " + info.serial + "\r\nIP-Address: " + info.ip +
         "\r\nMAC-Address: " + info.mac + "\r\n";
}

bool ParseDiscoveryResponse(std::string_view datagram, TerminalInfo* out) {
  const std::vector<std::string_view> lines = Lines(datagram);
  if (lines.empty() || lines[0] != kResponse) return false;
  // Member pointers map each field name to its field in TerminalInfo, so the one loop below fills
  // all five fields.
  const struct {
    std::string_view name;
    std::string TerminalInfo::*field;
  } kFields[] = {
      {"Device name", &TerminalInfo::device_name},
      {"Application version", &TerminalInfo::version},
      {"Serial number", &TerminalInfo::serial},
      {"IP-Address", &TerminalInfo::ip},
      {"MAC-Address", &TerminalInfo::mac},
  };
  TerminalInfo info;
  for (const std::string_view line : lines) {
    const size_t colon = line.find(':');
    // Lines without a colon are skipped, the first line among them.
    if (colon == std::string_view::npos) continue;
    // The split is at the first colon, so "MAC-Address: 02:00:7F:00:00:01" still keeps every colon
    // of its value. Only spaces are stripped after the colon, not tabs.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    for (const auto& field : kFields)
      if (line.substr(0, colon) == field.name)
        info.*field.field = std::string(value);
  }
  *out = std::move(info);
  // Once the first line matches this is always true; fields the terminal did not send stay empty.
  return true;
}

std::string TerminalLine(const std::string& address, const TerminalInfo& info) {
  const auto or_dash = [](const std::string& text) {
    return text.empty() ? std::string("-") : text;
  };
  return address + "  " + or_dash(info.serial) + "  " +
         or_dash(info.device_name) + "  " + or_dash(info.version);
}

std::string TerminalsIniLine(const std::vector<std::string>& addresses) {
  std::string line = "terminals =";
  // For example, {"a", "b"} gives "terminals = a, b", and an empty list gives just "terminals =".
  for (size_t i = 0; i < addresses.size(); ++i)
    line += (i == 0 ? " " : ", ") + addresses[i];
  return line;
}

}  // namespace spr_tools
