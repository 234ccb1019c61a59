/*
 * Small helpers the benchmark's steps share: elapsed milliseconds on the steady clock, a median of
 * a sorted copy, a failure printer that returns false, and whole-file reads and writes in binary
 * mode.
 */
#include "bench/run_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace spr::bench {

double MsSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The caller's vector is taken by value, so sorting leaves it untouched; for {3, 1, 2, 4} the
  // sorted 1, 2, 3, 4 gives index 4 / 2 = 2, so 3.
  return values[values.size() / 2];
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "sprawdzarka-bench: %s\n", what.c_str());
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace spr::bench
