// The connections checkers and browsers have open, in all and per address,
// held to max_connections and max_connections_per_address. The loop counts
// the TCP checkers, the HTTP thread the browsers: thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/mutex.h"
#include "spr_lan/library_log.h"

namespace spr_lan {

class ConnectionCounts {
 public:
  ConnectionCounts(size_t max_total, int max_per_address)
      : max_total_(max_total), max_per_address_(max_per_address) {}

  // Counts a new connection from `ip` when there is room for it; false,
  // with the refusal's kind and text, when there is none.
  bool TryAdd(const std::string& ip, Refusal* kind, std::string* why)
      EXCLUDES(mu_);
  // A connection TryAdd counted has ended.
  void Remove(const std::string& ip) EXCLUDES(mu_);
  size_t total() const EXCLUDES(mu_);

 private:
  const size_t max_total_;
  const int max_per_address_;
  mutable spr::Mutex mu_;
  size_t total_ GUARDED_BY(mu_) = 0;
  std::unordered_map<std::string, int> from_ GUARDED_BY(mu_);
};

}  // namespace spr_lan
