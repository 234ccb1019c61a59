/*
 * Interprets the bytes a server sends to an escape-code terminal: it draws text onto a canvas and
 * keeps notes of everything it cannot draw. Feed runs a three-state machine. Text bytes go through
 * the code page decoder and are drawn at the cursor. ESC switches to reading one command byte.
 * Commands that take parameters collect them in params_ until their fixed count or their ETX, then
 * Run acts on them. The pixel cursor x_/y_ and the font are shared by the cursor commands, Draw,
 * DrawAligned and NewLine. TakeView and TakeReplies hand out the screen with its notes and the
 * terminal's answers, and empty the notes and replies they hand out.
 */
#include "tools/terminal_screen.h"

#include <algorithm>
#include <cstdio>

namespace spr_tools {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kEtx = 0x03;
// Parameter bytes are offsets from '0': 0x30 means 0 and 0x31 means 1.
constexpr unsigned char kZero = 0x30;  // parameters count from this byte
// A text parameter longer than this has lost its ETX.
constexpr size_t kMaxTextParameter = 1024;

// The parameters a command takes: fixed bytes, then perhaps a text up to
// ETX. Unknown commands take none.
struct Shape {
  // The number of parameter bytes that always come first.
  int fixed;
  // Whether a text ending in ETX follows the fixed bytes.
  bool text;
};

// Codes that are not listed fall to {0, false}, so Command passes them at once to Simple, which
// notes them as unknown.
Shape ShapeOf(unsigned char command) {
  switch (command) {
    case 0x27:  // cursor to text column, row
    case 0x2C:  // cursor to pixel
    case 0x44:  // older colour terminals: pixel position
      return {2, false};
    case 0x2D:  // word wrap
    case 0x42:  // font
    case 0x58:  // older terminals: a stored picture
    case 0x5B:  // scanning
    case 0x5C:  // backlight
    case 0x5D:  // older terminals: scanner sleep or wake
    case 0x70:  // older terminals: where scans go
      return {1, false};
    case 0x2E:  // aligned text
      return {1, true};
    case 0xF0:  // picture
      return {0, true};
    default:
      return {0, false};
  }
}

// For example, byte 27 gives "0x1B".
std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// Re-encodes decoded characters so they can be placed in a note.
std::string Utf8(std::u32string_view text) {
  std::string utf8;
  for (const char32_t ch : text) AppendUtf8(ch, &utf8);
  return utf8;
}

}  // namespace

TerminalScreen::TerminalScreen(std::string version, ScreenModel model,
                               TerminalCodePage page)
    : version_(std::move(version)),
      model_(model),
      decoder_(page),
      font_(model.small),
      canvas_(model) {}

// For example, the bytes ESC, 0x27, '3' give "ESC 0x27 0x33".
std::string DescribeCommand(std::string_view bytes) {
  std::string text;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (!text.empty()) text += ' ';
    text += byte == kEsc ? "ESC" : byte == kEtx ? "ETX" : Hex(byte);
  }
  return text;
}

// state_, command_ and params_ survive between calls, so a command split across two reads is
// carried on from where it stopped.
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

