// Records of the till's price file (till.ok) as the till writes them, for
// the tests that hand the service or the import one.
#pragma once

#include <string>

namespace spr {

// One record without its line end: the type, the code padded to 13
// characters and the name to 20 (both cut if longer), then `price` as it is.
std::string TillRecord(const std::string& type, std::string code,
                       std::string name, const std::string& price);
// A price in grosze as the till writes it: eight digits, "00000499".
std::string TillPrice(int grosze);
// One whole record ending in CR LF, as the till ends its lines.
std::string TillLine(const std::string& type, const std::string& code,
                     const std::string& name, int grosze);

}  // namespace spr
