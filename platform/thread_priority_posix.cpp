#include <sys/resource.h>
#include <unistd.h>

#include "platform/thread_priority.h"

namespace spr {

// Linux keeps the nice value per thread.
bool LowerThisThreadToLowestPriority() {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) == 0;
}

}  // namespace spr
