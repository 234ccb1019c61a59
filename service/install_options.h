// What INSTALL reads from the service's own settings files to fit its
// registration to them: a TillDir the service manager's sandbox would hide,
// and whether the checker library listens on one named address.
#pragma once

#include <string>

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

}  // namespace spr
