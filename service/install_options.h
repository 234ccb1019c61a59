// What INSTALL reads from the service's own settings files to fit its
// registration to them: a TillDir the service manager's sandbox would hide,
// whether the checker library listens on one named address, and on
// which ports (the firewall's rules on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/firewall.h"

namespace spr {

// The folder `till_dir` (pomo.ini's TillDir; relative to `service_dir`,
// the service's working folder) when the unit's private /tmp would hide
// it from the service, i.e. it lies in /tmp or /var/tmp: as an absolute,
// normalised path without a trailing "/". Empty for any other folder, and
// for "0" or empty (the service's own folder).
std::string TillDirHiddenByPrivateTmp(const std::string& till_dir,
                                      const std::string& service_dir);

// True when `ini_text`, spr_lan.ini's contents, sets `listen` to a host
// address (an address that may not be up yet at boot) rather than to every
// interface (0.0.0.0, [::]) or not at all. The library checks the value
// itself when it starts; this only looks for the host part.
bool ListenNamesAddress(const std::string& ini_text);

// The checker library's port when spr_lan.ini sets none.
inline constexpr uint16_t kCheckerPort = 9101;

// What `ini_text`, spr_lan.ini's contents, has the checker library listen
// on, for the firewall: TCP on `listen`'s port (9101 without one), UDP on
// `udp_listen`'s and TCP on `http_listen`'s when set. A port of 0 (any free one) or a value the
// library would refuse opens nothing; the library says why at its start.
std::vector<InboundPort> InboundPorts(const std::string& ini_text);

}  // namespace spr
