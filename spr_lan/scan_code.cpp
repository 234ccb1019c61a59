#include "spr_lan/scan_code.h"

#include <algorithm>
#include <cstring>

namespace spr_lan {
namespace {

constexpr char kGroupSeparator = '\x1D';  // FNC1 between GS1 elements
constexpr std::string_view kGs1_128Identifier = "]C1";
constexpr std::string_view kGtinAi = "01";
constexpr size_t kGtinDigits = 14;
constexpr size_t kUpcADigits = 12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsDigit);
}

// The check digit of the first 11 digits of a UPC-A.
char UpcCheckDigit(const char* digits) {
  int sum = 0;
  for (int i = 0; i < 11; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// "0" and the 12 digits of a UPC-A.
size_t WriteEan13(std::string_view upc_a, char* out) {
  out[0] = '0';
  std::memcpy(out + 1, upc_a.data(), kUpcADigits);
  return kUpcADigits + 1;
}

// UPC-E to UPC-A: the six digits d1..d6 become the manufacturer and
// product digits by the last one. False when `code` is no UPC-E.
bool ExpandUpcE(std::string_view code, char* upc_a) {
  if (!AllDigits(code)) return false;
  char system = '0';
  char check = 0;
  if (code.size() == 8) {
    system = code[0];
    check = code[7];
    code = code.substr(1, 6);
    if (system != '0' && system != '1') return false;
  } else if (code.size() != 6) {
    return false;
  }
  // Manufacturer and product digits: d1..d6 and zeros, placed by d6.
  const std::string_view d = code;
  const char d6 = d[5];
  char* next = upc_a + 1;
  const auto put = [&](std::string_view digits) {
    std::memcpy(next, digits.data(), digits.size());
    next += digits.size();
  };
  if (d6 <= '2') {
    put(d.substr(0, 2));
    put(d.substr(5, 1));
    put("0000");
    put(d.substr(2, 3));
  } else if (d6 == '3') {
    put(d.substr(0, 3));
    put("00000");
    put(d.substr(3, 2));
  } else if (d6 == '4') {
    put(d.substr(0, 4));
    put("00000");
    put(d.substr(4, 1));
  } else {
    put(d.substr(0, 5));
    put("0000");
    put(d.substr(5, 1));
  }
  upc_a[0] = system;
  upc_a[11] = check != 0 ? check : UpcCheckDigit(upc_a);
  return true;
}

// The length of a GS1 element (its identifier and data) whose identifier
// starts with `ai`, when it is of a predefined length; 0 when its data
// ends at the next FNC1 or the end.
size_t PredefinedLength(std::string_view ai) {
  static constexpr struct {
    std::string_view first, last;
    size_t length;
  } kFixed[] = {{"00", "00", 20}, {"01", "03", 16}, {"04", "04", 18},
                {"11", "19", 8},  {"20", "20", 4},  {"31", "36", 10},
                {"41", "41", 16}};
  for (const auto& fixed : kFixed)
    if (ai >= fixed.first && ai <= fixed.last) return fixed.length;
  return 0;
}

// The GTIN of the element 01 of a GS1-128's data; empty when it has none.
std::string_view FindGtin(std::string_view data) {
  if (data.starts_with(kGs1_128Identifier))
    data.remove_prefix(kGs1_128Identifier.size());
  else if (data.starts_with("]"))
    return {};  // another symbology's identifier
  size_t at = 0;
  while (at < data.size()) {
    if (data[at] == kGroupSeparator) {
      ++at;
      continue;
    }
    const std::string_view ai = data.substr(at, 2);
    if (ai.size() < 2 || !AllDigits(ai)) return {};
    if (ai == kGtinAi) {
      const std::string_view gtin = data.substr(at + 2, kGtinDigits);
      return gtin.size() == kGtinDigits && AllDigits(gtin) ? gtin
                                                           : std::string_view();
    }
    const size_t fixed = PredefinedLength(ai);
    if (fixed != 0) {
      at += fixed;
    } else {
      const size_t end = data.find(kGroupSeparator, at);
      if (end == std::string_view::npos) return {};
      at = end + 1;
    }
  }
  return {};
}

}  // namespace

ScanCode ConvertScan(Symbology symbology, std::string_view code, char* out,
                     size_t* size) {
  switch (symbology) {
    case Symbology::kUpcA:
      if (code.size() != kUpcADigits || !AllDigits(code))
        return ScanCode::kAsScanned;
      *size = WriteEan13(code, out);
      return ScanCode::kConverted;
    case Symbology::kUpcE: {
      char upc_a[kUpcADigits];
      if (!ExpandUpcE(code, upc_a)) return ScanCode::kAsScanned;
      *size = WriteEan13({upc_a, kUpcADigits}, out);
      return ScanCode::kConverted;
    }
    case Symbology::kGs1_128: {
      std::string_view gtin = FindGtin(code);
      if (gtin.empty()) return ScanCode::kNoGtin;
      if (gtin.front() == '0') gtin.remove_prefix(1);
      std::memcpy(out, gtin.data(), gtin.size());
      *size = gtin.size();
      return ScanCode::kConverted;
    }
    case Symbology::kOther:
      break;
  }
  return ScanCode::kAsScanned;
}

}  // namespace spr_lan
