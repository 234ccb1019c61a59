// The two forms of text in the service. Its own texts are single-byte:
// pomo.ini's values and the log's lines (Windows-1250), names (CP852). The
// texts the platform layer takes and gives (paths, the OS's error messages)
// are the OS's: on Windows UTF-8, turned into UTF-16 at every call into the
// OS, so no path depends on the machine's ANSI code page; on Linux a path
// is bytes, and both functions return their argument as it is.
// Thread contract: pure functions, callable from any thread.
#pragma once

#include <string>

namespace spr {

// A path held in a single-byte text (TillDir) as the platform layer takes
// it: on Windows, Windows-1250 to UTF-8.
std::string OsTextFromSingleByte(const std::string& text);

// A path or an OS error message as a single-byte text, for the log: on
// Windows, UTF-8 to Windows-1250, where a character Windows-1250 lacks
// becomes '?'.
std::string SingleByteFromOsText(const std::string& text);

}  // namespace spr
