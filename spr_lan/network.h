// Client networks in CIDR form (10.0.0.0/8, fe80::/10) and the allow list
// made of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spr_lan/ip_address.h"

namespace spr_lan {

struct Network {
  IpAddress base;  // no bits set beyond prefix_bits
  int prefix_bits = 0;
};

// Parses "ADDRESS/BITS" or a single "ADDRESS" (all bits). Bits set in the
// address beyond the prefix are an error, as they mostly are a typing
// slip. IPv4-mapped IPv6 networks of /96 or longer become IPv4 networks.
bool ParseNetwork(std::string_view text, Network* out, std::string* error);

// Parses a list of networks separated by commas and/or blanks; an empty
// list is an error.
bool ParseNetworkList(std::string_view text, std::vector<Network>* out,
                      std::string* error);

// Whether `address` (IPv4-mapped addresses count as IPv4) lies in `network`.
bool NetworkContains(const Network& network, const IpAddress& address);

// Whether a checker at `address` may connect: always, when `allow` is
// empty; otherwise when one of its networks holds the address.
bool IsAllowed(const std::vector<Network>& allow, const IpAddress& address);

std::string FormatNetwork(const Network& network);

// 127.0.0.0/8 and ::1: this machine only.
std::vector<Network> LoopbackNetworks();

}  // namespace spr_lan
