// spr_lan's line framing: any byte stream, cut into any pieces, gives the
// same codes and drops as the whole stream fed at once, and every code is
// 1 to kMaxCodeBytes printable bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spr_lan/line_framer.h"

namespace {

class Recorder : public spr_lan::LineSink {
 public:
  void OnCode(const char* code, size_t size) override {
    if (size == 0 || size > static_cast<size_t>(kMaxCodeBytes)) abort();
    if (std::strlen(code) != size) abort();
    for (size_t i = 0; i < size; ++i)
      if (code[i] < 0x20 || code[i] > 0x7E) abort();
    events.push_back("C" + std::string(code, size));
  }
  void OnDropped(spr_lan::DropReason reason, unsigned char byte) override {
    events.push_back(reason == spr_lan::DropReason::kTooLong
                         ? std::string("L")
                         : std::string("B") + static_cast<char>(byte));
  }
  std::vector<std::string> events;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece sizes: 1 to 16 bytes, cycling.
  const unsigned seed = data[0];
  const char* stream = reinterpret_cast<const char*>(data) + 1;
  const size_t length = size - 1;

  Recorder whole;
  spr_lan::LineFramer a;
  a.Feed(stream, length, &whole);

  Recorder pieces;
  spr_lan::LineFramer b;
  size_t pos = 0;
  for (unsigned step = seed; pos < length; step = step * 5 + 3) {
    const size_t n = std::min<size_t>(length - pos, 1 + step % 16);
    b.Feed(stream + pos, n, &pieces);
    pos += n;
  }
  if (whole.events != pieces.events) abort();
  if (a.HasPartialLine() != b.HasPartialLine()) abort();
  if (a.DropPartialLine() != b.DropPartialLine()) abort();
  return 0;
}
