/*
 * Turns one received line into a logged refusal or an answer. Respond stops early while the
 * library is stopping, lets the framing decide whether the line is a scan, then checks the
 * checker's pace; a passed scan clears the answer buffers, is counted, goes to the query callback,
 * and the framing lays the answer out into the caller's buffer. LogDroppedLine maps each drop
 * reason to its refusal kind and log text.
 */
#include "spr_lan/responder.h"

#include <cstring>

namespace spr_lan {
namespace {

// Upper-case hex with two digits always: 0x1B gives "0x1B", 7 gives "0x07".
std::string HexByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

}  // namespace

void LogDroppedLine(LibraryLog& log, Transport transport,
                    const std::string& ip, DropReason reason,
                    unsigned char byte) {
  // The switch has no default, so a reason outside these four logs nothing.
  switch (reason) {
    case DropReason::kTooLong:
      log.Refused(transport, Refusal::kLineTooLong, ip,
                    "line dropped: longer than " +
                        std::to_string(kMaxCodeBytes) + " bytes");
      break;
    case DropReason::kBadByte:
      log.Refused(transport, Refusal::kBadByte, ip,
                    "line dropped: byte " + HexByte(byte) +
                        " is not a printable character");
      break;
    case DropReason::kNoCode:
      log.Refused(transport, Refusal::kNoCode, ip,
                    "line dropped: no code after its prefix or tag");
      break;
    case DropReason::kNoGtin:
      log.Refused(transport, Refusal::kNoGtin, ip,
                    "line dropped: a GS1-128 code without a GTIN (01)");
      break;
  }
}

Responder::Responder(const Framing& framing, QueryCallback on_query,
                     LibraryLog* log, const std::atomic<bool>* stopping,
                     spr::Clock& clock)
    : framing_(framing),
      on_query_(on_query),
      log_(log),
      stopping_(stopping),
      clock_(clock) {}

bool Responder::Respond(Transport transport, const std::string& ip, QueryPace* pace,
                        const char* line, size_t size, char* out,
                        size_t* laid_out) {
  if (stopping_->load()) return false;
  const Decision decision = framing_.Decide(line, size);
  // A dropped line gets no answer and is not counted against the pace.
  if (decision.kind == Decision::kDropped) {
    LogDropped(transport, ip, decision.reason, decision.byte);
    return false;
  }
  // Non-scan messages are refused with their own refusal kind and are not looked up.
  if (decision.kind == Decision::kNotScan) {
    log_->Refused(transport, NotScanRefusal(decision.message), ip,
                  std::string("message not looked up: ") +
                      MessageKindText(decision.message));
    return false;
  }
  // The pace is consulted only for lines that passed framing, so malformed lines do not use up the
  // checker's allowance.
  if (!pace->Admit(clock_.MonotonicMs())) {
    log_->Refused(transport, Refusal::kTooFast, ip,
                  "query dropped: more than " +
                      std::to_string(pace->per_second()) +
                      " a second (max_queries_per_second)");
    return false;
  }
  // Cleared before every call so that a callback writing less than before leaves none of the last
  // answer's text.
  std::memset(answer_, 0, sizeof answer_);
  std::memset(text2_, 0, sizeof text2_);
  int32_t number1 = 0;
  int32_t number2 = 0;
  log_->traffic().CountQuery(transport);
  on_query_(ip.c_str(), decision.code, answer_, &number1, &number2, text2_);
  *laid_out = framing_.LayOut(answer_, decision.code, out);
  return true;
}

void Responder::LogDropped(Transport transport, const std::string& ip,
                           DropReason reason, unsigned char byte) {
  LogDroppedLine(*log_, transport, ip, reason, byte);
}

}  // namespace spr_lan
