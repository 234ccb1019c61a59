#include "bench/run_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace spr::bench {

double MsSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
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
