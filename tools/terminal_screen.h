// The screen of an emulated price-checker terminal: it takes the bytes the
// server sends (text in CP852 and escape commands) as they arrive and draws
// them, and prints what a customer would see.
//
// The screen is 240 x 128 pixels. Characters are cells of the current font:
// small 6 x 8, large 12 x 16 (20 large characters fit on a line), and the
// newer sizes 6 to 90 pixels high, half as wide. What cannot be drawn
// (a beep, the backlight, an unknown command) becomes a note instead, so
// nothing the server sends goes unseen.
//
// Not thread-safe: one connection's bytes, one thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/screen_canvas.h"

namespace spr_tools {

class TerminalScreen {
 public:
  // `version` is what the terminal answers a firmware version request with.
  explicit TerminalScreen(std::string version) : version_(std::move(version)) {}

  // Draws `bytes`. A command split across calls is completed by the next.
  void Feed(std::string_view bytes);
  // True while the bytes so far end inside a command.
  bool InCommand() const { return state_ != State::kText; }

  // What the terminal sends back to the server for the commands fed since
  // the last call (the version requests), in order; then forgets it.
  std::string TakeReplies();

  // The text on the screen as the customer reads it, top to bottom, each
  // line in UTF-8 and ended by '\n' ("[empty screen]" when there is none);
  // then the notes since the last call (beep, backlight, pictures, text
  // that fell off the screen, unknown commands...), one a line in square
  // brackets, which it then forgets.
  std::string TakeView();

 private:
  enum class State { kText, kEscape, kParameters };
  void Text(unsigned char byte);
  void Command(unsigned char command);
  void Parameter(unsigned char byte);
  void Run(const std::string& params);
  void Simple(unsigned char command);
  void Draw(unsigned char byte);
  void DrawAligned(unsigned char alignment, std::string_view text);
  void NewLine();
  void Clear();
  void Note(std::string note) { notes_.push_back(std::move(note)); }

  const std::string version_;
  State state_ = State::kText;
  unsigned char command_ = 0;
  std::string params_;
  bool after_cr_ = false;  // CR LF is one new line

  Font font_{6, 8};
  bool wrap_ = false;
  int x_ = 0;
  int y_ = 0;
  ScreenCanvas canvas_;
  std::vector<std::string> notes_;
  std::string replies_;
};

// How a command and its parameters are written in a note: "ESC 0x42 0x39".
std::string DescribeCommand(std::string_view bytes);

}  // namespace spr_tools
