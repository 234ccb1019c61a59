// The load generator: closed-loop checkers over TCP. Each connection sends
// one code, waits for its answer, checks it and sends the next, for a fixed
// time; latencies are taken after a warm-up. The checkers speak the line
// protocol, or HTTP as a kiosk's browser does on a kept-alive connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/catalogue.h"

namespace spr::bench {

struct LoadOptions {
  int port = 0;
  int connections = 1;
  double seconds = 5;  // measured time, after the warm-up
  double warmup_seconds = 0.5;
  // GET /price?code=CODE instead of CODE CR LF: an answer must have status
  // 200 and its page the query's answer (see AnswerPageMark).
  bool http = false;
  // Processor-time clocks (seconds) read at the start and the end of the
  // measured time, such as the server's and the generator's own.
  std::vector<std::function<double()>> cpu_clocks;
};

struct LoadResult {
  bool ok = false;
  std::string error;    // why the run failed (a connection, a timeout)
  int64_t queries = 0;  // answered in the measured time
  int64_t mismatches = 0;
  std::string first_mismatch;
  double qps = 0;
  double p50_us = 0, p99_us = 0, p999_us = 0, max_us = 0;
  // What each of the options' cpu_clocks counted in the measured time.
  std::vector<double> cpu_seconds;
};

// Drives the server at 127.0.0.1:port with the codes of `mix` (each
// connection starts at its own place in it); every answer must equal the
// query's `answer` (over HTTP: show it).
LoadResult RunLoad(const LoadOptions& options, const std::vector<Query>& mix);

}  // namespace spr::bench
