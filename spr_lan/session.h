// One checker connection: reads its codes, asks the service for each
// answer and sends the answers back. Runs on the connection's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "checkerlib/checker_library.h"
#include "spr_lan/library_log.h"
#include "spr_lan/line_framer.h"
#include "spr_lan/socket.h"

namespace spr_lan {

struct SessionContext {
  QueryCallback on_query;
  LibraryLog* log;
  const std::atomic<bool>* stopping;  // set by the library's stop
  int line_timeout_ms;
};

class Session final : private LineSink {
 public:
  // `socket` and `context` must outlive the session.
  Session(SocketHandle socket, std::string ip, const SessionContext& context);

  // Serves the checker until it disconnects, the connection fails or the
  // library stops. Returns why it ended ("" when the checker closed it).
  std::string Run();

 private:
  // Room for one answer in the output buffer: the answer and CR LF.
  static constexpr size_t kSlotBytes = kMaxAnswerBytes + 2;
  static constexpr size_t kOutputBytes = 16 * kSlotBytes;

  void OnCode(const char* code, size_t size) override;
  void OnDropped(DropReason reason, unsigned char byte) override;
  // While a code is unfinished, waits for more bytes until the line's
  // deadline, then drops it. False, with *ended, when waiting failed.
  bool WaitForRestOfLine(std::string* ended);
  // Sends the answers collected so far; on failure sets send_failed_.
  void Flush();

  const SocketHandle socket_;
  const std::string ip_;
  const SessionContext context_;
  LineFramer framer_;
  // A line ended or was dropped during the last Feed, so a partial line
  // after it is a new one.
  bool line_event_ = false;
  // When the unfinished line must be complete: line_timeout_ms after its
  // first bytes came, however slowly the rest trickles in.
  std::chrono::steady_clock::time_point line_deadline_;
  bool send_failed_ = false;
  std::string send_error_;
  // Answers in wire form, each written by the callback in place.
  char output_[kOutputBytes];
  size_t output_size_ = 0;
  char text2_[kMaxText2Bytes];
};

}  // namespace spr_lan
