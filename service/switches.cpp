/*
 * Turns the program's arguments into a Switches record. Each argument loses up to two leading "/"
 * or "-", is upper-cased and is compared with the switch words. An argument that matches nothing,
 * a refused USER= included, becomes unknown, but only the first such argument is kept.
 */
#include "service/switches.h"

#include <cctype>

namespace spr {
namespace {

// A name useradd accepts: a lower-case letter or "_" first, then letters,
// digits, "_" or "-", at most 32 characters. Nothing else reaches the unit.
bool IsUserName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Digits and "-" pass only after the first character, so "1a" and "-a" are refused.
    const bool ok = (c >= 'a' && c <= 'z') || c == '_' ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Switches ParseSwitches(const std::vector<std::string>& args) {
  Switches s;
  for (const std::string& arg : args) {
    size_t start = 0;
    // Two at most: "///install" leaves "/INSTALL", which matches nothing.
    while (start < arg.size() && start < 2 &&
           (arg[start] == '/' || arg[start] == '-'))
      ++start;
    std::string word;
    for (size_t i = start; i < arg.size(); ++i)
      word +=
          static_cast<char>(std::toupper(static_cast<unsigned char>(arg[i])));
    if (word == "INSTALL") {
      s.install = true;
    } else if (word == "UNINSTALL") {
      s.uninstall = true;
    } else if (word == "SILENT") {
      s.silent = true;
    } else if (start > 0 && (word == "HELP" || word == "H" || word == "?")) {
      s.help = true;
    } else if (start > 0 && word == "VERSION") {
      s.version = true;
    } else if ((word.rfind("USER=", 0) == 0 || word.rfind("USER:", 0) == 0) &&
               IsUserName(arg.substr(start + 5))) {
      s.user = arg.substr(start + 5);
    } else if (s.unknown.empty()) {
      s.unknown = arg;
    }
  }
  return s;
}

}  // namespace spr
