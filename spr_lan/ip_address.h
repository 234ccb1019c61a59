// Numeric IPv4 and IPv6 addresses as the checker network library handles
// them: listen addresses, client networks and checkers' addresses. They are
// the socket layer's.
#pragma once

#include "platform/ip_address.h"

namespace spr_lan {

using spr::Endpoint;
using spr::FormatEndpoint;
using spr::FormatIpAddress;
using spr::IpAddress;
using spr::ParseIpAddress;
using spr::Unmapped;

}  // namespace spr_lan
