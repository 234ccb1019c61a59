// Memory taken straight from the system in whole pages, and given back to
// it whole when freed, whatever the allocator would keep: for the large
// blocks of a table that is built afresh now and then.
// Thread contract: any thread.
#pragma once

#include <cstddef>

namespace spr {

// `bytes` of zeroed memory; null when the system has none.
void* AllocatePages(size_t bytes);
// Gives back what AllocatePages(bytes) gave; nothing for null.
void FreePages(void* pages, size_t bytes);

}  // namespace spr
