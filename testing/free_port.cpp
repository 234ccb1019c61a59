#include "testing/free_port.h"

#include <atomic>
#include <random>
#include <string>

#include "platform/socket.h"

namespace spr {
namespace {

// Ports are named below the systems' ranges for ports taken at random
// (Linux 32768-60999, Windows 49152-65535), so that no socket bound to
// port 0 meanwhile, by this test or another running beside it, can take
// the port before the program it is named to binds it.
constexpr int kFirstPort = 20000;
constexpr int kPorts = 12000;
// Candidates tried before giving up.
constexpr int kAttempts = 200;

// The next candidate: each process starts at a place of its own and goes
// on from there, so that tests running side by side rarely try the same.
uint16_t NextCandidate() {
  static std::atomic<int> next{static_cast<int>(std::random_device{}() %
                                                kPorts)};
  return static_cast<uint16_t>(kFirstPort + next.fetch_add(1) % kPorts);
}

// Whether a socket can be had at `ip`:`port` now; it is closed again.
template <typename Open>
bool CanOpen(Open open, const IpAddress& ip, uint16_t port) {
  Socket socket;
  std::string error;
  return open(Endpoint{ip, port}, &socket, &error);
}

// A port free on the wildcard address and on the loopback one (programs
// bind either).
template <typename Open>
uint16_t FindFree(Open open) {
  for (int i = 0; i < kAttempts; ++i) {
    const uint16_t port = NextCandidate();
    if (CanOpen(open, IpAddress::AnyV4(), port) &&
        CanOpen(open, IpAddress::LoopbackV4(), port))
      return port;
  }
  return 0;
}

}  // namespace

uint16_t FindFreeTcpPort() {
  return FindFree([](const Endpoint& at, Socket* socket, std::string* error) {
    return ListenTcp(at, socket, error) == OpenStatus::kOpen;
  });
}

uint16_t FindFreeUdpPort() {
  return FindFree([](const Endpoint& at, Socket* socket, std::string* error) {
    return BindUdp(at, {}, socket, error) == OpenStatus::kOpen;
  });
}

}  // namespace spr
