#include "support/polish.h"

#include <array>
#include <cstring>

namespace spr {
namespace {

constexpr size_t kLetters = 18;
using LetterTable = std::array<unsigned char, kLetters>;

// The same letters in every table, in this order:
// ą ć ę ł ń ó ś ż ź Ą Ć Ę Ł Ń Ó Ś Ż Ź
constexpr LetterTable kWindows1250Letters = {
    0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0xBF, 0x9F,
    0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0xAF, 0x8F};
constexpr LetterTable kCp852Letters = {0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2,
                                       0x98, 0xBE, 0xAB, 0xA4, 0x8F, 0xA8,
                                       0x9D, 0xE3, 0xE0, 0x97, 0xBD, 0x8D};
constexpr LetterTable kMazoviaLetters = {0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2,
                                         0x9E, 0xA7, 0xA6, 0x8F, 0x95, 0x90,
                                         0x9C, 0xA5, 0xA3, 0x98, 0xA1, 0xA0};
constexpr LetterTable kPlainLetters = {'a', 'c', 'e', 'l', 'n', 'o',
                                       's', 'z', 'z', 'A', 'C', 'E',
                                       'L', 'N', 'O', 'S', 'Z', 'Z'};

// The code pages in table order; the first three can be converted from.
constexpr CodePage kPages[] = {CodePage::kWindows1250, CodePage::kCp852,
                               CodePage::kMazovia, CodePage::kPlain};
constexpr int kSources = 3;
constexpr const LetterTable* kLettersOf[] = {
    &kWindows1250Letters, &kCp852Letters, &kMazoviaLetters, &kPlainLetters};

// The position of `page` in kPages; -1 for a value that names none.
int IndexOf(CodePage page) {
  for (int i = 0; i < 4; ++i)
    if (kPages[i] == page) return i;
  return -1;
}

// For each byte, the byte it becomes. Built from the letter tables in
// letter order, so a byte listed twice keeps its first position.
using ByteMap = std::array<unsigned char, 256>;

ByteMap BuildMap(const LetterTable& from, const LetterTable& to) {
  ByteMap map;
  std::array<bool, 256> taken{};
  for (size_t b = 0; b < map.size(); ++b)
    map[b] = static_cast<unsigned char>(b);
  for (size_t i = 0; i < kLetters; ++i) {
    if (taken[from[i]]) continue;
    taken[from[i]] = true;
    map[from[i]] = to[i];
  }
  return map;
}

using AllMaps = std::array<std::array<ByteMap, 4>, kSources>;

AllMaps BuildAllMaps() {
  AllMaps maps;
  for (int f = 0; f < kSources; ++f)
    for (int t = 0; t < 4; ++t)
      maps[f][t] = BuildMap(*kLettersOf[f], *kLettersOf[t]);
  return maps;
}

// The map for one pair of code pages; null when nothing is to change.
const ByteMap* MapFor(CodePage from, CodePage to) {
  static const AllMaps kMaps = BuildAllMaps();
  const int f = IndexOf(from), t = IndexOf(to);
  if (f < 0 || f >= kSources || t < 0 || f == t) return nullptr;
  return &kMaps[f][t];
}

void ConvertBytes(char* bytes, size_t size, const ByteMap& map) {
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(map[static_cast<unsigned char>(bytes[i])]);
}

}  // namespace

char* ConvertPolish(char* text, CodePage from, CodePage to) {
  const ByteMap* map = MapFor(from, to);
  if (map != nullptr && text != nullptr)
    ConvertBytes(text, std::strlen(text), *map);
  return text;
}

std::string ConvertPolish(std::string text, CodePage from, CodePage to) {
  const ByteMap* map = MapFor(from, to);
  if (map != nullptr) ConvertBytes(text.data(), text.size(), *map);
  return text;
}

}  // namespace spr
