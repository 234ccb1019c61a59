/*
 * Runs one scan of the emulated terminal. It sends the scan message over the TerminalLink,
 * collects the server's answer, and feeds it to the TerminalScreen, returning the replies the
 * screen's commands ask for. It then reports what to print and a ScanOutcome. Scan drives the
 * waiting, and Take is the one place where bytes reach both the raw buffer and the screen.
 */
#include "tools/emulated_terminal.h"

#include <utility>

namespace spr_tools {
namespace {

// Whole seconds are shown as seconds, others as milliseconds: 5000 gives "5 s" and 1500 gives
// "1500 ms".
std::string Duration(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                        : std::to_string(ms) + " ms";
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(TerminalLink* link, ScanForm form, bool raw,
                                   int timeout_ms, std::string version,
                                   ScreenModel screen, TerminalCodePage page)
    : link_(link),
      form_(std::move(form)),
      raw_(raw),
      timeout_ms_(timeout_ms),
      screen_(std::move(version), screen, page) {}

ScanOutcome EmulatedTerminal::Scan(const std::string& code,
                                   std::string* printed) {
  std::string error;
  if (!link_->Send(ScanMessage(form_, code), &error)) {
    *printed = "[connection lost: " + error + "]\n";
    return ScanOutcome::kLost;
  }
  // Cleared only after a successful send, so the raw view holds this answer's bytes alone.
  received_.clear();
  std::string bytes;
  LinkStatus status = link_->Receive(timeout_ms_, &bytes);
  if (status != LinkStatus::kData) {
    const bool lost = status == LinkStatus::kClosed;
    *printed = lost ? "[connection closed by the server]\n"
                    : "[no answer within " + Duration(timeout_ms_) + "]\n";
    return lost ? ScanOutcome::kLost : ScanOutcome::kNoAnswer;
  }
  Take(bytes);
  // The rest of a command cut short is waited for as long as an answer.
  while (screen_.InCommand() || !link_->datagrams()) {
    status =
        link_->Receive(screen_.InCommand() ? timeout_ms_ : kQuietMs, &bytes);
    if (status != LinkStatus::kData) break;
    Take(bytes);
  }
  *printed = raw_ ? received_ + "\n" : screen_.TakeView();
  if (status == LinkStatus::kClosed) {
    *printed += "[connection closed by the server]\n";
    return ScanOutcome::kLost;
  }
  return ScanOutcome::kAnswered;
}

void EmulatedTerminal::Take(const std::string& bytes) {
  received_ += bytes;
  screen_.Feed(bytes);
  const std::string replies = screen_.TakeReplies();
  if (!replies.empty()) link_->Reply(replies);
}

}  // namespace spr_tools
