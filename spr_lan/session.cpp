/*
 * Reads bytes from one socket, answers them in batches and sends the answers without blocking on
 * the peer. Answer and Send report whether the caller should wait to write, to read or end the
 * session, and Deadline gives when it must be stepped even without socket activity. Each received
 * chunk is fed to the framer a few lines at a time; the framer calls OnCode or OnDropped back, and
 * OnCode appends the Responder's answer to output_. A new batch is fed only once the previous
 * batch's answers are all sent, because AnswerBatch overwrites the output buffer.
 */
#include "spr_lan/session.h"

namespace spr_lan {
namespace {

// How many of `size` bytes hold at most `lines` line ends, so that feeding
// them completes at most `lines` lines.
size_t BytesForLines(const char* data, size_t size, size_t lines) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    if (--lines == 0) return i + 1;
  }
  return size;
}

}  // namespace

// output_ has room for one answer per line in a batch, since BytesForLines caps a batch at
// kAnswersPerBatch line ends.
Session::Session(Transport transport, SocketHandle socket, std::string ip,
                 Responder* responder,
                 const SessionLimits& limits, int64_t now_ms)
    : transport_(transport),
      socket_(socket),
      ip_(std::move(ip)),
      responder_(responder),
      limits_(limits),
      framer_(responder->framing().line_rules()),
      pace_(limits.max_queries_per_second),
      last_message_ms_(now_ms),
      output_(new char[kAnswersPerBatch *
                       responder->framing().max_answer_bytes()]) {}

Session::Next Session::Answer(int64_t now_ms, bool readable) {
  if (has_answers()) return Next::kWrite;
  // Receives only after the previous chunk is fed completely, so input_ is never overwritten while
  // it still holds unfed bytes.
  if (input_fed_ == input_size_ && readable && !Receive(now_ms))
    return Next::kEnd;
  if (input_fed_ < input_size_) AnswerBatch(now_ms);
  DropStalledLine(now_ms);
  if (has_answers()) return Next::kWrite;
  return EndIfIdle(now_ms) ? Next::kEnd : Next::kRead;
}

Session::Next Session::Send(int64_t now_ms) {
  if (!SendAnswers(now_ms)) return Next::kEnd;
  return has_answers() ? Next::kWrite : Next::kRead;
}

std::optional<int64_t> Session::Deadline() const {
  if (has_answers()) return send_deadline_ms_;
  // Unfed input makes the deadline received_at_ms_, which has already passed, so the session is
  // stepped again at once to feed the next batch.
  if (input_fed_ < input_size_) return received_at_ms_;
  std::optional<int64_t> deadline = IdleDeadline();
  if (framer_.HasPartialLine() && (!deadline || line_deadline_ms_ < *deadline))
    deadline = line_deadline_ms_;
  return deadline;
}

std::optional<int64_t> Session::IdleDeadline() const {
  // An idle timeout of zero or less turns the idle check off.
  if (limits_.idle_timeout_ms <= 0) return std::nullopt;
  return last_message_ms_ + limits_.idle_timeout_ms;
}

// Input that holds no complete message keeps nobody's place for long.
bool Session::EndIfIdle(int64_t now_ms) {
  const std::optional<int64_t> deadline = IdleDeadline();
  // Only OnCode moves last_message_ms_, so dropped lines do not keep a connection alive.
  if (!deadline || now_ms < *deadline || input_fed_ < input_size_) return false;
  ended_ = "no complete message within " +
           std::to_string(limits_.idle_timeout_ms / 1000) +
           " s (idle_timeout_s)";
  responder_->log().Refused(transport_, Refusal::kIdle, ip_,
                            "connection closed: " + ended_);
  return true;
}

bool Session::Receive(int64_t now_ms) {
  const int64_t got = spr::Receive(socket_, input_, sizeof input_);
  if (got == spr::kWouldBlock) return true;
  // Zero bytes means the peer closed the connection; ended_ stays empty because this is no
  // failure.
  if (got == 0) {
    ended_.clear();
    return false;
  }
  if (got < 0) {
    ended_ = "receive failed: " + spr::LastSocketError();
    return false;
  }
  input_size_ = static_cast<size_t>(got);
  input_fed_ = 0;
  received_at_ms_ = now_ms;
  return true;
}

void Session::AnswerBatch(int64_t now_ms) {
  const char* const bytes = input_ + input_fed_;
  const size_t size =
      BytesForLines(bytes, input_size_ - input_fed_, kAnswersPerBatch);
  input_fed_ += size;
  output_size_ = 0;
  output_sent_ = 0;
  send_deadline_ms_ = now_ms + kSendTimeoutMs;
  const bool had_partial_line = framer_.HasPartialLine();
  line_event_ = false;
  framer_.Feed(bytes, size, this);
  // A partial line gets a new deadline when it appeared in this batch or followed a completed
  // line; e.g. with a 500 ms timeout and data received at 1000, the deadline is 1500.
  if (framer_.HasPartialLine() && (!had_partial_line || line_event_))
    line_deadline_ms_ = received_at_ms_ + limits_.line_timeout_ms;
}

bool Session::SendAnswers(int64_t now_ms) {
  if (output_sent_ == output_size_) return true;
  const int64_t sent = spr::SendSome(socket_, output_.get() + output_sent_,
                                     output_size_ - output_sent_);
  if (sent < 0) {
    ended_ = "send failed: " + spr::LastSocketError();
    return false;
  }
  if (sent > 0) {
    output_sent_ += static_cast<size_t>(sent);
    send_deadline_ms_ = now_ms + kSendTimeoutMs;
  } else if (now_ms >= send_deadline_ms_) {
    ended_ = "send failed: no answer taken within " +
             std::to_string(kSendTimeoutMs) + " ms";
    return false;
  }
  return true;
}

// A line must be complete within the line timeout of its first bytes;
// otherwise it is dropped and the connection goes on.
void Session::DropStalledLine(int64_t now_ms) {
  if (!framer_.HasPartialLine() || now_ms < line_deadline_ms_) return;
  responder_->log().Refused(
      transport_,
      Refusal::kLineStalled, ip_,
      "unfinished line dropped: " + std::to_string(framer_.DropPartialLine()) +
          " bytes and no line end within " +
          std::to_string(limits_.line_timeout_ms) + " ms");
}

void Session::OnCode(const char* line, size_t size) {
  line_event_ = true;
  had_a_line_ = true;
  last_message_ms_ = received_at_ms_;
  size_t laid_out = 0;
  // The answer is written after the batch's earlier answers, so their order on the wire follows
  // the order of the lines.
  if (responder_->Respond(transport_, ip_, &pace_, line, size, output_.get() + output_size_,
                          &laid_out))
    output_size_ += laid_out;
}

void Session::OnDropped(DropReason reason, unsigned char byte) {
  line_event_ = true;
  had_a_line_ = true;
  responder_->LogDropped(transport_, ip_, reason, byte);
}

}  // namespace spr_lan
