// spr_lan's reading of a terminal's bytes and laying out of its answers:
// whatever the settings, the template and the bytes, only a code of 1 to
// kMaxCodeBytes printable bytes is looked up, and an answer never takes
// more room than the layout says, in any code page.
//
// Input: one byte of settings (protocol, prefixes, tag, code page), one
// byte N, N bytes of terminal_answer template, then the byte stream; each
// line is also laid out as if it were the service's answer text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checkerlib/checker_library.h"
#include "spr_lan/config.h"
#include "spr_lan/framing.h"

namespace {

class Lines : public spr_lan::LineSink {
 public:
  explicit Lines(const spr_lan::Framing& framing) : framing_(framing) {}
  void OnCode(const char* line, size_t size) override {
    if (line[size] != '\0') abort();
    const spr_lan::Decision decision = framing_.Decide(line, size);
    if (decision.kind != spr_lan::Decision::kLookUp) return;
    const size_t code_size = std::strlen(decision.code);
    if (code_size == 0 || code_size > static_cast<size_t>(kMaxCodeBytes))
      abort();
    for (size_t i = 0; i < code_size; ++i)
      if (decision.code[i] < 0x20 || decision.code[i] > 0x7E) abort();
    LayOut(decision.code, decision.code);
    LayOut(line, decision.code);
  }
  void OnDropped(spr_lan::DropReason, unsigned char) override {}

 private:
  // Lays `answer` out as if it were the answer text to `code`.
  void LayOut(const char* answer, const char* code) {
    char text[kMaxAnswerBytes] = {};
    std::strncpy(text, answer, sizeof text - 1);
    std::vector<char> out(framing_.max_answer_bytes() + 1, '\x5A');
    const size_t size = framing_.LayOut(text, code, out.data());
    if (size > framing_.max_answer_bytes() ||
        out[framing_.max_answer_bytes()] != '\x5A')
      abort();
  }

  const spr_lan::Framing& framing_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  spr_lan::Config config;
  config.protocol = (data[0] & 1) != 0 ? spr_lan::Protocol::kTerminal
                                       : spr_lan::Protocol::kLine;
  config.terminal_rules.prefixes = (data[0] & 2) != 0;
  config.terminal_rules.tag = (data[0] & 4) != 0;
  config.terminal_codepage = static_cast<spr_lan::CodePage>((data[0] >> 3) % 5);
  const size_t template_size = std::min<size_t>(data[1], size - 2);
  const std::string answer_template(reinterpret_cast<const char*>(data) + 2,
                                    template_size);
  std::string error;
  if (!config.answer_layout.Parse(answer_template, &error) && error.empty())
    abort();  // a refusal always says why
  if (config.answer_layout.MaxBytes(kMaxAnswerBytes, 1) >
      spr_lan::kMaxLaidOutBytes)
    abort();

  const spr_lan::Framing framing(config);
  Lines lines(framing);
  spr_lan::LineFramer framer(framing.line_rules());
  const size_t start = 2 + template_size;
  framer.Feed(reinterpret_cast<const char*>(data) + start, size - start,
              &lines);
  framer.Feed("\n", 1, &lines);
  return 0;
}
