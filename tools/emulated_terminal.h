// An emulated price-checker terminal of the escape-code protocol: it sends
// each scanned code to the server and draws the answer on its screen. The
// way to the server (TCP either way round, or UDP) is a TerminalLink.
//
// Not thread-safe: one terminal, one thread.
#pragma once

#include <string>

#include "tools/scan_message.h"
#include "tools/terminal_screen.h"

namespace spr_tools {

enum class LinkStatus { kData, kTimeout, kClosed };

// The terminal's way to the server.
class TerminalLink {
 public:
  virtual ~TerminalLink() = default;
  // Sends one message; false, with *error, when the link broke.
  virtual bool Send(const std::string& bytes, std::string* error) = 0;
  // Waits up to `timeout_ms` for what the server sends and sets *bytes to
  // it: what has arrived on a connection, one datagram otherwise.
  virtual LinkStatus Receive(int timeout_ms, std::string* bytes) = 0;
  // Answers a command that asks for data, where it came from.
  virtual bool Reply(const std::string& bytes) = 0;
  // True when every Receive brings a message whole (datagrams); false for
  // a byte stream, whose answer ends when nothing more comes for a while.
  virtual bool datagrams() const = 0;
};

enum class ScanOutcome {
  kAnswered,
  kNoAnswer,  // nothing came in time; the link still works
  kLost,      // the link broke; the next Scan makes a new one
};

class EmulatedTerminal {
 public:
  // How long a stream's answer may pause before it counts as complete.
  static constexpr int kQuietMs = 100;

  // `link` must outlive the terminal.
  EmulatedTerminal(TerminalLink* link, ScanForm form, bool raw, int timeout_ms,
                   std::string version, ScreenModel screen = {},
                   TerminalCodePage page = TerminalCodePage::kCp852);

  // Sends `code` and waits for the answer. *printed gets what to show: the
  // screen as a customer sees it (or with `raw` the answer's bytes and a
  // newline), or why there is none.
  ScanOutcome Scan(const std::string& code, std::string* printed);

 private:
  // Draws `bytes` and sends back what the commands in them ask for.
  void Take(const std::string& bytes);

  TerminalLink* const link_;
  const ScanForm form_;
  const bool raw_;
  const int timeout_ms_;
  TerminalScreen screen_;
  std::string received_;  // the answer's bytes, for `raw`
};

}  // namespace spr_tools
