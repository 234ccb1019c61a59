#include "spr_lan/ip_address.h"

#include <algorithm>

namespace spr_lan {

bool IpAddress::IsUnspecified() const {
  const int size = is_v6 ? 16 : 4;
  return std::all_of(bytes.begin(), bytes.begin() + size,
                     [](uint8_t b) { return b == 0; });
}

IpAddress Unmapped(const IpAddress& address) {
  static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                0, 0, 0, 0, 0xFF, 0xFF};
  if (!address.is_v6 ||
      !std::equal(kMappedPrefix, kMappedPrefix + 12, address.bytes.begin()))
    return address;
  IpAddress v4;
  std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
  return v4;
}

}  // namespace spr_lan
