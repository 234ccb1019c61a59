/*
 * Counts connections under one mutex. TryAdd checks the total limit first, then the per-address
 * one, and counts a connection only when both pass. Remove undoes one count and drops an address
 * whose count reaches zero.
 */
#include "spr_lan/connection_counts.h"

namespace spr_lan {

bool ConnectionCounts::TryAdd(const std::string& ip, Refusal* kind,
                              std::string* why) {
  spr::MutexLock lock(&mu_);
  // The total is checked before the address, so a full service refuses even a new address with
  // kTooManyConnections.
  if (total_ >= max_total_) {
    *kind = Refusal::kTooManyConnections;
    *why = "connection refused: already " + std::to_string(total_) +
           " connections (max_connections)";
    return false;
  }
  int& from_ip = from_[ip];
  if (from_ip >= max_per_address_) {
    *kind = Refusal::kTooManyFromAddress;
    *why = "connection refused: already " + std::to_string(from_ip) +
           " connections from this address (max_connections_per_address)";
    return false;
  }
  ++from_ip;
  ++total_;
  return true;
}

void ConnectionCounts::Remove(const std::string& ip) {
  spr::MutexLock lock(&mu_);
  const auto it = from_.find(ip);
  // An address that was never counted is ignored, and the total is left as it is.
  if (it == from_.end()) return;
  if (--it->second == 0) from_.erase(it);
  --total_;
}

size_t ConnectionCounts::total() const {
  spr::MutexLock lock(&mu_);
  return total_;
}

}  // namespace spr_lan
