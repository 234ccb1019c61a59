// What the benchmark's steps share: failure messages, elapsed time, whole
// files.
#pragma once

#include <chrono>
#include <string>

namespace spr::bench {

using Steady = std::chrono::steady_clock;

// Milliseconds since `t`.
double MsSince(Steady::time_point t);
// Prints why a step failed; false, for `return Fail(...)`.
bool Fail(const std::string& what);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace spr::bench
