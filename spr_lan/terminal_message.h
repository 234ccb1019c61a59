// What a terminal's message is: "[tag] prefix data". The tag (optional,
// off by default) is everything up to and including the first ':'; the
// prefix names the symbology of a scanned code, or a message that is no
// scan (a card, a key, a warning, ...) and must never be looked up. A card
// message is "MF" and 4 binary bytes, any of them a line end or a ':'.
// Pure logic, no OS calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace spr_lan {

enum class MessageKind {
  kScan,
  kCard,     // MF: a contactless card and 4 binary bytes
  kTimeout,  // T: a timeout the server asked for
  kKey,      // K: a touch key
  kInput,    // I: an input pin
  kWarning,  // W: a warning from the terminal
  kStatus,   // NS: an answer to a status request
  kInfo,     // NI: an answer to an information request
  kUnknown,  // a prefix of no known kind
  kCount
};

// The symbologies whose codes are looked up in another form.
enum class Symbology {
  kOther,    // looked up as scanned
  kUpcA,     // A
  kUpcE,     // E
  kGs1_128,  // P
};

inline constexpr char kCardPrefix[] = "MF";
inline constexpr size_t kCardBytes = 4;

struct TerminalRules {
  bool prefixes = true;  // every message starts with its prefix
  bool tag = false;      // ... after the terminal's tag
};

struct TerminalMessage {
  MessageKind kind = MessageKind::kUnknown;
  Symbology symbology = Symbology::kOther;  // a scan's
  std::string_view code;  // a scan's code: the rest of the message
};

// Reads one message (without its line end). Without a ':' in it, a message
// has no tag to remove; without prefixes every message is a scan. With
// prefixes, a message whose first ':' is followed by a known prefix is
// taken for a tagged one even without rules.tag, unless it is a card
// message as it stands.
TerminalMessage ReadTerminalMessage(std::string_view message,
                                    const TerminalRules& rules);

// "prefix MF", "prefix T", ..., "unknown prefix"; "scan" for kScan.
const char* MessageKindText(MessageKind kind);

}  // namespace spr_lan
