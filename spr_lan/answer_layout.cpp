/*
 * Turns template text into a list of pieces, which are runs of literal bytes or placeholders, and
 * renders an answer by walking that list. ReadAnswer splits the answer into upper line, lower line
 * and price. A non-empty price picks found_, otherwise other_ is used. MaxBytesOf gives a
 * per-piece upper bound, so a caller can size the output before calling Render, which itself
 * writes without checking room.
 */
#include "spr_lan/answer_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "checkerlib/checker_library.h"
#include "spr_lan/text.h"

namespace spr_lan {
namespace {

// Written in template syntax and read by ParsePieces like a store's template, so escapes are
// spelled with backslashes.
constexpr char kFoundTemplate[] =
    "\\e%"     // ESC 0x25: clear the screen
    "\\eB0"    // ESC 0x42 0x30: the small font
    "{name}"   //
    "\\eB1"    // ESC 0x42 0x31: the large font
    "\\e.8"    // ESC 0x2E 0x38: aligned right at the bottom, up to ETX
    "{price}"  //
    "\\x03";   // ETX
// Only the start of the default other layout; the constructor appends pieces that no template can
// name.
constexpr char kOtherStart[] =
    "\\e%"    // ESC 0x25: clear the screen
    "\\eB0";  // ESC 0x42 0x30: the small font

// Returns -1 for a non-hex character; ReadEscape checks both digits before using either value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the escape at text[0] (a backslash); its byte and length, or
// false.
bool ReadEscape(std::string_view text, char* byte, size_t* length) {
  static constexpr struct {
    char letter;
    char byte;
  } kSingle[] = {{'e', '\x1B'}, {'r', '\r'}, {'n', '\n'}, {'\\', '\\'}};
  for (const auto& single : kSingle) {
    // The size check guards text[1]; a lone trailing backslash matches nothing and falls through
    // to false.
    if (text.size() < 2 || text[1] != single.letter) continue;
    *byte = single.byte;
    *length = 2;
    return true;
  }
  // Exactly two hex digits are required, so "\x4" is refused. Example: "\xE9" gives 14*16+9 = 233,
  // the byte 0xE9.
  if (text.size() >= 4 && text[1] == 'x' && HexValue(text[2]) >= 0 &&
      HexValue(text[3]) >= 0) {
    *byte = static_cast<char>(HexValue(text[2]) * 16 + HexValue(text[3]));
    *length = 4;
    return true;
  }
  return false;
}

}  // namespace

AnswerLayout::AnswerLayout() {
  std::string error;
  ParsePieces(kFoundTemplate, &found_, &error);
  ParsePieces(kOtherStart, &other_, &error);
  // The trimmed kinds have no placeholder text, so the default other layout is completed by
  // appending them directly.
  other_.push_back({Kind::kUpperWithoutSpaces, ""});
  other_.push_back({Kind::kBytes, "\r"});
  other_.push_back({Kind::kLowerWithoutSpaces, ""});
}

bool AnswerLayout::ParsePieces(std::string_view text, Pieces* out,
                               std::string* error) {
  static constexpr struct {
    std::string_view text;
    Kind kind;
  } kPlaceholders[] = {
      {"{name}", Kind::kName},   {"{price}", Kind::kPrice},
      {"{upper}", Kind::kUpper}, {"{lower}", Kind::kLower},
      {"{code}", Kind::kCode},
  };
  // Pieces are built locally and moved to *out only on success, so a refused template leaves the
  // layout as it was.
  Pieces pieces;
  // Counts literal bytes only: an escape counts once, and placeholders count nothing.
  size_t own_bytes = 0;
  const auto add_byte = [&](char byte) {
    // Consecutive literal bytes merge into one kBytes piece, so Render does one memcpy per run.
    if (pieces.empty() || pieces.back().kind != Kind::kBytes)
      pieces.push_back({Kind::kBytes, ""});
    pieces.back().bytes += byte;
    ++own_bytes;
  };
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    char byte = 0;
    size_t length = 0;
    if (rest.front() == '\\') {
      if (!ReadEscape(rest, &byte, &length)) {
        *error = "unknown escape " + Quoted(rest.substr(0, 4)) +
                 " (\\e, \\r, \\n, \\xHH and \\\\ are known)";
        return false;
      }
      add_byte(byte);
      i += length;
    } else if (rest.front() == '{') {
      // The match is exact and case-sensitive, so "{Name}" and "{uper}" are refused.
      const auto* known =
          std::find_if(std::begin(kPlaceholders), std::end(kPlaceholders),
                       [&](const auto& p) { return rest.starts_with(p.text); });
      if (known == std::end(kPlaceholders)) {
        *error = "unknown placeholder " + Quoted(rest.substr(0, 8)) +
                 " ({name}, {price}, {upper}, {lower} and {code} are known; "
                 "\\x7B is a '{')";
        return false;
      }
      pieces.push_back({known->kind, ""});
      i += known->text.size();
    } else {
      add_byte(rest.front());
      ++i;
    }
  }
  // Two limits apply. One is on literal bytes: 257 'x' gives own_bytes 257 > 256 and is refused.
  // The other is on the laid-out size of the longest answer, counting one output byte per answer
  // byte, which catches repeated placeholders.
  if (own_bytes > kMaxTemplateBytes ||
      MaxBytesOf(pieces, kMaxAnswerBytes, 1) > kMaxLaidOutBytes) {
    *error = "the template has more than " + std::to_string(kMaxTemplateBytes) +
             " bytes of its own, or lays an answer out in more than " +
             std::to_string(kMaxLaidOutBytes);
    return false;
  }
  *out = std::move(pieces);
  return true;
}

