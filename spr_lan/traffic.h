// What the library has done since it started, per way a checker reaches
// it: lookups asked of the service and requests refused. The status page
// and the metrics read it. Thread-safe: every transport counts from its
// own thread, the status reads from another.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace spr_lan {

enum class Transport {
  kTcp,        // connections checkers open to the listener
  kTerminals,  // connections to terminals in their TCP-server mode
  kUdp,
  kHttp,
  kCount
};
inline constexpr size_t kTransports = static_cast<size_t>(Transport::kCount);

// "tcp", "terminals", "udp", "http": the label in the status and metrics.
const char* TransportName(Transport transport);

class Traffic {
 public:
  void CountQuery(Transport transport) { ++queries_[Index(transport)]; }
  void CountRefusal(Transport transport) { ++refusals_[Index(transport)]; }
  uint64_t queries(Transport transport) const {
    return queries_[Index(transport)].load();
  }
  uint64_t refusals(Transport transport) const {
    return refusals_[Index(transport)].load();
  }

 private:
  static size_t Index(Transport transport) {
    return static_cast<size_t>(transport);
  }
  std::array<std::atomic<uint64_t>, kTransports> queries_{};
  std::array<std::atomic<uint64_t>, kTransports> refusals_{};
};

}  // namespace spr_lan
