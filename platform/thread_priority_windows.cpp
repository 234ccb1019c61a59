/*
 * Lowers the calling thread to THREAD_PRIORITY_LOWEST through SetThreadPriority.
 */
#include <windows.h>

#include "platform/thread_priority.h"

namespace spr {

bool LowerThisThreadToLowestPriority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST) != 0;
}

}  // namespace spr
