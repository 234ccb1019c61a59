#include "testing/free_port.h"

#include <string>

#include "platform/socket.h"

namespace spr {
namespace {

uint16_t PortOf(OpenStatus status, const Socket& socket) {
  Endpoint at;
  if (status != OpenStatus::kOpen || !LocalEndpoint(socket.handle(), &at))
    return 0;
  return at.port;
}

}  // namespace

uint16_t FindFreeTcpPort() {
  Socket socket;
  std::string error;
  return PortOf(ListenTcp({IpAddress::LoopbackV4(), 0}, &socket, &error),
                socket);
}

uint16_t FindFreeUdpPort() {
  Socket socket;
  std::string error;
  return PortOf(BindUdp({IpAddress::LoopbackV4(), 0}, {}, &socket, &error),
                socket);
}

}  // namespace spr
