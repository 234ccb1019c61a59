/*
 * Classifies one terminal line by its leading prefix, after removing a tag that ends at the first
 * ':' when there is one. TagLength decides how many bytes the tag takes, PrefixOf finds the first
 * matching entry of kPrefixes in table order, and ReadTerminalMessage strips both to leave the
 * code. The returned code is a view into the caller's message, so it is valid only as long as that
 * text lives.
 */
#include "spr_lan/terminal_message.h"

namespace spr_lan {
namespace {

struct Prefix {
  std::string_view text;
  MessageKind kind;
  // Entries that give no symbology are looked up as kOther.
  Symbology symbology = Symbology::kOther;
};

// Two-byte prefixes come first, so that FF is never read as F.
constexpr Prefix kPrefixes[] = {
    {"FF", MessageKind::kScan},                      // EAN-8
    {"MF", MessageKind::kCard},                      //
    {"NS", MessageKind::kStatus},                    //
    {"NI", MessageKind::kInfo},                      //
    {"F", MessageKind::kScan},                       // EAN-13
    {"A", MessageKind::kScan, Symbology::kUpcA},     // UPC-A
    {"E", MessageKind::kScan, Symbology::kUpcE},     // UPC-E
    {"#", MessageKind::kScan},                       // Code 128
    {"P", MessageKind::kScan, Symbology::kGs1_128},  // GS1-128
    {"*", MessageKind::kScan},                       // Code 39
    {"i", MessageKind::kScan},                       // Interleaved 2 of 5
    {"%", MessageKind::kScan},                       // Codabar
    {"c", MessageKind::kScan},                       // Code 93
    {"q", MessageKind::kScan},                       // ITF-14
    {"R", MessageKind::kScan},                       // GS1 DataBar
    {"B", MessageKind::kScan},                       // ISBN
    {"r", MessageKind::kScan},                       // PDF417
    {"s", MessageKind::kScan},                       // QR Code
    {"u", MessageKind::kScan},                       // Data Matrix
    {"z", MessageKind::kScan},                       // Aztec
    {"Z", MessageKind::kScan},                       // Code 11
    {"v", MessageKind::kScan},                       // 2 of 5 Matrix
    {"o", MessageKind::kScan},     // 2 of 5 Standard or Industrial
    {"m", MessageKind::kScan},     // MSI Plessey
    {"n", MessageKind::kScan},     // Plessey
    {"h", MessageKind::kScan},     // Chinese Sensible
    {"U", MessageKind::kScan},     // a USB scanner at the terminal
    {"T", MessageKind::kTimeout},  //
    {"K", MessageKind::kKey},      //
    {"I", MessageKind::kInput},    //
    {"W", MessageKind::kWarning},  //
};

// The first match wins, so the order of kPrefixes decides between a prefix and a longer prefix
// that begins with it.
const Prefix* PrefixOf(std::string_view message) {
  for (const Prefix& prefix : kPrefixes)
    if (message.starts_with(prefix.text)) return &prefix;
  return nullptr;
}

bool IsWholeCard(std::string_view message) {
  // sizeof counts the terminating NUL, so a whole card message is 2 + 4 = 6 bytes. Such a message
  // is never split at a ':' among its binary bytes.
  return message.starts_with(kCardPrefix) &&
         message.size() == sizeof kCardPrefix - 1 + kCardBytes;
}

// Where the message after its tag begins: after the first ':', when there
// is a tag.
size_t TagLength(std::string_view message, const TerminalRules& rules) {
  const size_t colon = message.find(':');
  if (colon == std::string_view::npos) return 0;
  // With the tag setting, everything through the first ':' goes, even when no known prefix
  // follows.
  if (rules.tag) return colon + 1;
  if (!rules.prefixes || IsWholeCard(message)) return 0;
  // Otherwise the ':' ends a tag only if a known prefix follows it: "EI0123456RW:F1" drops 12
  // bytes, while "#A:QB" drops none because "QB" matches no prefix.
  return PrefixOf(message.substr(colon + 1)) != nullptr ? colon + 1 : 0;
}

}  // namespace

TerminalMessage ReadTerminalMessage(std::string_view message,
                                    const TerminalRules& rules) {
  message.remove_prefix(TagLength(message, rules));
  TerminalMessage read;
  // Without prefixes, whatever remains of the message is the scanned code.
  if (!rules.prefixes) {
    read.kind = MessageKind::kScan;
    read.code = message;
    return read;
  }
  const Prefix* prefix = PrefixOf(message);
  if (prefix == nullptr) {
    read.kind = MessageKind::kUnknown;
    return read;
  }
  read.kind = prefix->kind;
  read.symbology = prefix->symbology;
  // Only the one prefix is removed: "UF123" gives the code "F123".
  read.code = message.substr(prefix->text.size());
  return read;
}

const char* MessageKindText(MessageKind kind) {
  switch (kind) {
    case MessageKind::kScan:
      return "scan";
    case MessageKind::kCard:
      return "prefix MF";
    case MessageKind::kTimeout:
      return "prefix T";
    case MessageKind::kKey:
      return "prefix K";
    case MessageKind::kInput:
      return "prefix I";
    case MessageKind::kWarning:
      return "prefix W";
    case MessageKind::kStatus:
      return "prefix NS";
    case MessageKind::kInfo:
      return "prefix NI";
    case MessageKind::kUnknown:
    // kUnknown and kCount fall out of the switch to the shared default text.
    case MessageKind::kCount:
      break;
  }
  return "unknown prefix";
}

}  // namespace spr_lan
