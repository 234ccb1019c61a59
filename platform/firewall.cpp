#include "platform/firewall.h"

namespace spr {
namespace {

// netsh takes a value with blanks in double quotes; a Windows path or our
// names hold no double quote, which is dropped all the same so that no
// value can end the quotes early.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value)
    if (c != '"') out += c;
  return out + "\"";
}

}  // namespace

std::string FirewallAddRuleArguments(const std::string& name,
                                     const std::string& description,
                                     const std::string& program,
                                     const InboundPort& port) {
  return "advfirewall firewall add rule name=" + Quoted(name) +
         " dir=in action=allow protocol=" + port.protocol +
         " localport=" + std::to_string(port.port) +
         " program=" + Quoted(program) + " profile=any enable=yes" +
         " description=" + Quoted(description);
}

std::string FirewallDeleteRulesArguments(const std::string& name) {
  return "advfirewall firewall delete rule name=" + Quoted(name);
}

}  // namespace spr
