/*
 * Converts a file's bytes to the Windows-1250 code page after deciding which encoding they are in.
 * DetectEncoding checks for a byte-order mark first, then scans the bytes with Utf8SequenceAt: the
 * first byte that starts no valid sequence makes the text Windows-1250. ToWindows1250 sends UTF-8
 * to FromUtf8 and UTF-16 to FromUtf16. Both decode one code point at a time and map it through
 * Windows1250Byte, so each character yields exactly one output byte.
 */
#include "support/windows1250.h"

#include <cstdint>

namespace spr {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// Stands for any character with no Windows-1250 byte, and for each byte that starts no valid UTF-8
// sequence.
constexpr char kMissing = '?';

// The characters of bytes 80 to FF; 0 where the code page has none.
constexpr uint16_t kUpperHalf[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Code points below 0x80 keep their value. Others are found by a linear search of the upper half,
// where entry i gives byte 0x80 + i. The zero entries never match, because code point 0 already
// returned at the first test.
char Windows1250Byte(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  for (int i = 0; i < 128; ++i)
    if (kUpperHalf[i] == code_point) return static_cast<char>(0x80 + i);
  return kMissing;
}

uint32_t DecodeUtf8(std::string_view text, size_t i, int length) {
  const auto byte = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]));
  };
  // The mask is indexed by sequence length and keeps the lead byte's payload bits: lead 0xC5 with
  // continuation 0x82 gives (0x05 << 6) | 0x02 = 0x142.
  static constexpr uint32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t code_point = byte(0) & kLeadMask[length];
  for (int k = 1; k < length; ++k)
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  return code_point;
}

std::string FromUtf8(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  std::string out;
  // A sequence or a stray byte each yields one byte, so the output is never longer than the input.
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const int length = Utf8SequenceAt(bytes, i);
    if (length <= 0) {  // not UTF-8 after all: the byte stands for nothing
      out.push_back(kMissing);
      // Decoding resumes at the very next byte, so a sequence cut off by the end gives one '?' for
      // each byte left.
      ++i;
      continue;
    }
    out.push_back(Windows1250Byte(DecodeUtf8(bytes, i, length)));
    i += static_cast<size_t>(length);
  }
  return out;
}

// A pair of surrogates is one character, which Windows-1250 lacks anyway;
// an odd last byte is dropped.
std::string FromUtf16(std::string_view bytes, bool little_endian) {
  // Requires the bytes to begin with the two-byte mark that DetectEncoding found; it is removed
  // without being checked.
  bytes.remove_prefix(2);
  std::string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo =
        static_cast<unsigned char>(bytes[i + (little_endian ? 0 : 1)]);
    const auto hi =
        static_cast<unsigned char>(bytes[i + (little_endian ? 1 : 0)]);
    // In little-endian order, bytes 41 01 give lo 0x41 and hi 0x01, so the unit is 0x0141.
    const uint32_t unit = (uint32_t{hi} << 8) | lo;
    // A high surrogate takes the following unit as its pair only when all of that unit is present
    // (i + 3 < size).
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      i += 2;  // the low surrogate goes with it
      out.push_back(kMissing);
    } else {
      out.push_back(
          Windows1250Byte(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit));
    }
  }
  return out;
}

}  // namespace

int Utf8SequenceAt(std::string_view text, size_t i) {
  const auto byte = [&text](size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  // Requires i < text.size().
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  // A continuation byte (80 to BF) never leads, nor do C0 and C1 (overlong)
  // or F5 to FF (beyond U+10FFFF).
  const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (length == 0) return 0;
  for (int k = 1; k < length; ++k) {
    // The end of the text is checked before each continuation byte's range, so a sequence already
    // broken earlier returns 0 rather than -1.
    if (i + k >= text.size()) return -1;
    const unsigned char next = byte(i + k);
    // The second byte's range also rules out overlong forms, surrogates
    // and code points beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1 && lead == 0xE0) low = 0xA0;
    if (k == 1 && lead == 0xED) high = 0x9F;
    if (k == 1 && lead == 0xF0) low = 0x90;
    if (k == 1 && lead == 0xF4) high = 0x8F;
    if (next < low || next > high) return 0;
  }
  return length;
}

TextEncoding DetectEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeBom)) return TextEncoding::kUtf16Le;
  if (bytes.starts_with(kUtf16BeBom)) return TextEncoding::kUtf16Be;
  if (bytes.starts_with(kUtf8Bom)) return TextEncoding::kUtf8;
  bool multi_byte = false;
  for (size_t i = 0; i < bytes.size();) {
    // ASCII bytes are skipped one at a time. Text that is all ASCII is reported as Windows-1250,
    // since its bytes need no conversion.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const int length = Utf8SequenceAt(bytes, i);
    // The first invalid or cut-off sequence settles the answer; for example, "\xC5" alone gives -1
    // here.
    if (length <= 0) return TextEncoding::kWindows1250;
    multi_byte = true;
    i += static_cast<size_t>(length);
  }
  return multi_byte ? TextEncoding::kUtf8 : TextEncoding::kWindows1250;
}

std::string ToWindows1250(std::string_view bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return FromUtf8(bytes);
    case TextEncoding::kUtf16Le:
      return FromUtf16(bytes, true);
    case TextEncoding::kUtf16Be:
      return FromUtf16(bytes, false);
    case TextEncoding::kWindows1250:
      // The bytes are returned as a copy, unchanged.
      break;
  }
  return std::string(bytes);
}

}  // namespace spr
