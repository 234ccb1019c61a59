/*
 * Builds the line an emulated terminal sends for a scanned code: an optional tag, then a prefix
 * that is either given or implied by the code's digit count, then the code and LF.
 */
#include "tools/scan_message.h"

#include <algorithm>

namespace spr_tools {

std::string ImpliedPrefix(std::string_view code) {
  // True for an empty code as well, which then matches no length and gets "#".
  const bool digits = std::all_of(code.begin(), code.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (digits && code.size() == 13) return "F";
  if (digits && code.size() == 8) return "FF";
  if (digits && code.size() == 12) return "A";
  return "#";
}

std::string ScanMessage(const ScanForm& form, std::string_view code) {
  std::string message = form.tag;
  if (form.with_prefix)
    message += form.prefix.empty() ? ImpliedPrefix(code) : form.prefix;
  message += code;
  message += '\n';
  return message;
}

}  // namespace spr_tools
