/*
 * Makes the per-protocol choices for every transport. line_rules picks the framer's rules. Decide
 * turns one framed line into a lookup, a non-scan message or a drop. In the line protocol the line
 * goes straight to CodeRule. In the terminal protocol the line is parsed first, and only scans
 * pass through ScanRule: symbology conversion, then CodeRule. LayOut writes either the text with
 * CR LF or the terminal layout. max_answer_bytes_ is fixed at construction as the bound on its
 * output.
 */
#include "spr_lan/framing.h"

#include <cstring>

#include "checkerlib/checker_library.h"
#include "spr_lan/scan_code.h"

namespace spr_lan {
namespace {

// byte matters only for kBadByte; the other reasons leave it 0.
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
  // Length is checked before the bytes, so an overlong code is reported as kTooLong even if it
  // also holds a bad byte.
  if (code.size() > static_cast<size_t>(kMaxCodeBytes))
    return Dropped(DropReason::kTooLong);
  for (char ch : code) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The first byte outside the printable range 0x20..0x7E is reported, for example 0x01 in
    // "F59\x01".
    if (c < 0x20 || c > 0x7E) return Dropped(DropReason::kBadByte, c);
  }
  Decision decision;
  decision.kind = Decision::kLookUp;
  // code is zero-filled and the copy is at most kMaxCodeBytes, so the NUL terminator stays in
  // place.
  std::memcpy(decision.code, code.data(), code.size());
  return decision;
}

// A scan's code converted by its symbology, then held to the code rule.
Decision ScanRule(const TerminalMessage& message) {
  char converted[kMaxConvertedBytes];
  size_t size = 0;
  switch (ConvertScan(message.symbology, message.code, converted, &size)) {
    case ScanCode::kAsScanned:
      return CodeRule(message.code);
    case ScanCode::kConverted:
      return CodeRule({converted, size});
    case ScanCode::kNoGtin:
      break;
  }
  return Dropped(DropReason::kNoGtin);
}

}  // namespace

Framing::Framing(const Config& config)
    : protocol_(config.protocol),
      rules_(config.terminal_rules),
      layout_(config.answer_layout),
      terminal_text_(config.terminal_codepage),
      max_answer_bytes_(
          protocol_ == Protocol::kLine
              ? kMaxAnswerBytes + 2
              : layout_.MaxBytes(kMaxAnswerBytes,
                                 terminal_text_.max_bytes_per_byte())) {}

LineRules Framing::line_rules() const {
  if (protocol_ == Protocol::kLine) return kCodeLines;
  // Configs with prefixes use the prefixed message rules; the others use plain terminal messages.
  return rules_.prefixes ? kTerminalPrefixedMessages : kTerminalMessages;
}

Decision Framing::Decide(const char* line, size_t size) const {
  // The framer held a line of our own protocol to the code rule already.
  if (protocol_ == Protocol::kLine) return CodeRule({line, size});
  const TerminalMessage message =
      ReadTerminalMessage(std::string_view(line, size), rules_);
  if (message.kind != MessageKind::kScan) {
    Decision decision;
    decision.kind = Decision::kNotScan;
    decision.message = message.kind;
    return decision;
  }
  return ScanRule(message);
}

size_t Framing::LayOut(const char* text, const char* code, char* out) const {
  // strnlen stops at kMaxAnswerBytes, so text with no NUL still ends there.
  const size_t size = strnlen(text, kMaxAnswerBytes);
  if (protocol_ == Protocol::kTerminal)
    return layout_.Render({text, size}, code, terminal_text_, out);
  // out must hold max_answer_bytes(): size plus the two line-end bytes.
  std::memcpy(out, text, size);
  out[size] = '\r';
  out[size + 1] = '\n';
  return size + 2;
}

}  // namespace spr_lan
