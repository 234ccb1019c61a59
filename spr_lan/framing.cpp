#include "spr_lan/framing.h"

#include <cstring>

#include "checkerlib/checker_library.h"

namespace spr_lan {
namespace {

Decision Dropped(DropReason reason, unsigned char byte = 0) {
  Decision decision;
  decision.kind = Decision::kDropped;
  decision.reason = reason;
  decision.byte = byte;
  return decision;
}

// A code as the service takes it: 1..kMaxCodeBytes printable bytes.
Decision CodeRule(std::string_view code) {
  if (code.empty()) return Dropped(DropReason::kNoCode);
  if (code.size() > static_cast<size_t>(kMaxCodeBytes))
    return Dropped(DropReason::kTooLong);
  for (char ch : code) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return Dropped(DropReason::kBadByte, c);
  }
  Decision decision;
  decision.kind = Decision::kLookUp;
  decision.code = code.data();
  return decision;
}

}  // namespace

Framing::Framing(const Config& config)
    : protocol_(config.protocol),
      rules_(config.terminal_rules),
      layout_(config.answer_layout),
      max_answer_bytes_(protocol_ == Protocol::kLine
                            ? kMaxAnswerBytes + 2
                            : layout_.MaxBytes(kMaxAnswerBytes)) {}

LineRules Framing::line_rules() const {
  return protocol_ == Protocol::kLine ? kCodeLines : kTerminalMessages;
}

Decision Framing::Decide(const char* line, size_t size) const {
  if (protocol_ == Protocol::kLine) {
    Decision decision;
    decision.kind = Decision::kLookUp;
    decision.code = line;
    return decision;
  }
  const TerminalMessage message =
      ReadTerminalMessage(std::string_view(line, size), rules_);
  if (message.kind != MessageKind::kScan) {
    Decision decision;
    decision.kind = Decision::kNotScan;
    decision.message = message.kind;
    return decision;
  }
  // The code is the end of the line, so its NUL is the line's.
  return CodeRule(message.code);
}

size_t Framing::LayOut(const char* text, char* out) const {
  const size_t size = strnlen(text, kMaxAnswerBytes);
  if (protocol_ == Protocol::kTerminal) return layout_.Render(text, size, out);
  std::memcpy(out, text, size);
  out[size] = '\r';
  out[size + 1] = '\n';
  return size + 2;
}

}  // namespace spr_lan
