#include "tools/terminal_screen.h"

#include <algorithm>
#include <cstdio>

#include "tools/cp852.h"

namespace spr_tools {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kEtx = 0x03;
constexpr unsigned char kZero = 0x30;  // parameters count from this byte
// A text parameter longer than this has lost its ETX.
constexpr size_t kMaxTextParameter = 1024;

// The parameters a command takes: fixed bytes, then perhaps a text up to
// ETX. Unknown commands take none.
struct Shape {
  int fixed;
  bool text;
};

Shape ShapeOf(unsigned char command) {
  switch (command) {
    case 0x27:  // cursor to text column, row
    case 0x2C:  // cursor to pixel
      return {2, false};
    case 0x2D:  // word wrap
    case 0x42:  // font
    case 0x5B:  // scanning
    case 0x5C:  // backlight
      return {1, false};
    case 0x2E:  // aligned text
      return {1, true};
    case 0xF0:  // picture
      return {0, true};
    default:
      return {0, false};
  }
}

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

std::string DescribeCommand(std::string_view bytes) {
  std::string text;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (!text.empty()) text += ' ';
    text += byte == kEsc ? "ESC" : byte == kEtx ? "ETX" : Hex(byte);
  }
  return text;
}

void TerminalScreen::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kText:
        Text(byte);
        break;
      case State::kEscape:
        Command(byte);
        break;
      case State::kParameters:
        Parameter(byte);
        break;
    }
  }
}

void TerminalScreen::Parameter(unsigned char byte) {
  const Shape shape = ShapeOf(command_);
  const bool fixed_done = params_.size() >= static_cast<size_t>(shape.fixed);
  const std::string command =
      std::string(1, kEsc) + static_cast<char>(command_);
  if (shape.text && fixed_done && byte == kEsc) {
    // The text never ended; the new command starts here.
    Note("[unfinished command: " + DescribeCommand(command + params_) + "]");
    state_ = State::kEscape;
    return;
  }
  if (shape.text && fixed_done && byte == kEtx) {
    state_ = State::kText;
    Run(params_);
    return;
  }
  params_ += static_cast<char>(byte);
  if (!shape.text && params_.size() == static_cast<size_t>(shape.fixed)) {
    state_ = State::kText;
    Run(params_);
  } else if (params_.size() > kMaxTextParameter) {
    Note("[unfinished command: " + DescribeCommand(command) +
         " with a text of over " + std::to_string(kMaxTextParameter) +
         " bytes]");
    state_ = State::kText;
  }
}

void TerminalScreen::Text(unsigned char byte) {
  const bool after_cr = after_cr_;
  after_cr_ = byte == '\r';
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == '\r') {
    NewLine();
  } else if (byte == '\n') {
    if (!after_cr) NewLine();
  } else if (byte < 0x20) {
    Note("[control byte " + Hex(byte) + "]");
  } else {
    Draw(byte);
  }
}

void TerminalScreen::Command(unsigned char command) {
  command_ = command;
  params_.clear();
  const Shape shape = ShapeOf(command);
  if (shape.fixed == 0 && !shape.text) {
    state_ = State::kText;
    Simple(command);
  } else {
    state_ = State::kParameters;
  }
}

void TerminalScreen::Simple(unsigned char command) {
  switch (command) {
    case 0x24:
    case 0x25:
      Clear();
      break;
    case 0x40:  // nothing
      break;
    case 0x5A:
      Clear();
      Note("[reboot]");
      break;
    case 0x5E:
      Note("[beep]");
      break;
    case 0x5F:
      replies_ += version_ + "\n";
      Note("[version asked: " + version_ + "]");
      break;
    case 0x60:
      replies_ += "checker-sim version " + version_ + "\n";
      Note("[version asked in the older form: " + version_ + "]");
      break;
    case 0xF3:
      Clear();
      Note("[idle message]");
      break;
    case 0xF5:  // the text layer: pictures are notes, so all there is
      Clear();
      break;
    default:
      Note("[unknown command " + DescribeCommand({"\x1B", 1}) + " " +
           Hex(command) + "]");
  }
}

