// The web checkers' answer page and JSON for any code and any answer text
// the service could give: always UTF-8, and nothing from either ever
// becomes markup.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "spr_lan/http_pages.h"

namespace {

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    if ((c & 0xE0) == 0xC0)
      more = 1;
    else if ((c & 0xF0) == 0xE0)
      more = 2;
    else if ((c & 0xF8) == 0xF0)
      more = 3;
    else if (c >= 0x80)
      return false;
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    }
    i += more + 1;
  }
  return true;
}

size_t Count(std::string_view text, char c) {
  size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t code_size = std::min<size_t>(data[0], size - 1);
  const std::string code(reinterpret_cast<const char*>(data) + 1, code_size);
  const std::string answer(reinterpret_cast<const char*>(data) + 1 + code_size,
                           size - 1 - code_size);
  const std::string page = spr_lan::AnswerPage(code, answer, 5);
  const std::string json = spr_lan::AnswerJson(code, answer);
  if (!IsUtf8(page) || !IsUtf8(json)) abort();
  // A page with a price has one span more than one without; the inputs add
  // no tag of their own.
  const std::string plain = spr_lan::AnswerPage("1", "", 5);
  const size_t extra = Count(page, '<') - Count(plain, '<');
  if (extra != 0 && extra != 2) abort();
  if (Count(json, '<') != 0 || Count(json, '\n') != 1) abort();
  return 0;
}
