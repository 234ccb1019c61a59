/*
 * Holds each terminal's connection state under one mutex as the link loop reports it, and turns it
 * into status rows for a reader on another thread. Endpoint texts are formatted once at
 * construction and never change. Entries start as connecting; Connecting, Connected and Waiting
 * each overwrite the one entry whose index matches the constructor's vector.
 */
#include "spr_lan/terminal_board.h"

#include <algorithm>

namespace spr_lan {
namespace {

std::vector<std::string> Formatted(const std::vector<Endpoint>& terminals) {
  std::vector<std::string> endpoints;
  for (const Endpoint& at : terminals) endpoints.push_back(FormatEndpoint(at));
  return endpoints;
}

}  // namespace

TerminalBoard::TerminalBoard(const std::vector<Endpoint>& terminals)
    : endpoints_(Formatted(terminals)), entries_(terminals.size()) {}

void TerminalBoard::Connecting(size_t terminal) {
  spr::MutexLock lock(&mu_);
  // at() throws std::out_of_range for an index past the terminals given to the constructor.
  entries_.at(terminal).state = Entry::kConnecting;
}

void TerminalBoard::Connected(size_t terminal, int64_t now_ms) {
  spr::MutexLock lock(&mu_);
  Entry& entry = entries_.at(terminal);
  entry.state = Entry::kConnected;
  entry.at_ms = now_ms;
}

void TerminalBoard::Waiting(size_t terminal, int64_t next_attempt_ms,
                            const std::string& why) {
  spr::MutexLock lock(&mu_);
  Entry& entry = entries_.at(terminal);
  entry.state = Entry::kWaiting;
  entry.at_ms = next_attempt_ms;
  entry.last_error = why;
}

std::vector<TerminalState> TerminalBoard::Read(int64_t now_ms) const {
  spr::MutexLock lock(&mu_);
  std::vector<TerminalState> states(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    TerminalState& state = states[i];
    state.endpoint = endpoints_[i];
    state.connected = entry.state == Entry::kConnected;
    // A connected entry shows how long it has lasted. A waiting one shows the time left to its
    // next attempt, clamped so an overdue attempt shows 0 (at_ms 12000, now 13000 gives 0).
    if (entry.state == Entry::kConnected)
      state.for_ms = now_ms - entry.at_ms;
    else if (entry.state == Entry::kWaiting)
      state.for_ms = std::max<int64_t>(entry.at_ms - now_ms, 0);
    state.last_error = entry.last_error;
  }
  return states;
}

}  // namespace spr_lan
