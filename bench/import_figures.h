// The import's figures: a price file applied to the benchmark's store, timed
// against the 1 ms waits it makes between records.
#pragma once

#include <cstdint>

#include "bench/catalogue.h"
#include "bench/service_folder.h"

namespace spr::bench {

struct ImportFigures {
  int records = 0;
  double ms = 0;
  double work_ms = 0;       // the same import on a copy, without its waits
  double wait_ms = 0;       // one 1 ms wait
  double own_waits_ms = 0;  // the import's own waits, all of them
  int64_t own_waits = 0;
  double ratio = 0;
};

// Applies a price file of `records` records made from `catalogue` to the
// folder's store, first to a copy without the waits, then for real, while
// a thread of its own measures how long a 1 ms wait lasts.
bool MeasureImport(const Catalogue& catalogue, const ServiceFolder& folder,
                   int records, ImportFigures* out);

}  // namespace spr::bench
