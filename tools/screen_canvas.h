// What a terminal's screen holds: characters at pixel positions, each a
// cell of its font's height and its own width, and how a customer reads
// them as lines. The screens of the terminals in the field:
// - 128 x 64 (older terminals): fixed fonts, small 8 x 12 and large
//   12 x 21 pixels (16 and 10 characters a line); text positions count
//   steps of 8 pixels whatever the font;
// - 240 x 128 (the default): proportional fonts, small 8 and large 16
//   pixels high, 6 and 12 wide on average (about 20 large characters a
//   line), narrow letters half as wide and wide ones a third wider, so a
//   line of wide letters holds fewer;
// - 320 x 240: the same, small 12 and large 24 high, 8 and 16 wide.
// A character that does not fit on the screen is not drawn, as the
// terminal cuts it. Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace spr_tools {

struct Font {
  int width;  // a character's on average; the text positions' step
  int height;
};

struct ScreenModel {
  int width = 240;
  int height = 128;
  bool older = false;  // fixed fonts, 8-pixel positions, older commands
  Font small{6, 8};
  Font large{12, 16};
  size_t max_aligned = 25;  // characters of aligned text

  // How wide `ch` is in `font`.
  int WidthOf(char32_t ch, Font font) const;
};

// "128x64", "240x128" or "320x240".
bool ParseScreenModel(std::string_view text, ScreenModel* out);

class ScreenCanvas {
 public:
  explicit ScreenCanvas(const ScreenModel& model) : model_(model) {}

  // Draws `ch` in a cell of `font`, `width` wide, at pixel x, y, over
  // whatever the cell covers. A cell that does not fit on the screen is
  // not drawn, only counted.
  void Put(char32_t ch, int x, int y, Font font, int width);
  void Clear() { glyphs_.clear(); }
  bool empty() const { return glyphs_.empty(); }

  // The characters as lines, top to bottom, each in UTF-8 and ended by
  // '\n'. Characters whose cells start at one height make a line; gaps
  // become spaces (of the font's average width) and empty rows empty
  // lines, in the size of the font that follows them.
  std::string Lines() const;

  // How many characters fell off the screen since the last call.
  int TakeClipped();

 private:
  struct Glyph {
    char32_t ch;
    Font font;
    int width;
  };
  using Position = std::pair<int, int>;  // y, x: reading order

  const ScreenModel model_;
  std::map<Position, Glyph> glyphs_;
  int clipped_ = 0;
};

}  // namespace spr_tools
