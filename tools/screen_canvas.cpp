#include "tools/screen_canvas.h"

#include <algorithm>
#include <iterator>

#include "tools/cp852.h"

namespace spr_tools {

void ScreenCanvas::Put(unsigned char byte, int x, int y, Font font) {
  if (x + font.width > kScreenWidth || y + font.height > kScreenHeight) {
    ++clipped_;
    return;
  }
  for (auto it = glyphs_.begin(); it != glyphs_.end();) {
    const auto [gy, gx] = it->first;
    const Font& g = it->second.font;
    const bool overlaps = gx < x + font.width && x < gx + g.width &&
                          gy < y + font.height && y < gy + g.height;
    it = overlaps ? glyphs_.erase(it) : std::next(it);
  }
  glyphs_[{y, x}] = {byte, font};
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
    out.append(std::max(0, (y - bottom) / height), '\n');
    std::string line;
    int x = 0;
    for (auto it = row; it != end; ++it) {
      const int gap = it->first.second - x;
      const int width = it->second.font.width;
      if (gap > 0) line.append((gap + width / 2) / width, ' ');
      line += static_cast<char>(it->second.byte);
      x = it->first.second + width;
    }
    out += Cp852ToUtf8(line) + "\n";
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
