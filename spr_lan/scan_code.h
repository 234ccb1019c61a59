// The code the service looks up for a terminal's scan, by its symbology:
// - UPC-A (12 digits) is the EAN-13 with a leading 0;
// - UPC-E (8 digits: number system 0 or 1, six digits, check digit; or the
//   six digits alone, number system 0) is expanded to its UPC-A by the
//   standard rules, then looked up as a UPC-A;
// - GS1-128 (with the symbology identifier "]C1" or none) is looked up by
//   the GTIN of its application identifier 01, wherever among the others:
//   as the EAN-13 when the GTIN starts with 0, as the 14-digit GTIN
//   otherwise; a GS1-128 without 01 is not looked up;
// - any other code, and a UPC code not of its symbology's form, is looked
//   up as it was scanned.
// Pure logic.
#pragma once

#include <cstddef>
#include <string_view>

#include "spr_lan/terminal_message.h"

namespace spr_lan {

// The most bytes ConvertScan writes.
inline constexpr size_t kMaxConvertedBytes = 14;

enum class ScanCode {
  kAsScanned,  // look `code` up as it is
  kConverted,  // look up what was written to `out`
  kNoGtin,     // a GS1-128 without a GTIN: not looked up
};

// Converts `code` of `symbology`; with kConverted, *size bytes at `out`
// (room for kMaxConvertedBytes) are the code to look up.
ScanCode ConvertScan(Symbology symbology, std::string_view code, char* out,
                     size_t* size);

}  // namespace spr_lan
