// One checker connection: cuts its bytes into codes, asks the service for
// each answer and sends the answers back. Driven by the network thread
// that owns the connection: it never waits, it says what it waits for.
//
// A connection holds at most one read of input and one batch of answers:
// while answers wait to be taken, no more input is read or answered, so a
// checker that sends and never reads costs bounded memory.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "checkerlib/checker_library.h"
#include "platform/socket.h"
#include "spr_lan/library_log.h"
#include "spr_lan/line_framer.h"

namespace spr_lan {

using spr::SocketHandle;

// A checker that takes no bytes of its answers for this long loses its
// connection.
inline constexpr int kSendTimeoutMs = 10000;

struct SessionContext {
  QueryCallback on_query;
  LibraryLog* log;
  const std::atomic<bool>* stopping;  // set by the library's stop
  int line_timeout_ms;
};

class Session final : private LineSink {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Next {
    kRead,   // wait for input
    kWrite,  // wait for room to send the answers left
    kEnd,    // the connection is over; ended() says why
  };

  // `context` must outlive the session. The session does not close the
  // socket.
  Session(SocketHandle socket, std::string ip, const SessionContext& context);

  // Answers what it can now without sending: a batch of the codes
  // already received, or, when `readable`, of the input that arrived
  // (taken once). Nothing while answers wait to be sent. Drops an
  // unfinished line whose time is up.
  Next Answer(Clock::time_point now, bool readable);
  // Sends what it can of the answers waiting.
  Next Send(Clock::time_point now);
  bool has_answers() const { return output_sent_ < output_size_; }
  // When Answer or Send must run even if the socket stays quiet: the
  // unsent answers' deadline, at once for codes received and not answered
  // yet, or the unfinished line's deadline.
  std::optional<Clock::time_point> Deadline() const;

  SocketHandle socket() const { return socket_; }
  const std::string& ip() const { return ip_; }
  // Why the connection ended: "" when the checker closed it.
  const std::string& ended() const { return ended_; }

 private:
  // Room for one answer in the output buffer: the answer and CR LF.
  static constexpr size_t kSlotBytes = kMaxAnswerBytes + 2;
  static constexpr size_t kAnswersPerBatch = 16;
  static constexpr size_t kReceiveBytes = 4096;

  void OnCode(const char* code, size_t size) override;
  void OnDropped(DropReason reason, unsigned char byte) override;
  // Feeds the framer the received bytes that hold at most one batch of
  // codes; the checker has kSendTimeoutMs from `now` to take them.
  void AnswerBatch(Clock::time_point now);
  // Sends what it can of the answers; false, with ended_, when the
  // connection broke or the checker took nothing for kSendTimeoutMs.
  bool SendAnswers(Clock::time_point now);
  bool Receive(Clock::time_point now);
  void DropStalledLine(Clock::time_point now);

  const SocketHandle socket_;
  const std::string ip_;
  const SessionContext context_;
  LineFramer framer_;
  // A line ended or was dropped during the last Feed, so a partial line
  // after it is a new one.
  bool line_event_ = false;
  // When the unfinished line must be complete: line_timeout_ms after its
  // first bytes came, however slowly the rest trickles in.
  Clock::time_point line_deadline_;
  std::string ended_;

  // The last read, and how far the framer has been fed with it.
  char input_[kReceiveBytes];
  size_t input_size_ = 0;
  size_t input_fed_ = 0;
  Clock::time_point received_at_;

  // Answers in wire form, each written by the callback in place; sent
  // from output_sent_ on.
  char output_[kAnswersPerBatch * kSlotBytes];
  size_t output_size_ = 0;
  size_t output_sent_ = 0;
  Clock::time_point send_deadline_;
  char text2_[kMaxText2Bytes];
};

}  // namespace spr_lan
