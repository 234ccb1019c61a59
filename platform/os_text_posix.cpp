/*
 * On POSIX a path is bytes, so both conversions return their argument unchanged.
 */
#include "platform/os_text.h"

namespace spr {

std::string OsTextFromSingleByte(const std::string& text) { return text; }

std::string SingleByteFromOsText(const std::string& text) { return text; }

}  // namespace spr