// A custom template replaces both lists, so it is used for found articles and for every other
// answer alike.
bool AnswerLayout::Parse(std::string_view text, std::string* error) {
  Pieces pieces;
  if (!ParsePieces(text, &pieces, error)) return false;
  found_ = pieces;
  other_ = std::move(pieces);
  return true;
}

size_t AnswerLayout::Render(std::string_view answer, std::string_view code,
                            const TerminalText& text, char* out) const {
  // The price is non-empty only when the lower line is a well-formed price line under a full
  // 20-byte upper line.
  const AnswerParts parts = ReadAnswer(answer);
  char* next = out;
  for (const Piece& piece : parts.price.empty() ? other_ : found_) {
    switch (piece.kind) {
      case Kind::kBytes:
        std::memcpy(next, piece.bytes.data(), piece.bytes.size());
        next += piece.bytes.size();
        break;
      // Copied without conversion, which is why MaxBytesOf counts it at kMaxCodeBytes and not per
      // code-page byte.
      case Kind::kCode:  // printable ASCII, the same in every code page
        std::memcpy(next, code.data(), code.size());
        next += code.size();
        break;
      case Kind::kUpper:
        // Write returns the bytes it produced in the terminal's code page, which may be more than
        // the input's.
        next += text.Write(parts.upper, next);
        break;
      case Kind::kLower:
        next += text.Write(parts.lower, next);
        break;
      case Kind::kName:
        next += text.Write(WithoutTrailingSpaces(parts.upper), next);
        break;
      case Kind::kPrice:
        next += text.Write(parts.price, next);
        break;
      case Kind::kUpperWithoutSpaces:
        next += text.Write(WithoutSpaces(parts.upper), next);
        break;
      case Kind::kLowerWithoutSpaces:
        next += text.Write(WithoutSpaces(parts.lower), next);
        break;
    }
  }
  return static_cast<size_t>(next - out);
}

// Which list Render walks depends on the answer, so room is sized for the larger of the two.
size_t AnswerLayout::MaxBytes(size_t answer_bytes,
                              size_t bytes_per_byte) const {
  return std::max(MaxBytesOf(found_, answer_bytes, bytes_per_byte),
                  MaxBytesOf(other_, answer_bytes, bytes_per_byte));
}

size_t AnswerLayout::MaxBytesOf(const Pieces& pieces, size_t answer_bytes,
                                size_t bytes_per_byte) {
  // The upper line takes up to kUpperLineBytes and the lower line the rest. With a 20-byte upper
  // line, a 43-byte answer gives upper 20 and lower 23; a 5-byte answer gives 5 and 0.
  const size_t upper = std::min(answer_bytes, kUpperLineBytes);
  const size_t lower = answer_bytes - upper;
  size_t total = 0;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Kind::kBytes:
        total += piece.bytes.size();
        break;
      case Kind::kCode:
        // The code is not an argument here, so its maximum length is counted.
        total += static_cast<size_t>(kMaxCodeBytes);
        break;
      case Kind::kUpper:
      case Kind::kName:
      case Kind::kUpperWithoutSpaces:
        // Name and the trimmed forms only ever shorten the upper line, so the full line is a bound
        // for all three.
        total += upper * bytes_per_byte;
        break;
      case Kind::kLower:
      // The price is a suffix of the lower line, so the lower line's length bounds it.
      case Kind::kPrice:
      case Kind::kLowerWithoutSpaces:
        total += lower * bytes_per_byte;
        break;
    }
  }
  return total;
}

}  // namespace spr_lan
