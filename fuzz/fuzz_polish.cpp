// ConvertPolish on any text between any two code-page letters, valid or not.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/polish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto from = static_cast<spr::CodePage>(data[0]);
  const auto to = static_cast<spr::CodePage>(data[1]);
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string converted = spr::ConvertPolish(text, from, to);
  if (converted.size() != text.size()) abort();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // ASCII, NUL included, is never touched.
    if (c < 0x80 && converted[i] != text[i]) abort();
  }
  // The C-string form converts up to the first NUL, the same way.
  std::string c_text = text;
  c_text.push_back('\0');
  spr::ConvertPolish(c_text.data(), from, to);
  const size_t len = std::strlen(text.c_str());
  if (c_text.compare(0, len, converted, 0, len) != 0) abort();
  if (c_text.compare(len, std::string::npos, text + '\0', len) != 0) abort();
  return 0;
}
