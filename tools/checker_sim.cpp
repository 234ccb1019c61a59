// checker-sim: a price checker for a terminal. Sends scanned codes to the
// service as a checker does and prints each answer as the checker's display
// shows it: over the checker protocol (one code per line, CR LF), or as a
// terminal of the escape-code protocol (--terminal). Also finds terminals
// on the network (--discover).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/tcp_client.h"
#include "tools/cp852.h"
#include "tools/discovery_sockets.h"
#include "tools/emulated_terminal.h"
#include "tools/sim_options.h"
#include "tools/terminal_links.h"

namespace {

using spr_tools::SimOptions;

// Texts in UTF-8 go out through the platform's console: on a Windows
// console as UTF-16, so that the Polish letters show whatever its code page
// (CP852, 65001); into a file or a pipe as UTF-8.
void Print(const std::string& text) {
  spr::ConsolePrint(spr::ConsoleStream::kOutput, text);
}

// --raw's bytes, CP852 as they came, go out unchanged.
void PrintBytes(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void Fail(const std::string& message) {
  spr::ConsolePrint(spr::ConsoleStream::kError,
                    "checker-sim: " + message + "\n");
}

std::string Target(const SimOptions& options) {
  const bool v6 = options.host.find(':') != std::string::npos;
  return (v6 ? "[" + options.host + "]" : options.host) + ":" +
         std::to_string(options.port);
}

// The next code to send, from the command line or else standard input;
// false when there is none left. Codes the service would drop are told
// about and skipped (*all_sent becomes false).
bool NextCode(const SimOptions& options, size_t* next, bool* all_sent,
              std::string* code) {
  for (;;) {
    if (!options.codes.empty()) {
      if (*next == options.codes.size()) return false;
      *code = options.codes[(*next)++];
    } else {
      if (!std::getline(std::cin, *code)) return false;
      if (!code->empty() && code->back() == '\r') code->pop_back();
      if (code->empty()) continue;  // a checker sends no empty lines either
    }
    const std::string problem = spr_tools::CodeProblem(*code);
    if (problem.empty()) return true;
    // The service would drop it without an answer.
    Fail("'" + *code + "' not sent: " + problem);
    *all_sent = false;
  }
}

// Sends one code and prints its answer. False when the connection is of no
// further use (the message is out already).
bool Scan(const SimOptions& options, spr::TcpClient* client,
          const std::string& code) {
  if (!client->Send(code + "\r\n")) {
    Fail("connection to " + Target(options) + " lost while sending '" + code +
         "'");
    return false;
  }
  std::string answer;
  if (!client->ReadLine(&answer, options.timeout_seconds * 1000LL)) {
    Fail("no answer to '" + code + "' from " + Target(options) +
         " (connection closed, or nothing within " +
         std::to_string(options.timeout_seconds) + " s)");
    return false;
  }
  if (options.raw)
    PrintBytes(answer + "\n");
  else
    Print(spr_tools::DisplayLines(answer));
  return true;
}

int RunLineChecker(const SimOptions& options) {
  std::string error;
  std::unique_ptr<spr::TcpClient> client =
      spr::TcpClient::Connect(options.host, options.port, &error);
  if (!client) {
    Fail("cannot connect to " + error);  // error names host and port
    return 1;
  }
  bool all_sent = true;
  size_t next = 0;
  for (std::string code; NextCode(options, &next, &all_sent, &code);)
    if (!Scan(options, client.get(), code)) return 1;
  return all_sent ? 0 : 1;
}

// Answers discovery on --discoverable, when given. False when it cannot.
bool StartResponder(const SimOptions& options,
                    std::unique_ptr<spr_tools::DiscoveryResponder>* out) {
  if (options.discoverable.empty()) return true;
  spr::IpAddress address;
  if (!spr::ParseIpAddress(options.discoverable, &address) || address.is_v6) {
    Fail("--discoverable must be a numeric IPv4 address, not '" +
         options.discoverable + "'");
    return false;
  }
  std::string note, error;
  *out = spr_tools::DiscoveryResponder::Start(
      {address, static_cast<uint16_t>(options.discovery_port)},
      spr_tools::EmulatedTerminalInfo(address, spr_tools::ProgramVersion()),
      &note, &error);
  if (!*out) {
    Fail("cannot answer discovery: " + error);
    return false;
  }
  if (!note.empty()) Fail(note);
  Fail("answering discovery requests on " + spr::FormatEndpoint((*out)->at()));
  return true;
}

int RunTerminal(const SimOptions& options) {
  std::unique_ptr<spr_tools::DiscoveryResponder> responder;
  if (!StartResponder(options, &responder)) return 1;
  // A terminal only to be found sends nothing.
  if (responder && options.codes.empty()) {
    responder->Wait();
    return 0;
  }
  std::string note, error;
  std::unique_ptr<spr_tools::TerminalLink> link =
      spr_tools::OpenTerminalLink(options, &note, &error);
  if (!link) {
    Fail(error);
    return 1;
  }
  if (!note.empty()) Fail(note);
  spr_tools::EmulatedTerminal terminal(
      link.get(), options.form, options.raw, options.timeout_seconds * 1000,
      spr_tools::ProgramVersion(), options.screen, options.code_page);
  bool all_answered = true;
  size_t next = 0;
  for (std::string code; NextCode(options, &next, &all_answered, &code);) {
    std::string printed;
    const spr_tools::ScanOutcome outcome = terminal.Scan(code, &printed);
    // A lost connection is made again for the next code.
    if (options.raw)
      PrintBytes(printed);
    else
      Print(printed);
    all_answered = all_answered && outcome == spr_tools::ScanOutcome::kAnswered;
  }
  if (responder) responder->Wait();
  return all_answered ? 0 : 1;
}

int RunDiscover(const SimOptions& options) {
  spr::Endpoint to{{}, static_cast<uint16_t>(options.discovery_port)};
  const std::string address = options.discover_address.empty()
                                  ? spr_tools::kDiscoveryGroup
                                  : options.discover_address;
  if (!spr::ParseIpAddress(address, &to.ip) || to.ip.is_v6) {
    Fail("--discover needs a numeric IPv4 address, not '" + address + "'");
    return 2;
  }
  std::vector<spr_tools::FoundTerminal> found;
  std::string error;
  if (!spr_tools::Discover(to, options.timeout_seconds * 1000, &found,
                           &error)) {
    Fail("cannot ask " + spr::FormatEndpoint(to) + ": " + error);
    return 1;
  }
  if (found.empty()) {
    Fail("no terminal answered from " + address + " within " +
         std::to_string(options.timeout_seconds) + " s");
    return 1;
  }
  std::vector<std::string> addresses;
  std::string lines;
  for (const spr_tools::FoundTerminal& terminal : found) {
    lines += spr_tools::TerminalLine(terminal.address, terminal.info) + "\n";
    addresses.push_back(terminal.address);
  }
  Print(lines + spr_tools::TerminalsIniLine(addresses) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  SimOptions options;
  std::string error;
  if (!spr_tools::ParseSimOptions(args, std::getenv("SPR_LAN_LISTEN"), &options,
                                  &error)) {
    Fail(error);
    spr::ConsolePrint(spr::ConsoleStream::kError, spr_tools::UsageText());
    return 2;
  }
  if (options.help) {
    Print(spr_tools::UsageText());
    return 0;
  }
  if (options.version) {
    Print(spr_tools::VersionText());
    return 0;
  }
  switch (options.mode) {
    case spr_tools::SimMode::kDiscover:
      return RunDiscover(options);
    case spr_tools::SimMode::kTerminal:
      return RunTerminal(options);
    case spr_tools::SimMode::kLine:
      break;
  }
  return RunLineChecker(options);
}