void TerminalScreen::Run(const std::string& params) {
  const auto p = [&](size_t i) {
    return static_cast<unsigned char>(params[i]);
  };
  const auto bad = [&] {
    Note("[bad parameter: " +
         DescribeCommand(std::string(1, kEsc) + static_cast<char>(command_) +
                         params.substr(0, ShapeOf(command_).fixed)) +
         "]");
  };
  switch (command_) {
    case 0x27:
    case 0x2C:
      if (p(0) < kZero || p(1) < kZero) return bad();
      x_ = p(0) - kZero;
      y_ = p(1) - kZero;
      if (command_ == 0x27) {
        x_ *= font_.width;
        y_ *= font_.height;
      }
      break;
    case 0x2D:
      if (p(0) != kZero && p(0) != kZero + 1) return bad();
      wrap_ = p(0) == kZero + 1;
      break;
    case 0x2E:
      if (p(0) < kZero || p(0) > 0x3E) return bad();
      DrawAligned(p(0), std::string_view(params).substr(1));
      break;
    case 0x42:
      if (p(0) == kZero) {
        font_ = {6, 8};
      } else if (p(0) == kZero + 1) {
        font_ = {12, 16};
      } else if (p(0) >= 0x32 && p(0) <= 0x40) {
        const int height = 6 * (p(0) - kZero - 1);
        font_ = {height / 2, height};
      } else {
        return bad();
      }
      break;
    case 0x5B:
    case 0x5C:
      if (p(0) != kZero && p(0) != kZero + 1) return bad();
      Note(std::string(command_ == 0x5B ? "[scanning " : "[backlight ") +
           (p(0) == kZero ? "off]" : "on]"));
      break;
    case 0xF0:
      Note("[picture " + Cp852ToUtf8(params) + " at " + std::to_string(x_) +
           "," + std::to_string(y_) + "]");
      break;
  }
}

void TerminalScreen::Clear() {
  canvas_.Clear();
  x_ = y_ = 0;
}

void TerminalScreen::NewLine() {
  x_ = 0;
  y_ += font_.height;
}

void TerminalScreen::Draw(unsigned char byte) {
  if (wrap_ && x_ > 0 && x_ + font_.width > kScreenWidth) NewLine();
  canvas_.Put(byte, x_, y_, font_);
  x_ += font_.width;
}

void TerminalScreen::DrawAligned(unsigned char alignment,
                                 std::string_view text) {
  // Where it goes across (0 left, 1 centre, 2 right) and down (0 top,
  // 1 middle, 2 bottom); -1 keeps the cursor's.
  const int code = alignment - kZero;
  int across = code % 3;
  int down = code / 3;
  if (code >= 9 && code <= 11) {
    across = code - 9;
    down = -1;
  } else if (code >= 12) {
    across = -1;
    down = code - 12;
  }
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find_first_of("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  const int block = static_cast<int>(lines.size()) * font_.height;
  const int top =
      down < 0 ? y_ : std::max(0, (kScreenHeight - block) * down / 2);
  int x = x_;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size()) * font_.width;
    x = across < 0 ? x_ : std::max(0, (kScreenWidth - width) * across / 2);
    const int y = top + static_cast<int>(i) * font_.height;
    for (const char ch : lines[i]) {
      canvas_.Put(static_cast<unsigned char>(ch), x, y, font_);
      x += font_.width;
    }
    y_ = y;
  }
  x_ = x;
}

std::string TerminalScreen::TakeView() {
  std::string view = canvas_.empty() ? "[empty screen]\n" : canvas_.Lines();
  if (const int clipped = canvas_.TakeClipped(); clipped > 0) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of
    // "[" + std::to_string(...).
    view += '[';
    view += std::to_string(clipped);
    view += " characters beyond the screen's edge]\n";
  }
  for (const std::string& note : notes_) view += note + "\n";
  notes_.clear();
  return view;
}

std::string TerminalScreen::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

}  // namespace spr_tools
