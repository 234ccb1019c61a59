/*
 * Outside Windows the firewall is left alone: both calls succeed without doing anything.
 */
#include "platform/firewall.h"

namespace spr {

bool OpenFirewall(const std::string&, const std::string&, const std::string&,
                  const std::vector<InboundPort>&, std::string*) {
  return true;
}

bool CloseFirewall(const std::string&, std::string*) { return true; }

}  // namespace spr
