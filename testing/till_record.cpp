/*
 * Builds till price-file records from fixed-width fields.
 */
#include "testing/till_record.h"

#include <cstdio>

namespace spr {

std::string TillRecord(const std::string& type, std::string code,
                       std::string name, const std::string& price) {
  // resize pads with spaces or cuts off, so the fields always have widths 13 and 20.
  code.resize(13, ' ');
  name.resize(20, ' ');
  return type + code + name + price;
}

std::string TillPrice(int grosze) {
  char digits[16];
  // Zero-padded to eight digits: 499 gives "00000499".
  std::snprintf(digits, sizeof digits, "%08d", grosze);
  return digits;
}

std::string TillLine(const std::string& type, const std::string& code,
                     const std::string& name, int grosze) {
  return TillRecord(type, code, name, TillPrice(grosze)) + "\r\n";
}

}  // namespace spr
