/*
 * Parses CIDR text into a base address and prefix length, and tests peer addresses against lists
 * of such networks. ParseNetwork splits at the slash, bounds the prefix by the address family,
 * rejects set bits past the prefix and folds IPv4-mapped IPv6 networks into IPv4 ones.
 * ParseNetworkList runs it over each comma- or blank-separated item. NetworkContains unmaps the
 * peer the same way, so a mapped peer and a mapped entry both compare as IPv4, and IsAllowed lets
 * any peer through when the list is empty.
 */
#include "spr_lan/network.h"

#include "spr_lan/text.h"

namespace spr_lan {
namespace {

// Whether the first `bits` bits of `a` and `b` are equal.
bool SamePrefix(const IpAddress& a, const IpAddress& b, int bits) {
  // Compares whole bytes while 8 or more bits remain, then masks the last partial byte: for 25
  // bits, bytes 0 to 2 are compared in full and byte 3 under (0xFF << 7) & 0xFF = 0x80.
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

bool HasBitsBeyond(const IpAddress& address, int bits) {
  for (int bit = bits; bit < address.BitCount(); ++bit)
    if (address.bytes[bit / 8] & (0x80 >> (bit % 8))) return true;
  return false;
}

bool IsListSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

}  // namespace

bool ParseNetwork(std::string_view text, Network* out, std::string* error) {
  const size_t slash = text.find('/');
  Network network;
  // With no slash, substr(0, npos) takes the whole text; a leading slash leaves an empty address,
  // which fails here.
  if (!ParseIpAddress(text.substr(0, slash), &network.base)) {
    *error = "not a network: " + Quoted(text);
    return false;
  }
  // Without a slash the prefix covers every bit, so the network is one address.
  network.prefix_bits = network.base.BitCount();
  // The prefix must lie between 0 and the family's bit count, so /33 on IPv4 and /129 on IPv6
  // fail.
  if (slash != std::string_view::npos &&
      !ParseDecimal(text.substr(slash + 1), 0, network.base.BitCount(),
                    &network.prefix_bits)) {
    *error = "bad prefix length in " + Quoted(text);
    return false;
  }
  if (HasBitsBeyond(network.base, network.prefix_bits)) {
    *error = "address has bits beyond the prefix length: " + Quoted(text);
    return false;
  }
  const IpAddress v4 = Unmapped(network.base);
  if (v4.is_v6 != network.base.is_v6 && network.prefix_bits >= 96) {
    network.base = v4;
    network.prefix_bits -= 96;
  }
  *out = network;
  return true;
}

bool ParseNetworkList(std::string_view text, std::vector<Network>* out,
                      std::string* error) {
  std::vector<Network> networks;
  size_t pos = 0;
  // Runs of separators are skipped, so doubled commas and trailing blanks add no items; the first
  // bad item's error ends the parse and leaves *out untouched.
  while (pos < text.size()) {
    if (IsListSeparator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !IsListSeparator(text[end])) ++end;
    Network network;
    if (!ParseNetwork(text.substr(pos, end - pos), &network, error))
      return false;
    networks.push_back(network);
    pos = end;
  }
  // Text of separators only parses to nothing, which is refused.
  if (networks.empty()) {
    *error = "empty list of networks";
    return false;
  }
  *out = std::move(networks);
  return true;
}

bool NetworkContains(const Network& network, const IpAddress& address) {
  const IpAddress peer = Unmapped(address);
  return peer.is_v6 == network.base.is_v6 &&
         SamePrefix(network.base, peer, network.prefix_bits);
}

bool IsAllowed(const std::vector<Network>& allow, const IpAddress& address) {
  if (allow.empty()) return true;
  for (const Network& network : allow)
    if (NetworkContains(network, address)) return true;
  return false;
}

std::string FormatNetwork(const Network& network) {
  return FormatIpAddress(network.base) + "/" +
         std::to_string(network.prefix_bits);
}

// The error text of these fixed networks is not looked at.
std::vector<Network> LoopbackNetworks() {
  std::vector<Network> loopback(2);
  std::string never;
  ParseNetwork("127.0.0.0/8", &loopback[0], &never);
  ParseNetwork("::1", &loopback[1], &never);
  return loopback;
}

}  // namespace spr_lan
