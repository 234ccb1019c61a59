// The screen of an emulated price-checker terminal: it takes the bytes the
// server sends (text in the terminal's code page and escape commands) as
// they arrive and draws them, and prints what a customer would see.
//
// The screen is one of the terminals' own (screen_canvas.h). Older
// terminals (128 x 64) give some commands their own meanings: ESC 0x40
// puts them to sleep until ESC 0x41. CR and LF each start a new line. What
// cannot be drawn (a beep, the backlight, an unknown command, a command of
// older terminals) becomes a note instead, so nothing the server sends
// goes unseen, and no command's parameters are drawn as text.
//
// Not thread-safe: one connection's bytes, one thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/screen_canvas.h"
#include "tools/terminal_text.h"

namespace spr_tools {

class TerminalScreen {
 public:
  // `version` is what the terminal answers a firmware version request with.
  explicit TerminalScreen(std::string version, ScreenModel model = {},
                          TerminalCodePage page = TerminalCodePage::kCp852);

  // Draws `bytes`. A command split across calls is completed by the next.
  void Feed(std::string_view bytes);
  // True while the bytes so far end inside a command.
  bool InCommand() const { return state_ != State::kText; }

  // What the terminal sends back to the server for the commands fed since
  // the last call (the version requests), in order; then forgets it.
  std::string TakeReplies();

  // The text on the screen as the customer reads it, top to bottom, each
  // line in UTF-8 and ended by '\n' ("[empty screen]" when there is none,
  // "[screen off: asleep]" while asleep); then the notes since the last
  // call (beep, backlight, pictures, text that fell off the screen,
  // unknown commands...), one a line in square brackets, which it then
  // forgets.
  std::string TakeView();

 private:
  enum class State { kText, kEscape, kParameters };
  void Text(unsigned char byte);
  void Command(unsigned char command);
  void Parameter(unsigned char byte);
  void Run(const std::string& params);
  void Simple(unsigned char command);
  bool SetFont(unsigned char parameter);
  void Draw(char32_t ch);
  void DrawAligned(unsigned char alignment, std::string_view text);
  void NewLine();
  void Clear();
  void Note(std::string note) { notes_.push_back(std::move(note)); }

  const std::string version_;
  const ScreenModel model_;
  TextDecoder decoder_;
  State state_ = State::kText;
  unsigned char command_ = 0;
  std::string params_;

  Font font_;
  bool wrap_ = false;
  bool asleep_ = false;
  int x_ = 0;
  int y_ = 0;
  ScreenCanvas canvas_;
  std::vector<std::string> notes_;
  std::string replies_;
};

// How a command and its parameters are written in a note: "ESC 0x42 0x39".
std::string DescribeCommand(std::string_view bytes);

}  // namespace spr_tools
