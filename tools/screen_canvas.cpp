/*
 * Implements the screen model's character widths and its parsing from text. Also implements the
 * canvas, which keeps drawn characters in a map keyed by (y, x) and turns them into text lines.
 * Put drops cells that do not fit and erases every cell the new one overlaps, so no two stored
 * cells overlap. Lines walks the map in reading order, one line per distinct y.
 */
#include "tools/screen_canvas.h"

#include <algorithm>
#include <iterator>

#include "tools/terminal_text.h"

namespace spr_tools {
namespace {

// Letters narrower and wider than the average in a proportional font
// (digits are all of one width, so that prices line up).
constexpr std::u32string_view kNarrow = U" .,:;!'|()[]iljIft";
constexpr std::u32string_view kWide = U"MWmw@%";

}  // namespace

int ScreenModel::WidthOf(char32_t ch, Font font) const {
  // Older screens have fixed fonts, so every character is the font's width.
  if (older) return font.width;
  // Narrow letters are half the width, rounded up, and wide ones a third wider: width 6 gives 3
  // and 8, width 12 gives 6 and 16.
  if (kNarrow.find(ch) != std::u32string_view::npos)
    return (font.width + 1) / 2;
  if (kWide.find(ch) != std::u32string_view::npos)
    return font.width + font.width / 3;
  return font.width;
}

bool ParseScreenModel(std::string_view text, ScreenModel* out) {
  // A default ScreenModel is 240 x 128, so "240x128" keeps it; any other unknown text returns
  // false and leaves *out untouched.
  ScreenModel model;
  if (text == "128x64") {
    model = {128, 64, true, {8, 12}, {12, 21}, 75};
  } else if (text == "320x240") {
    model = {320, 240, false, {8, 12}, {16, 24}, 25};
  } else if (text != "240x128") {
    return false;
  }
  *out = model;
  return true;
}

void ScreenCanvas::Put(char32_t ch, int x, int y, Font font, int width) {
  // A cell that only partly fits is dropped and counted as well.
  if (x < 0 || y < 0 || x + width > model_.width ||
      y + font.height > model_.height) {
    ++clipped_;
    return;
  }
  // Every stored cell is compared with the new one, and each whose rectangle intersects it is
  // erased.
  for (auto it = glyphs_.begin(); it != glyphs_.end();) {
    const auto [gy, gx] = it->first;
    const Glyph& g = it->second;
    const bool overlaps = gx < x + width && x < gx + g.width &&
                          gy < y + font.height && y < gy + g.font.height;
    it = overlaps ? glyphs_.erase(it) : std::next(it);
  }
  glyphs_[{y, x}] = {ch, font, width};
}

std::string ScreenCanvas::Lines() const {
  std::string out;
  int bottom = 0;  // of the lines so far
  for (auto row = glyphs_.begin(); row != glyphs_.end();) {
    const int y = row->first.first;
    auto end = row;
    int height = 0;
    for (; end != glyphs_.end() && end->first.first == y; ++end)
      height = std::max(height, end->second.font.height);
    // Empty lines are the distance from the previous line's bottom, divided by this line's tallest
    // font and rounded down: bottom 16, y 48 and height 16 give 2.
    out.append(std::max(0, (y - bottom) / height), '\n');
    int x = 0;
    for (auto it = row; it != end; ++it) {
      const int gap = it->first.second - x;
      const int space = it->second.font.width;
      // A gap becomes the nearest whole number of average-width spaces: a gap of 10 at width 6
      // gives (10 + 3) / 6 = 2.
      if (gap > 0) out.append((gap + space / 2) / space, ' ');
      AppendUtf8(it->second.ch, &out);
      // The next gap is measured from the end of this glyph's own width, so proportional letters
      // side by side leave no space between them.
      x = it->first.second + it->second.width;
    }
    out += '\n';
    bottom = std::max(bottom, y + height);
    row = end;
  }
  return out;
}

int ScreenCanvas::TakeClipped() {
  const int clipped = clipped_;
  clipped_ = 0;
  return clipped;
}

}  // namespace spr_tools
