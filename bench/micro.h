// The in-process figures, with Google Benchmark: a FindArticle lookup in
// the benchmark's store and the parse of a price-file line.
#pragma once

#include <string>

#include "bench/catalogue.h"

namespace spr::bench {

// Runs them on the store at `store_path`, logging to `log_dir`. The
// store is only read. REQUIRES: benchmark::Initialize was called.
void RunMicroBenchmarks(const Catalogue& catalogue,
                        const std::string& store_path,
                        const std::string& log_dir);

}  // namespace spr::bench
