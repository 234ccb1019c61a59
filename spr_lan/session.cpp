#include "spr_lan/session.h"

#include <algorithm>
#include <cstring>

namespace spr_lan {
namespace {

constexpr size_t kReceiveBytes = 4096;

std::string HexByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

}  // namespace

Session::Session(SocketHandle socket, std::string ip,
                 const SessionContext& context)
    : socket_(socket), ip_(std::move(ip)), context_(context) {}

std::string Session::Run() {
  char input[kReceiveBytes];
  for (;;) {
    std::string ended;
    if (!WaitForRestOfLine(&ended)) return ended;
    const int64_t got = Receive(socket_, input, sizeof input);
    if (got == 0) return "";
    if (got < 0) return "receive failed: " + LastSocketError();
    const auto received_at = std::chrono::steady_clock::now();
    const bool had_partial_line = framer_.HasPartialLine();
    line_event_ = false;
    framer_.Feed(input, static_cast<size_t>(got), this);
    if (framer_.HasPartialLine() && (!had_partial_line || line_event_))
      line_deadline_ =
          received_at + std::chrono::milliseconds(context_.line_timeout_ms);
    Flush();
    if (send_failed_) return "send failed: " + send_error_;
    if (context_.stopping->load()) return "library stopping";
  }
}

// A code must be complete within the line timeout of its first bytes;
// otherwise it is dropped and the connection goes on.
bool Session::WaitForRestOfLine(std::string* ended) {
  while (framer_.HasPartialLine()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        line_deadline_ - std::chrono::steady_clock::now());
    const int left_ms = static_cast<int>(std::max<int64_t>(
        0, std::min<int64_t>(left.count(), context_.line_timeout_ms)));
    switch (WaitReadable(socket_, nullptr, left_ms)) {
      case WaitStatus::kReadable:
      case WaitStatus::kWoken:
        return true;
      case WaitStatus::kTimeout:
        context_.log->Refused(Refusal::kLineStalled, ip_,
                              "unfinished line dropped: " +
                                  std::to_string(framer_.DropPartialLine()) +
                                  " bytes and no line end within " +
                                  std::to_string(context_.line_timeout_ms) +
                                  " ms");
        break;
      case WaitStatus::kFailed:
        *ended = "wait failed: " + LastSocketError();
        return false;
    }
  }
  return true;
}

void Session::OnCode(const char* code, size_t /*size*/) {
  line_event_ = true;
  if (send_failed_ || context_.stopping->load()) return;
  if (output_size_ + kSlotBytes > sizeof output_) Flush();
  if (send_failed_) return;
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

void Session::Flush() {
  if (!send_failed_ && !SendAll(socket_, output_, output_size_)) {
    send_failed_ = true;
    send_error_ = LastSocketError();
  }
  output_size_ = 0;
}

}  // namespace spr_lan
