#include <sys/mman.h>

#include <cstdint>

#include "platform/pages.h"

namespace spr {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// `bytes` whose start is a multiple of kHugePage: a larger mapping with
// its unaligned ends given back.
void* MapAligned(size_t bytes) {
  const size_t length = bytes + kHugePage;
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t end = start + length;
  if (end > aligned + bytes)
    munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocatePages(size_t bytes) {
  if (bytes < kHugePage || bytes % kHugePage != 0) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // Lookups land anywhere in a large table: in huge pages, where the
  // system has them, they miss the address cache far less often.
  void* p = MapAligned(bytes);
  if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void FreePages(void* pages, size_t bytes) {
  if (pages != nullptr) munmap(pages, bytes);
}

}  // namespace spr
