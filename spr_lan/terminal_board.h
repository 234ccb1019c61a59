// What the loop tells the status page of the terminals it connects to:
// each one's state as it changes. The loop writes, the HTTP thread reads:
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "spr_lan/http_pages.h"
#include "spr_lan/ip_address.h"

namespace spr_lan {

class TerminalBoard {
 public:
  explicit TerminalBoard(const std::vector<Endpoint>& terminals);

  // Times are the library clock's milliseconds.
  void Connecting(size_t terminal) EXCLUDES(mu_);
  void Connected(size_t terminal, int64_t now_ms) EXCLUDES(mu_);
  void Waiting(size_t terminal, int64_t next_attempt_ms,
               const std::string& why) EXCLUDES(mu_);

  std::vector<TerminalState> Read(int64_t now_ms) const EXCLUDES(mu_);

 private:
  struct Entry {
    enum State { kConnecting, kConnected, kWaiting } state = kConnecting;
    int64_t at_ms = 0;  // connected at, or the next attempt
    std::string last_error;
  };

  const std::vector<std::string> endpoints_;
  mutable spr::Mutex mu_;
  std::vector<Entry> entries_ GUARDED_BY(mu_);
};

}  // namespace spr_lan
