#include "spr_lan/session.h"

#include <cstring>

namespace spr_lan {
namespace {

std::string HexByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// How many of `size` bytes hold at most `codes` line ends, so that feeding
// them completes at most `codes` codes.
size_t BytesForCodes(const char* data, size_t size, size_t codes) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    if (--codes == 0) return i + 1;
  }
  return size;
}

}  // namespace

Session::Session(SocketHandle socket, std::string ip,
                 const SessionContext& context)
    : socket_(socket), ip_(std::move(ip)), context_(context) {}

Session::Next Session::Answer(Clock::time_point now, bool readable) {
  if (has_answers()) return Next::kWrite;
  if (input_fed_ == input_size_ && readable && !Receive(now)) return Next::kEnd;
  if (input_fed_ < input_size_) AnswerBatch(now);
  DropStalledLine(now);
  return has_answers() ? Next::kWrite : Next::kRead;
}

Session::Next Session::Send(Clock::time_point now) {
  if (!SendAnswers(now)) return Next::kEnd;
  return has_answers() ? Next::kWrite : Next::kRead;
}

std::optional<Session::Clock::time_point> Session::Deadline() const {
  if (has_answers()) return send_deadline_;
  if (input_fed_ < input_size_) return received_at_;
  if (framer_.HasPartialLine()) return line_deadline_;
  return std::nullopt;
}

bool Session::Receive(Clock::time_point now) {
  const int64_t got = spr::Receive(socket_, input_, sizeof input_);
  if (got == spr::kWouldBlock) return true;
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
  received_at_ = now;
  return true;
}

void Session::AnswerBatch(Clock::time_point now) {
  const char* const bytes = input_ + input_fed_;
  const size_t size =
      BytesForCodes(bytes, input_size_ - input_fed_, kAnswersPerBatch);
  input_fed_ += size;
  output_size_ = 0;
  output_sent_ = 0;
  send_deadline_ = now + std::chrono::milliseconds(kSendTimeoutMs);
  const bool had_partial_line = framer_.HasPartialLine();
  line_event_ = false;
  framer_.Feed(bytes, size, this);
  if (framer_.HasPartialLine() && (!had_partial_line || line_event_))
    line_deadline_ =
        received_at_ + std::chrono::milliseconds(context_.line_timeout_ms);
}

bool Session::SendAnswers(Clock::time_point now) {
  if (output_sent_ == output_size_) return true;
  const int64_t sent = spr::SendSome(socket_, output_ + output_sent_,
                                     output_size_ - output_sent_);
  if (sent < 0) {
    ended_ = "send failed: " + spr::LastSocketError();
    return false;
  }
  if (sent > 0) {
    output_sent_ += static_cast<size_t>(sent);
    send_deadline_ = now + std::chrono::milliseconds(kSendTimeoutMs);
  } else if (now >= send_deadline_) {
    ended_ = "send failed: no answer taken within " +
             std::to_string(kSendTimeoutMs) + " ms";
    return false;
  }
  return true;
}

// A code must be complete within the line timeout of its first bytes;
// otherwise it is dropped and the connection goes on.
void Session::DropStalledLine(Clock::time_point now) {
  if (!framer_.HasPartialLine() || now < line_deadline_) return;
  context_.log->Refused(
      Refusal::kLineStalled, ip_,
      "unfinished line dropped: " + std::to_string(framer_.DropPartialLine()) +
          " bytes and no line end within " +
          std::to_string(context_.line_timeout_ms) + " ms");
}

void Session::OnCode(const char* code, size_t /*size*/) {
  line_event_ = true;
  if (context_.stopping->load()) return;
  char* answer = output_ + output_size_;
  std::memset(answer, 0, kMaxAnswerBytes);
  std::memset(text2_, 0, sizeof text2_);
  int32_t number1 = 0;
  int32_t number2 = 0;
  context_.on_query(ip_.c_str(), code, answer, &number1, &number2, text2_);
  const size_t length = strnlen(answer, kMaxAnswerBytes);
  answer[length] = '\r';
  answer[length + 1] = '\n';
  output_size_ += length + 2;
}

void Session::OnDropped(DropReason reason, unsigned char byte) {
  line_event_ = true;
  if (reason == DropReason::kTooLong) {
    context_.log->Refused(Refusal::kLineTooLong, ip_,
                          "line dropped: longer than " +
                              std::to_string(kMaxCodeBytes) + " bytes");
  } else {
    context_.log->Refused(Refusal::kBadByte, ip_,
                          "line dropped: byte " + HexByte(byte) +
                              " is not a printable character");
  }
}

}  // namespace spr_lan
