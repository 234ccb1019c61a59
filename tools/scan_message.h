// What an emulated terminal sends for a scanned code: its tag, the prefix
// naming the code's symbology, the code and the LF separator.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace spr_tools {

struct ScanForm {
  bool with_prefix = true;
  std::string prefix;  // empty: the one the code implies
  std::string tag;     // sent first when not empty, such as "EI0123456RW:"
};

// The prefix a scanner gives `code` by its form: 13 digits are EAN-13
// ("F"), 8 digits EAN-8 ("FF"), 12 digits UPC-A ("A"); anything else is
// taken for Code 128 ("#").
std::string ImpliedPrefix(std::string_view code);

std::string ScanMessage(const ScanForm& form, std::string_view code);

}  // namespace spr_tools
