#include "spr_lan/scan_code.h"

#include <gtest/gtest.h>

#include <string>

#include "spr_lan/text.h"

namespace spr_lan {
namespace {

// What ConvertScan makes of a code: the code to look up, or "(no gtin)".
std::string Converted(Symbology symbology, const std::string& code) {
  char out[kMaxConvertedBytes];
  size_t size = 0;
  switch (ConvertScan(symbology, code, out, &size)) {
    case ScanCode::kAsScanned:
      return code;
    case ScanCode::kConverted:
      return std::string(out, size);
    case ScanCode::kNoGtin:
      break;
  }
  return "(no gtin)";
}

TEST(ScanCodeTest, UpcCodesAreLookedUpAsEan13) {
  const struct {
    Symbology symbology;
    std::string code;
    std::string looked_up;
  } kCases[] = {
      {Symbology::kUpcA, "012345678905", "0012345678905"},
      {Symbology::kUpcA, "01234567890", "01234567890"},      // 11 digits
      {Symbology::kUpcA, "0123456789050", "0123456789050"},  // 13 digits
      {Symbology::kUpcA, "01234567890X", "01234567890X"},
      // UPC-E by its last digit: 0..2, 3, 4 and 5..9.
      {Symbology::kUpcE, "04252614", "0042100005264"},
      {Symbology::kUpcE, "01234505", "0012000003455"},
      {Symbology::kUpcE, "01234531", "0012300000451"},
      {Symbology::kUpcE, "01234543", "0012340000053"},
      {Symbology::kUpcE, "01234558", "0012345000058"},
      {Symbology::kUpcE, "11234558", "0112345000058"},  // number system 1
      // Six digits: number system 0, the check digit computed.
      {Symbology::kUpcE, "425261", "0042100005264"},
      {Symbology::kUpcE, "123455", "0012345000058"},
      // Not UPC-E: as scanned.
      {Symbology::kUpcE, "24252614", "24252614"},  // number system 2
      {Symbology::kUpcE, "4252614", "4252614"},
      {Symbology::kUpcE, "5901234123457", "5901234123457"},
      {Symbology::kUpcE, "0425261X", "0425261X"},
      {Symbology::kOther, "012345678905", "012345678905"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.looked_up, Converted(c.symbology, c.code)) << c.code;
}

TEST(ScanCodeTest, Gs1_128IsLookedUpByItsGtin) {
  const struct {
    std::string code;
    std::string looked_up;
  } kCases[] = {
      {"0105901234123457", "5901234123457"},
      {"]C10105901234123457", "5901234123457"},
      {"0115901234123454", "15901234123454"},  // a pack: the whole GTIN
      {"0100012345678905", "0012345678905"},   // a UPC-A's GTIN
      {"01059012341234571726123110ABC", "5901234123457"},
      // After elements of predefined length, or ended by FNC1 (GS).
      {"17261231"
       "0105901234123457",
       "5901234123457"},
      {"00123456789012345678"
       "0105901234123457",
       "5901234123457"},
      {"3103000250"
       "0105901234123457",
       "5901234123457"},
      {"10LOT42\x1D"
       "0105901234123457",
       "5901234123457"},
      {"\x1D"
       "0105901234123457",
       "5901234123457"},
      // No GTIN: not looked up.
      {"10LOT420105901234123457", "(no gtin)"},  // the lot runs to the end
      {"17261231", "(no gtin)"},
      {"010590123412345", "(no gtin)"},  // 13 digits
      {"01059012341234X7", "(no gtin)"},
      {"]C00105901234123457", "(no gtin)"},  // not GS1-128
      {"]", "(no gtin)"},
      {"", "(no gtin)"},
      {"5901234123457", "(no gtin)"},  // an EAN-13's digits
      {"X1", "(no gtin)"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.looked_up, Converted(Symbology::kGs1_128, c.code))
        << EscapedAscii(c.code);
}

}  // namespace
}  // namespace spr_lan
