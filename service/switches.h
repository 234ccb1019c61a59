// The program's command-line switches: INSTALL, UNINSTALL and SILENT, in
// any letter case, with or without a leading "/" or "-" (or "--"), and
// USER=name for INSTALL (the name keeps its case); --help (also -h, /?) and
// --version.
#pragma once

#include <string>
#include <vector>

namespace spr {

struct Switches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool help = false;
  bool version = false;
  // USER=name (or USER:name): the account INSTALL has systemd run the
  // service as; empty: root.
  std::string user;
  std::string unknown;  // the first argument that is no switch
};

Switches ParseSwitches(const std::vector<std::string>& args);

}  // namespace spr
