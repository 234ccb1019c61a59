// What the benchmark's steps share: failure messages, elapsed time,
// medians, whole files.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace spr::bench {

using Steady = std::chrono::steady_clock;

// Milliseconds since `t`.
double MsSince(Steady::time_point t);
// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);
// Prints why a step failed; false, for `return Fail(...)`.
bool Fail(const std::string& what);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace spr::bench
