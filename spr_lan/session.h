// One TCP connection to a checker or terminal, whichever side opened it:
// cuts its bytes into lines, has the responder answer each and sends the
// answers back. Driven by the library's loop: it never waits, it says what
// it waits for.
//
// A connection holds at most one read of input and one batch of answers:
// while answers wait to be taken, no more input is read or answered, so a
// checker that sends and never reads costs bounded memory. Its lookups are
// held to max_queries_per_second, and a connection a checker opened ends
// when no complete message came for idle_timeout_s.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "spr_lan/line_framer.h"
#include "spr_lan/query_pace.h"
#include "spr_lan/responder.h"

namespace spr_lan {

using spr::SocketHandle;

// A checker that takes no bytes of its answers for this long loses its
// connection.
inline constexpr int kSendTimeoutMs = 10000;

struct SessionLimits {
  int line_timeout_ms = 0;
  // The connection ends when no complete message came for this long; 0:
  // never (connections the library opened to terminals).
  int64_t idle_timeout_ms = 0;
  int max_queries_per_second = 0;  // 0: no limit
};

class Session final : private LineSink {
 public:
  enum class Next {
    kRead,   // wait for input
    kWrite,  // wait for room to send the answers left
    kEnd,    // the connection is over; ended() says why
  };

  // `responder` must outlive the session. The session does not close the
  // socket. Times are the library clock's milliseconds; the connection
  // was made at `now_ms`.
  Session(Transport transport, SocketHandle socket, std::string ip,
          Responder* responder, const SessionLimits& limits, int64_t now_ms);

  // Answers what it can now without sending: a batch of the lines
  // already received, or, when `readable`, of the input that arrived
  // (taken once). Nothing while answers wait to be sent. Drops an
  // unfinished line whose time is up, and ends an idle connection.
  Next Answer(int64_t now_ms, bool readable);
  // Sends what it can of the answers waiting.
  Next Send(int64_t now_ms);
  bool has_answers() const { return output_sent_ < output_size_; }
  // When Answer or Send must run even if the socket stays quiet: the
  // unsent answers' deadline, at once for lines received and not answered
  // yet, or the unfinished line's deadline.
  std::optional<int64_t> Deadline() const;

  SocketHandle socket() const { return socket_; }
  const std::string& ip() const { return ip_; }
  // Why the connection ended: "" when the peer closed it.
  const std::string& ended() const { return ended_; }
  // Whether a complete line came (answered, refused or dropped).
  bool had_a_line() const { return had_a_line_; }

 private:
  static constexpr size_t kAnswersPerBatch = 16;
  static constexpr size_t kReceiveBytes = 4096;

  void OnCode(const char* line, size_t size) override;
  void OnDropped(DropReason reason, unsigned char byte) override;
  // Feeds the framer the received bytes that hold at most one batch of
  // lines; the peer has kSendTimeoutMs from `now_ms` to take the answers.
  void AnswerBatch(int64_t now_ms);
  // Sends what it can of the answers; false, with ended_, when the
  // connection broke or the peer took nothing for kSendTimeoutMs.
  bool SendAnswers(int64_t now_ms);
  bool Receive(int64_t now_ms);
  void DropStalledLine(int64_t now_ms);
  // When the connection counts as idle; nullopt: never.
  std::optional<int64_t> IdleDeadline() const;
  bool EndIfIdle(int64_t now_ms);

  const Transport transport_;
  const SocketHandle socket_;
  const std::string ip_;
  Responder* const responder_;
  const SessionLimits limits_;
  LineFramer framer_;
  QueryPace pace_;
  // When the last complete message (or the connection) came.
  int64_t last_message_ms_;
  // A line ended or was dropped during the last Feed, so a partial line
  // after it is a new one.
  bool line_event_ = false;
  bool had_a_line_ = false;
  // When the unfinished line must be complete: line_timeout_ms after its
  // first bytes came, however slowly the rest trickles in.
  int64_t line_deadline_ms_ = 0;
  std::string ended_;

  // The last read, and how far the framer has been fed with it.
  char input_[kReceiveBytes];
  size_t input_size_ = 0;
  size_t input_fed_ = 0;
  int64_t received_at_ms_ = 0;

  // One batch of answers in wire form; sent from output_sent_ on.
  std::unique_ptr<char[]> output_;
  size_t output_size_ = 0;
  size_t output_sent_ = 0;
  int64_t send_deadline_ms_ = 0;
};

}  // namespace spr_lan
