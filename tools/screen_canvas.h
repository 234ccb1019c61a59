// What a terminal's screen holds: characters at pixel positions, each a
// cell of its font's size, and how a customer reads them as lines.
// Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace spr_tools {

inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 128;

struct Font {
  int width;
  int height;
};

class ScreenCanvas {
 public:
  // Draws the CP852 character `byte` in a cell of `font` at pixel x, y,
  // over whatever the cell covers. A cell that does not fit on the screen
  // is not drawn, only counted.
  void Put(unsigned char byte, int x, int y, Font font);
  void Clear() { glyphs_.clear(); }
  bool empty() const { return glyphs_.empty(); }

  // The characters as lines, top to bottom, each in UTF-8 and ended by
  // '\n'. Characters whose cells start at one height make a line; gaps
  // become spaces and empty rows empty lines, in the size of the font
  // that follows them.
  std::string Lines() const;

  // How many characters fell off the screen since the last call.
  int TakeClipped();

 private:
  struct Glyph {
    unsigned char byte;
    Font font;
  };
  using Position = std::pair<int, int>;  // y, x: reading order

  std::map<Position, Glyph> glyphs_;
  int clipped_ = 0;
};

}  // namespace spr_tools
