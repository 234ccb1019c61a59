// One terminal in its TCP-server mode: the library connects to it, keeps
// the connection and, after any loss, connects again after a pause that
// starts at 1 s and doubles up to 30 s. A connection that worked (a line
// came, or it lasted 30 s) starts the pauses at 1 s again; one the terminal
// ends at once does not. Connecting never waits: a terminal switched off
// delays nothing else. Driven by the library's loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "spr_lan/ip_address.h"
#include "spr_lan/library_log.h"
#include "spr_lan/responder.h"
#include "spr_lan/session.h"
#include "spr_lan/terminal_board.h"
#include "spr_lan/waitable.h"

namespace spr_lan {

inline constexpr int64_t kFirstReconnectMs = 1000;
inline constexpr int64_t kLastReconnectMs = 30000;
// A connection not made within this time is given up, and tried again.
inline constexpr int kConnectTimeoutMs = 10000;
// TCP keep-alive on a terminal's connection: a terminal switched off is
// noticed within about kKeepAliveIdleS + 5 * kKeepAliveIntervalS.
inline constexpr int kKeepAliveIdleS = 10;
inline constexpr int kKeepAliveIntervalS = 5;

// The pauses before the next attempt: 1 s, 2 s, 4 s, ... 30 s, 30 s, ...
class Backoff {
 public:
  int64_t NextDelayMs();
  void Reset() { next_ms_ = kFirstReconnectMs; }

 private:
  int64_t next_ms_ = kFirstReconnectMs;
};

class TerminalLink final : public Waitable {
 public:
  // All but `at` must outlive the link. The first attempt is due at once.
  // The connection is never idle: the library keeps it.
  // It tells `board` of its state as terminal `index`.
  TerminalLink(const Endpoint& at, Responder* responder, SocketKeeper* keeper,
               const SessionLimits& limits, TerminalBoard* board, size_t index);
  ~TerminalLink() override;
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  // The socket and its events; kNoSocket while waiting for the next
  // attempt.
  spr::PollItem Wanted(int64_t now_ms) const override;
  int64_t Deadline() const override;
  // Connects when due, finishes a connection, answers on a connected one;
  // the link itself is never over.
  bool Step(int64_t now_ms, unsigned found) override;
  // Sends a connected one's answers.
  bool Send(int64_t now_ms) override;
  // Says in the log that a connected terminal is left.
  void Stop() override;

  bool connected() const { return session_ != nullptr; }
  const std::string& ip() const { return ip_; }

 private:
  void Attempt(int64_t now_ms);
  void FinishConnecting(int64_t now_ms, unsigned found);
  void Answer(int64_t now_ms, unsigned found);
  // Goes on as the session's `next` says; at kEnd, loses the connection.
  void GoOn(Session::Next next, int64_t now_ms);
  // Closes the socket, says why, and waits before the next attempt.
  void Lose(int64_t now_ms, const std::string& what);
  LibraryLog& log() const { return responder_->log(); }

  const Endpoint at_;
  const std::string ip_;  // as the service and the log see the terminal
  Responder* const responder_;
  SocketKeeper* const keeper_;
  const SessionLimits limits_;
  TerminalBoard* const board_;
  const size_t index_;
  Backoff backoff_;

  SocketHandle socket_ = spr::kNoSocket;
  bool connecting_ = false;
  int64_t due_ms_ = 0;  // the next attempt, or the connection's time limit
  int64_t connected_at_ms_ = 0;
  std::unique_ptr<Session> session_;  // once connected
  bool wants_write_ = false;          // the session's answers wait to go
};

}  // namespace spr_lan
