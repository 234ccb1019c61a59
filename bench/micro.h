// The in-process figures: a FindArticle lookup with its log line in the
// benchmark's store (found and not found), reading the store into memory,
// and the parse of a price-file line; Google Benchmark's table, and the
// figures the RESULT line takes.
#pragma once

#include <string>

#include "bench/catalogue.h"

namespace spr::bench {

struct MicroFigures {
  double find_us = 0;    // FindArticle of an article that is there
  double miss_us = 0;    // of one that is not
  double reload_ms = 0;  // reading the whole store into memory
};

// Runs them on the store at `store_path`, logging to `log_dir`. The
// store is only read. REQUIRES: benchmark::Initialize was called.
MicroFigures RunMicroBenchmarks(const Catalogue& catalogue,
                                const std::string& store_path,
                                const std::string& log_dir);

}  // namespace spr::bench
