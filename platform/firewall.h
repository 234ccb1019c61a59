// The Windows Firewall's inbound rules of the service: the ports the
// checker library listens on are opened for the service's program alone.
// The rules are made and removed with the firewall's own command-line
// tool (netsh advfirewall, Windows Vista and later); this header also
// builds the command lines, which the tests read on any platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spr {

// A port the service listens on.
struct InboundPort {
  std::string protocol;  // "TCP" or "UDP"
  uint16_t port = 0;
};

// netsh's arguments that add one allowing inbound rule named `name` for
// `port` and the program `program` (an absolute path, UTF-8), with
// `description`.
std::string FirewallAddRuleArguments(const std::string& name,
                                     const std::string& description,
                                     const std::string& program,
                                     const InboundPort& port);
// netsh's arguments that remove every rule named `name`.
std::string FirewallDeleteRulesArguments(const std::string& name);

// Windows: replaces the rules named `name` by one for each of `ports`.
// False, with *err (what netsh said), when a rule could not be made.
// Elsewhere the firewall is the administrator's: returns true at once.
bool OpenFirewall(const std::string& name, const std::string& description,
                  const std::string& program,
                  const std::vector<InboundPort>& ports, std::string* err);
// Windows: removes the rules named `name`; true also when there were none.
bool CloseFirewall(const std::string& name, std::string* err);

}  // namespace spr
