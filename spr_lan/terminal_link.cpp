/*
 * Drives one outgoing TCP connection to a terminal through three states that the loop sees through
 * Wanted, Deadline and Step. In the first it waits for due_ms_ with no socket; in the second it
 * connects without blocking until the socket is writable or 10 s pass; in the third a Session
 * answers lines. Attempt starts a connect, FinishConnecting turns it into a session, and GoOn acts
 * on what the session returns. Every failure or end goes through Lose, which closes the socket,
 * takes the next Backoff pause and reports the state to the board and the log.
 */
#include "spr_lan/terminal_link.h"

#include <algorithm>

namespace spr_lan {

// Returns the current pause and doubles the next one, capped at kLastReconnectMs: after 16000
// comes 30000, not 32000.
int64_t Backoff::NextDelayMs() {
  const int64_t delay = next_ms_;
  next_ms_ = std::min(next_ms_ * 2, kLastReconnectMs);
  return delay;
}

TerminalLink::TerminalLink(const Endpoint& at, Responder* responder,
                           SocketKeeper* keeper, const SessionLimits& limits,
                           TerminalBoard* board, size_t index)
    : at_(at),
      ip_(FormatIpAddress(Unmapped(at.ip))),
      responder_(responder),
      keeper_(keeper),
      limits_{limits.line_timeout_ms, 0, limits.max_queries_per_second},
      board_(board),
      index_(index) {}

TerminalLink::~TerminalLink() {
  // The session is dropped before the socket it was built on is closed; Lose keeps the same order.
  session_.reset();
  if (socket_ != spr::kNoSocket) keeper_->Close(socket_);
}

spr::PollItem TerminalLink::Wanted(int64_t /*now_ms*/) const {
  unsigned want = spr::kPollRead;
  // Write readiness replaces read while a non-blocking connect is pending, since a finished
  // connect shows as writable, and also while answers wait to go.
  if (connecting_ || wants_write_) want = spr::kPollWrite;
  return {socket_, want, 0};
}

int64_t TerminalLink::Deadline() const {
  // Without a session, due_ms_ is either the next attempt or the connect time limit.
  if (session_ == nullptr) return due_ms_;
  const std::optional<int64_t> deadline = session_->Deadline();
  return deadline ? *deadline : kNever;
}

bool TerminalLink::Step(int64_t now_ms, unsigned found) {
  if (session_ != nullptr) {
    Answer(now_ms, found);
  } else if (connecting_) {
    FinishConnecting(now_ms, found);
  } else if (now_ms >= due_ms_) {
    Attempt(now_ms);
  }
  return true;
}

bool TerminalLink::Send(int64_t now_ms) {
  if (session_ != nullptr && session_->has_answers())
    GoOn(session_->Send(now_ms), now_ms);
  return true;
}

void TerminalLink::Stop() {
  if (!connected()) return;
  // An exception from the log is caught and dropped here.
  try {
    log().Connection(ConnectionEvent::kDisconnected, ip_,
                     "terminal disconnected: library stopping");
  } catch (...) {
  }
}

void TerminalLink::Attempt(int64_t now_ms) {
  log().Connection(ConnectionEvent::kConnecting, ip_,
                   "connecting to terminal " + FormatEndpoint(at_));
  board_->Connecting(index_);
  spr::Socket socket;
  std::string error;
  const spr::ConnectStatus status =
      spr::StartConnect(at_, spr::SocketOptions{}, &socket, &error);
  if (status == spr::ConnectStatus::kFailed) {
    Lose(now_ms, "terminal not reached: " + error);
    return;
  }
  socket_ = socket.Release();
  keeper_->Keep(socket_);
  spr::SetKeepAlive(socket_, kKeepAliveIdleS, kKeepAliveIntervalS);
  connecting_ = true;
  due_ms_ = now_ms + kConnectTimeoutMs;
  // A connect that completed at once takes the same FinishConnecting path as one the poll reports
  // writable.
  if (status == spr::ConnectStatus::kConnected)
    FinishConnecting(now_ms, spr::kPollWrite);
}

void TerminalLink::FinishConnecting(int64_t now_ms, unsigned found) {
  if (found == 0) {
    // found 0 means the deadline woke the link, and the attempt is given up only once due_ms_ is
    // reached: started at 5000, it is given up at 15000 with "no connection within 10 s".
    if (now_ms >= due_ms_)
      Lose(now_ms, "terminal not reached: " + FormatEndpoint(at_) +
                       ": no connection within " +
                       std::to_string(kConnectTimeoutMs / 1000) + " s");
    return;
  }
  std::string why;
  if (!spr::FinishConnect(socket_, &why)) {
    Lose(now_ms, "terminal not reached: " + FormatEndpoint(at_) + ": " + why);
    return;
  }
  connecting_ = false;
  session_ =
      std::make_unique<Session>(Transport::kTerminals, socket_, ip_, responder_, limits_, now_ms);
  connected_at_ms_ = now_ms;
  board_->Connected(index_, now_ms);
  log().Connection(ConnectionEvent::kConnected, ip_, "terminal connected");
}

void TerminalLink::Answer(int64_t now_ms, unsigned found) {
  GoOn(session_->Answer(now_ms, (found & spr::kPollRead) != 0), now_ms);
}

void TerminalLink::GoOn(Session::Next next, int64_t now_ms) {
  if (next == Session::Next::kEnd) {
    const std::string why = session_->ended();
    // A session that got a line or lasted 30 s resets the pauses, so NextDelayMs in Lose returns
    // 1000. One that ended sooner without a line keeps doubling.
    if (session_->had_a_line() || now_ms - connected_at_ms_ >= kLastReconnectMs)
      backoff_.Reset();
    Lose(now_ms, why.empty() ? "terminal connection lost"
                             : "terminal connection lost: " + why);
    return;
  }
  wants_write_ = next == Session::Next::kWrite;
}

void TerminalLink::Lose(int64_t now_ms, const std::string& what) {
  session_.reset();
  if (socket_ != spr::kNoSocket) keeper_->Close(socket_);
  socket_ = spr::kNoSocket;
  connecting_ = false;
  wants_write_ = false;
  const int64_t delay = backoff_.NextDelayMs();
  due_ms_ = now_ms + delay;
  board_->Waiting(index_, due_ms_, what);
  log().Connection(
      ConnectionEvent::kDisconnected, ip_,
      what + "; next attempt in " + std::to_string(delay / 1000) + " s");
}

}  // namespace spr_lan
