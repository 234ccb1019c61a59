// How the protocol spoken (Config::protocol) reads a complete line or
// datagram and lays out an answer, whatever carries them:
// - line: every line is a code (the framer already held it to the code
//   rule); the answer text goes back with CR LF;
// - terminal: a line is a terminal's message; only a scan is looked up,
//   its code after tag and prefix converted by its symbology (scan_code.h)
//   and held to the code rule (1..kMaxCodeBytes printable bytes); the
//   answer is laid out in escape commands, its text in the terminal's code
//   page.
// Pure logic; shared by every connection, read-only after construction.
#pragma once

#include <cstddef>

#include "spr_lan/answer_layout.h"
#include "spr_lan/code_page.h"
#include "spr_lan/config.h"
#include "spr_lan/line_framer.h"
#include "spr_lan/terminal_message.h"

namespace spr_lan {

struct Decision {
  enum Kind { kLookUp, kNotScan, kDropped } kind = kDropped;
  char code[kMaxCodeBytes + 1] = {};         // kLookUp: NUL-terminated
  MessageKind message = MessageKind::kScan;  // kNotScan
  DropReason reason = DropReason::kNoCode;   // kDropped
  unsigned char byte = 0;                    // kDropped for kBadByte
};

class Framing {
 public:
  explicit Framing(const Config& config);

  LineRules line_rules() const;
  // Decides about one line: `size` bytes at `line`, NUL-terminated, as the
  // framer gives it.
  Decision Decide(const char* line, size_t size) const;

  // The most bytes LayOut writes.
  size_t max_answer_bytes() const { return max_answer_bytes_; }
  // Lays out the service's answer text (up to its first NUL, at most
  // kMaxAnswerBytes), its answer to `code` (as Decide gave it), in `out`;
  // returns how many bytes.
  size_t LayOut(const char* text, const char* code, char* out) const;

 private:
  const Protocol protocol_;
  const TerminalRules rules_;
  const AnswerLayout layout_;
  const TerminalText terminal_text_;
  const size_t max_answer_bytes_;
};

}  // namespace spr_lan