// ESC and ETX end a text only after all the fixed bytes are in, so an ESC or ETX among the fixed
// bytes counts as a parameter value. For example, ESC 0x2E '4' 'H' 'i' ETX collects "4Hi" and then
// runs it.
void TerminalScreen::Parameter(unsigned char byte) {
  const Shape shape = ShapeOf(command_);
  const bool fixed_done = params_.size() >= static_cast<size_t>(shape.fixed);
  const std::string command =
      std::string(1, kEsc) + static_cast<char>(command_);
  // The unfinished command is dropped rather than run, and this ESC starts the next one.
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
  // A fixed-size command runs as soon as its count is reached. A text longer than 1024 bytes is
  // dropped with a note, and the bytes after it are read as screen text.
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

// CR and LF reset the decoder, so a partial multi-byte sequence does not carry into the next line.
// Other control bytes are noted, not drawn. Nothing is drawn until Take yields a whole character.
void TerminalScreen::Text(unsigned char byte) {
  char32_t ch = 0;
  if (byte == kEsc) {
    decoder_.Reset();
    state_ = State::kEscape;
  } else if (byte == '\r' || byte == '\n') {
    decoder_.Reset();
    NewLine();
  } else if (byte < 0x20) {
    Note("[control byte " + Hex(byte) + "]");
  } else if (decoder_.Take(byte, &ch)) {
    Draw(ch);
  }
}

// Commands with no parameters run here at once; the others wait in kParameters for their bytes.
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

// 0x40 and 0x41 depend on the model: only older terminals sleep and wake. asleep_ changes only
// what TakeView shows, and text fed while asleep is still drawn. The version answers are added to
// replies_ for TakeReplies.
void TerminalScreen::Simple(unsigned char command) {
  switch (command) {
    case 0x24:
    case 0x25:
      Clear();
      break;
    case 0x40:
      if (model_.older) {
        Clear();
        asleep_ = true;
        Note("[asleep: screen, scanner and backlight off until ESC 0x41]");
      } else {
        Note("[ESC 0x40: nothing here; older terminals go to sleep]");
      }
      break;
    case 0x41:
      // Returning Note's void result ends the case early, so asleep_ is left as it was.
      if (!model_.older) return Note("[unknown command ESC 0x41]");
      asleep_ = false;
      Note("[woken up]");
      break;
    case 0x7C:
      Note("[output pin pulsed (older terminals)]");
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

// Run is called only once the fixed bytes are complete, so p(0) and p(1) are in range for the
// commands that read them. bad() describes the command and its fixed bytes only, not any text.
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
      // 0x27 counts in text cells. Parameters "32" with a 12x24 font put the cursor at pixel
      // 36,48. An older terminal uses 8-pixel steps across, giving 24,48.
      if (command_ == 0x27) {
        // Older terminals count 8-pixel steps across whatever the font.
        x_ *= model_.older ? 8 : font_.width;
        y_ *= font_.height;
      }
      break;
    case 0x44:
      Note("[older colour terminals' pixel position " + Hex(p(0)) + " " +
           Hex(p(1)) + "]");
      break;
    case 0x58:
      Note("[stored picture " + Hex(p(0)) + " (older terminals)]");
      break;
    case 0x5D:
      Note("[scanner " + std::string(p(0) == kZero ? "asleep" : "awake") +
           " (older terminals)]");
      break;
    case 0x70:
      Note("[scans sent to " + Hex(p(0)) + " (older terminals)]");
      break;
    case 0x2D:
      // Only '0' (off) or '1' (on) is accepted.
      if (p(0) != kZero && p(0) != kZero + 1) return bad();
      wrap_ = p(0) == kZero + 1;
      break;
    case 0x2E:
      // Codes 0 to 14 ('0' to '>'); DrawAligned maps each one to a position.
      if (p(0) < kZero || p(0) > 0x3E) return bad();
      DrawAligned(p(0), std::string_view(params).substr(1));
      break;
    case 0x42:
      if (!SetFont(p(0))) return bad();
      break;
    case 0x5B:
    case 0x5C:
      if (p(0) != kZero && p(0) != kZero + 1) return bad();
      Note(std::string(command_ == 0x5B ? "[scanning " : "[backlight ") +
           (p(0) == kZero ? "off]" : "on]"));
      break;
    case 0xF0:
      Note("[picture " + Utf8(decoder_.Decode(params)) + " at " +
           std::to_string(x_) + "," + std::to_string(y_) + "]");
      break;
  }
}

// '0' picks the model's small font and '1' its large one. Newer terminals also take '2' to '@',
// which set heights in 6-pixel steps with half that width: '2' gives 3x6 and '@' gives 45x90. A
// rejected parameter leaves the font unchanged.
bool TerminalScreen::SetFont(unsigned char parameter) {
  if (parameter == kZero) {
    font_ = model_.small;
  } else if (parameter == kZero + 1) {
    font_ = model_.large;
  } else if (parameter >= 0x32 && parameter <= 0x40 && !model_.older) {
    const int height = 6 * (parameter - kZero - 1);
    font_ = {height / 2, height};
  } else {
    return false;
  }
  return true;
}

void TerminalScreen::Clear() {
  canvas_.Clear();
  x_ = y_ = 0;
}

// Nothing limits y_ to the screen's height; the canvas counts what falls beyond it.
void TerminalScreen::NewLine() {
  x_ = 0;
  y_ += font_.height;
}

// Wrapping happens only after the first character of a line. A character wider than the screen
// therefore still takes a line of its own, and whatever falls outside is counted as clipped.
void TerminalScreen::Draw(char32_t ch) {
  const int width = model_.WidthOf(ch, font_);
  if (wrap_ && x_ > 0 && x_ + width > model_.width) NewLine();
  canvas_.Put(ch, x_, y_, font_, width);
  x_ += width;
}

void TerminalScreen::DrawAligned(unsigned char alignment,
                                 std::string_view bytes) {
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
  std::u32string text = decoder_.Decode(bytes);
  // The text is cut before it is split, so CR and LF count toward max_aligned.
  if (text.size() > model_.max_aligned) {
    Note("[aligned text of " + std::to_string(text.size()) +
         " characters: the terminal takes " +
         std::to_string(model_.max_aligned) + "]");
    text.resize(model_.max_aligned);
  }
  // CR and LF each start a new line.
  std::vector<std::u32string_view> lines;
  // When nothing more is found, end is npos and substr takes the rest. A CR LF pair therefore
  // produces an empty line between the two.
  for (size_t start = 0;;) {
    const size_t end = text.find_first_of(U"\r\n", start);
    lines.push_back(std::u32string_view(text).substr(start, end - start));
    if (end == std::u32string::npos) break;
    start = end + 1;
  }
  const int block = static_cast<int>(lines.size()) * font_.height;
  // Vertical placement puts the block of lines at the top, middle or bottom. A block taller than
  // the screen is kept at 0.
  const int top =
      down < 0 ? y_ : std::max(0, (model_.height - block) * down / 2);
  int x = x_;
  for (size_t i = 0; i < lines.size(); ++i) {
    int width = 0;
    for (const char32_t ch : lines[i]) width += model_.WidthOf(ch, font_);
    // For example, a 60-pixel line centred on a 240-pixel screen starts at (240-60)*1/2 = 90. A
    // line wider than the screen starts at 0.
    x = across < 0 ? x_ : std::max(0, (model_.width - width) * across / 2);
    const int y = top + static_cast<int>(i) * font_.height;
    for (const char32_t ch : lines[i]) {
      const int ch_width = model_.WidthOf(ch, font_);
      canvas_.Put(ch, x, y, font_, ch_width);
      x += ch_width;
    }
    y_ = y;
  }
  // Afterwards the cursor sits at the end of the last line drawn.
  x_ = x;
}

std::string TerminalScreen::TakeView() {
  // Sleep takes priority over the canvas, even when text was drawn while asleep.
  std::string view = asleep_           ? "[screen off: asleep]\n"
                     : canvas_.empty() ? "[empty screen]\n"
                                       : canvas_.Lines();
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
  // The swap leaves replies_ empty for the next answers.
  replies.swap(replies_);
  return replies;
}

}  // namespace spr_tools
