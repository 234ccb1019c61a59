#include "testing/free_port.h"

#include <string>

#include "platform/socket.h"

namespace spr {

uint16_t FindFreeUdpPort() {
  Socket socket;
  Endpoint at;
  std::string error;
  if (BindUdp({IpAddress::LoopbackV4(), 0}, {}, &socket, &error) !=
          OpenStatus::kOpen ||
      !LocalEndpoint(socket.handle(), &at))
    return 0;
  return at.port;
}

}  // namespace spr
