// Scheduling priority of the calling thread.
#pragma once

namespace spr {

// From now on the calling thread has the lowest ordinary priority: it
// runs when no other thread wants the processor and gets a small share
// of it otherwise. False when the system refused.
bool LowerThisThreadToLowestPriority();

}  // namespace spr
