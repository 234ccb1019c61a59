// checker-sim: a price checker for a terminal. Sends scanned codes to the
// service over the checker protocol (one code per line, CR LF) and prints
// each answer as the checker's display shows it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/tcp_client.h"
#include "tools/cp852.h"
#include "tools/sim_options.h"

namespace {

using spr_tools::SimOptions;

void Fail(const std::string& message) {
  std::cerr << "checker-sim: " << message << std::endl;
}

std::string Target(const SimOptions& options) {
  const bool v6 = options.host.find(':') != std::string::npos;
  return (v6 ? "[" + options.host + "]" : options.host) + ":" +
         std::to_string(options.port);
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
  std::cout << (options.raw ? answer + "\n" : spr_tools::DisplayLines(answer))
            << std::flush;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  SimOptions options;
  std::string error;
  if (!spr_tools::ParseSimOptions(args, std::getenv("SPR_LAN_LISTEN"), &options,
                                  &error)) {
    Fail(error);
    std::cerr << spr_tools::UsageText();
    return 2;
  }
  if (options.help) {
    std::cout << spr_tools::UsageText();
    return 0;
  }
  std::unique_ptr<spr::TcpClient> client =
      spr::TcpClient::Connect(options.host, options.port, &error);
  if (!client) {
    Fail("cannot connect to " + error);  // error names host and port
    return 1;
  }
  const bool from_stdin = options.codes.empty();
  bool all_sent = true;
  std::string line;
  for (size_t next = 0;;) {
    std::string code;
    if (!from_stdin) {
      if (next == options.codes.size()) break;
      code = options.codes[next++];
    } else {
      if (!std::getline(std::cin, line)) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;  // a checker sends no empty lines either
      code = line;
    }
    const std::string problem = spr_tools::CodeProblem(code);
    if (!problem.empty()) {
      // The service would drop it without an answer.
      Fail("'" + code + "' not sent: " + problem);
      all_sent = false;
      continue;
    }
    if (!Scan(options, client.get(), code)) return 1;
  }
  return all_sent ? 0 : 1;
}
