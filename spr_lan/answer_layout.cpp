#include "spr_lan/answer_layout.h"

#include <algorithm>
#include <cstring>

#include "checkerlib/checker_library.h"
#include "spr_lan/text.h"

namespace spr_lan {
namespace {

constexpr char kDefaultTemplate[] =
    "\\e%"      // ESC 0x25: clear the screen
    "\\eB1"     // ESC 0x42 0x31: the large font
    "\\e'00"    // ESC 0x27 0x30 0x30: column 0, row 0
    "{upper}"   //
    "\\e'01"    // ESC 0x27 0x30 0x31: column 0, row 1
    "{lower}";  //

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the escape at text[0] (a backslash); its byte and length, or
// false.
bool ReadEscape(std::string_view text, char* byte, size_t* length) {
  if (text.size() >= 2 && text[1] == 'e') {
    *byte = '\x1B';
    *length = 2;
    return true;
  }
  if (text.size() >= 2 && text[1] == '\\') {
    *byte = '\\';
    *length = 2;
    return true;
  }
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
  Parse(kDefaultTemplate, &error);
}

bool AnswerLayout::Parse(std::string_view text, std::string* error) {
  std::vector<Piece> pieces;
  size_t own_bytes = 0;
  const auto add_byte = [&](char byte) {
    if (pieces.empty() || pieces.back().kind != Piece::kBytes)
      pieces.push_back({Piece::kBytes, ""});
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
                 " (\\e, \\xHH and \\\\ are known)";
        return false;
      }
      add_byte(byte);
      i += length;
    } else if (rest.front() == '{') {
      if (rest.substr(0, 7) == "{upper}") {
        pieces.push_back({Piece::kUpper, ""});
      } else if (rest.substr(0, 7) == "{lower}") {
        pieces.push_back({Piece::kLower, ""});
      } else {
        *error = "unknown placeholder " + Quoted(rest.substr(0, 8)) +
                 " ({upper} and {lower} are known; \\x7B is a '{')";
        return false;
      }
      i += 7;
    } else {
      add_byte(rest.front());
      ++i;
    }
  }
  std::swap(pieces_, pieces);
  if (own_bytes > kMaxTemplateBytes ||
      MaxBytes(kMaxAnswerBytes) > kMaxLaidOutBytes) {
    std::swap(pieces_, pieces);
    *error = "the template has more than " + std::to_string(kMaxTemplateBytes) +
             " bytes of its own, or lays an answer out in more than " +
             std::to_string(kMaxLaidOutBytes);
    return false;
  }
  return true;
}

size_t AnswerLayout::Render(const char* answer, size_t size, char* out) const {
  const size_t upper = std::min(size, kUpperLineBytes);
  char* next = out;
  for (const Piece& piece : pieces_) {
    switch (piece.kind) {
      case Piece::kBytes:
        std::memcpy(next, piece.bytes.data(), piece.bytes.size());
        next += piece.bytes.size();
        break;
      case Piece::kUpper:
        std::memcpy(next, answer, upper);
        next += upper;
        break;
      case Piece::kLower:
        std::memcpy(next, answer + upper, size - upper);
        next += size - upper;
        break;
    }
  }
  return static_cast<size_t>(next - out);
}

size_t AnswerLayout::MaxBytes(size_t answer_bytes) const {
  size_t total = 0;
  for (const Piece& piece : pieces_)
    total += piece.kind == Piece::kBytes ? piece.bytes.size() : answer_bytes;
  return total;
}

}  // namespace spr_lan
