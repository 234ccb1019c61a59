// Discovery on the network: asking the terminals (checker-sim --discover)
// and answering as an emulated terminal (--discoverable). The texts are in
// tools/discovery.h.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "tools/discovery.h"

namespace spr_tools {

struct FoundTerminal {
  std::string address;  // where its answer came from
  TerminalInfo info;
};

// Sends the request to `to` (a terminal, a broadcast address or the group)
// and collects the answers that come within `wait_ms`, each terminal once,
// in the order they came: those sent back to it, and those sent to the
// multicast group at `to`'s port (terminals that answer there whatever
// they are asked), heard on the interface `group_interface` (any: the
// system's choice) when the system lets it join the group. False, with
// *error, when it could not ask.
bool Discover(const spr::Endpoint& to, int wait_ms,
              std::vector<FoundTerminal>* found, std::string* error,
              const spr::IpAddress& group_interface = spr::IpAddress::AnyV4());

// Answers discovery requests as the terminal `info`, in a thread of its
// own, until destroyed.
class DiscoveryResponder {
 public:
  // Answers requests sent to `at` (port 0: any free port), and those sent
  // to the multicast group where the system lets it join the group on
  // that address's interface (*note says so when it cannot). nullptr, with
  // *error, when it cannot listen at all.
  static std::unique_ptr<DiscoveryResponder> Start(const spr::Endpoint& at,
                                                   TerminalInfo info,
                                                   std::string* note,
                                                   std::string* error);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Where it listens, with the port it got.
  const spr::Endpoint& at() const { return at_; }
  // Blocks until the responder is stopped from another thread; it never is
  // in checker-sim, which answers until the process ends.
  void Wait();

 private:
  DiscoveryResponder(spr::Endpoint at, TerminalInfo info)
      : at_(at), info_(std::move(info)) {}
  // Joins the multicast group on at_'s interface.
  bool OpenGroupSocket(std::string* error);
  void Serve();
  void Answer(const std::string& request, const spr::Endpoint& from);

  // Constant after Start.
  const spr::Endpoint at_;
  const TerminalInfo info_;
  spr::Socket socket_;        // bound to at_; every answer goes from it
  spr::Socket group_socket_;  // the group's requests; may be invalid
  spr::Waker stop_;
  std::thread thread_;
};

// What an emulated terminal on `address` says about itself.
TerminalInfo EmulatedTerminalInfo(const spr::IpAddress& address,
                                  const std::string& version);

}  // namespace spr_tools
