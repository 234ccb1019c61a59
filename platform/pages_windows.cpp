#include <windows.h>

#include "platform/pages.h"

namespace spr {

void* AllocatePages(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreePages(void* pages, size_t bytes) {
  (void)bytes;  // a release frees the whole allocation
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace spr
