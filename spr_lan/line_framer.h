// Cuts the byte stream of one checker connection into scanned codes.
//
// A line ends with LF, CR or CR LF. A code is 1..kMaxCodeBytes printable
// bytes (0x20..0x7E); empty lines are skipped. A line with any other byte,
// or a longer one, is dropped: the framer reports it once and discards the
// rest of it up to its line end. Pure logic, no OS calls; one instance per
// connection, not thread-safe.
#pragma once

#include <cstddef>

#include "checkerlib/checker_library.h"

namespace spr_lan {

enum class DropReason {
  kTooLong,  // more than kMaxCodeBytes bytes before the line end
  kBadByte,  // a byte outside 0x20..0x7E
};

class LineSink {
 public:
  // A complete code: `size` bytes at `code`, NUL-terminated; valid only
  // during the call.
  virtual void OnCode(const char* code, size_t size) = 0;
  // A line is being dropped; `byte` is the offending byte for kBadByte.
  virtual void OnDropped(DropReason reason, unsigned char byte) = 0;

 protected:
  ~LineSink() = default;
};

class LineFramer {
 public:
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

  char line_[kMaxCodeBytes + 1] = {};  // the code so far, room for a NUL
  size_t size_ = 0;
  bool discarding_ = false;  // inside a dropped line, until its line end
  bool after_cr_ = false;    // the previous byte was CR: an LF is its pair
};

}  // namespace spr_lan
