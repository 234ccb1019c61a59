/*
 * Splits one connection's byte stream into lines, one byte at a time. Feed handles line ends and
 * card bytes, AddByte checks and stores each byte and notices a card prefix, and EndLine hands the
 * finished line to the sink. All state carries across Feed calls, so a CR LF pair or card bytes
 * split over packets frame the same way.
 */
#include "spr_lan/line_framer.h"

#include <algorithm>
#include <cstring>

#include "spr_lan/terminal_message.h"

namespace spr_lan {

// max_bytes is clamped so line_ always has room for the NUL that EndLine writes.
LineFramer::LineFramer(LineRules rules)
    : rules_{std::min(rules.max_bytes, kMaxMessageBytes), rules.printable_only,
             rules.card_bytes} {}

void LineFramer::Feed(const char* data, size_t size, LineSink* sink) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (card_bytes_left_ > 0) {
      --card_bytes_left_;
      // Cleared so that a CR among the card bytes does not cause the following LF to be skipped as
      // its pair.
      after_cr_ = false;
      if (!discarding_) AddByte(c, sink);
      continue;
    }
    const bool pair_of_cr = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (pair_of_cr) continue;
    if (c == '\r' || c == '\n') {
      EndLine(sink);
    } else if (!discarding_) {
      AddByte(c, sink);
    }
  }
}

size_t LineFramer::DropPartialLine() {
  const size_t dropped = size_;
  size_ = 0;
  card_bytes_left_ = 0;
  in_card_ = false;
  return dropped;
}

bool LineFramer::AtCardBytes() const {
  static constexpr size_t kPrefix = sizeof kCardPrefix - 1;
  if (size_ < kPrefix ||
      std::memcmp(line_ + size_ - kPrefix, kCardPrefix, kPrefix) != 0)
    return false;
  // For example, "EI0123456RW:MF" has size_ 14 and tag 12; line_[11] is ':' and the first 11 bytes
  // hold no ':', so the card bytes start. "A:B:MF" fails that second check.
  const size_t tag = size_ - kPrefix;  // its length, the ':' included
  return tag == 0 ||
         (line_[tag - 1] == ':' && std::memchr(line_, ':', tag - 1) == nullptr);
}

void LineFramer::EndLine(LineSink* sink) {
  in_card_ = false;
  if (discarding_) {
    discarding_ = false;
    return;
  }
  if (size_ == 0) return;  // an empty line
  line_[size_] = '\0';
  const size_t size = size_;
  size_ = 0;
  sink->OnCode(line_, size);
}

void LineFramer::AddByte(unsigned char c, LineSink* sink) {
  if (rules_.printable_only && (c < 0x20 || c > 0x7E)) {
    // size_ is reset so that HasPartialLine reports false while the rest of the line is discarded.
    size_ = 0;
    discarding_ = true;
    sink->OnDropped(DropReason::kBadByte, c);
  } else if (size_ == rules_.max_bytes) {
    size_ = 0;
    discarding_ = true;
    sink->OnDropped(DropReason::kTooLong, 0);
  } else {
    line_[size_++] = static_cast<char>(c);
    if (rules_.card_bytes && !in_card_ && AtCardBytes()) {
      in_card_ = true;
      card_bytes_left_ = kCardBytes;
    }
  }
}

}  // namespace spr_lan
