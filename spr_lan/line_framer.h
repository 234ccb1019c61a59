// Cuts the byte stream of one checker connection into lines.
//
// A line ends with LF, CR or CR LF; empty lines are skipped. By default a
// line is a code: 1..kMaxCodeBytes printable bytes (0x20..0x7E). A
// terminal's messages may be longer and hold any byte but the line ends
// (kTerminalMessages), except in a card message: its 4 binary bytes after
// "MF" (at the line's start or after its first ':', the tag) are taken as
// they are, line ends among them (kTerminalPrefixedMessages). A line with a
// byte not allowed, or a longer one, is dropped: the framer reports it once and
// discards the rest of it up to its line end. Pure logic, no OS calls; one
// instance per connection, not thread-safe.
#pragma once

#include <cstddef>

#include "checkerlib/checker_library.h"

namespace spr_lan {

enum class DropReason {
  kTooLong,  // more bytes than a line may have before its end
  kBadByte,  // a byte outside 0x20..0x7E
  kNoCode,   // (a terminal's message) a prefix or tag and no code after it
  kNoGtin,   // (a terminal's message) a GS1-128 code without a GTIN
};

// The longest message a terminal may send: a tag, a prefix and a code.
inline constexpr size_t kMaxMessageBytes = 256;

struct LineRules {
  size_t max_bytes = kMaxCodeBytes;  // at most kMaxMessageBytes
  bool printable_only = true;
  bool card_bytes = false;  // a card message's 4 bytes end no line
};
inline constexpr LineRules kCodeLines{};
inline constexpr LineRules kTerminalMessages{kMaxMessageBytes, false};
inline constexpr LineRules kTerminalPrefixedMessages{kMaxMessageBytes, false,
                                                     true};

class LineSink {
 public:
  // A complete line: `size` bytes at `code`, NUL-terminated (a terminal's
  // message may hold NULs of its own); valid only during the call.
  virtual void OnCode(const char* code, size_t size) = 0;
  // A line is being dropped; `byte` is the offending byte for kBadByte.
  virtual void OnDropped(DropReason reason, unsigned char byte) = 0;

 protected:
  ~LineSink() = default;
};

class LineFramer {
 public:
  explicit LineFramer(LineRules rules = kCodeLines);

  // Feeds the next `size` bytes of the stream; calls `sink` for every code
  // completed and every line dropped, in stream order.
  void Feed(const char* data, size_t size, LineSink* sink);

  // Whether bytes of an unfinished code are waiting for their line end
  // (a line already being discarded does not count).
  bool HasPartialLine() const { return size_ > 0; }
  // Forgets the unfinished code; returns how many bytes it had.
  size_t DropPartialLine();

 private:
  void EndLine(LineSink* sink);
  void AddByte(unsigned char c, LineSink* sink);
  // Whether the line so far ends with a card message's prefix.
  bool AtCardBytes() const;

  const LineRules rules_;
  char line_[kMaxMessageBytes + 1] = {};  // the line so far, room for a NUL
  size_t size_ = 0;
  bool discarding_ = false;     // inside a dropped line, until its line end
  bool after_cr_ = false;       // the previous byte was CR: an LF is its pair
  bool in_card_ = false;        // the line is a card message
  size_t card_bytes_left_ = 0;  // of its bytes, taken as they are
};

}  // namespace spr_lan
