// The person at the console: the program's arguments, and messages on
// standard output and error.
// Thread contract: callable from any thread; a text goes out in one piece.
#pragma once

#include <string>
#include <vector>

namespace spr {

enum class ConsoleStream { kOutput, kError };

// Writes `text`, a text of the platform layer's form (platform/os_text.h),
// as it is; add the line break yourself. On Windows a console gets it in
// UTF-16, so every letter shows whatever the console's code page (CP852 in
// a Polish one); output that goes to a file or a pipe gets its UTF-8
// bytes. Here the bytes go out as they are.
void ConsolePrint(ConsoleStream stream, const std::string& text);

// From now on kError texts go to the Windows Event Log as well, as errors
// of the Application log's source `source`: a service has no console, and
// its standard error goes nowhere. Elsewhere nothing changes (systemd's
// journal takes standard error).
void SendErrorsToEventLog(const std::string& source);

// Windows: when the process has a console of its own (started by a double
// click, not from a command prompt, whose console it shares), says
// `prompt` and waits for a key, so that what was printed can be read
// before the console closes. Otherwise, and elsewhere, returns at once.
void WaitForKeyInOwnConsole(const std::string& prompt);

// main's arguments after the program's name, as texts of the platform
// layer's form: on Windows read again from the wide command line, since
// `argv` holds them in the ANSI code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace spr
