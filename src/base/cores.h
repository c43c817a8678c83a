// How many processor cores this process may run on.
#pragma once

namespace base {

// The cores the process may use: those of its affinity mask (which taskset, a cpuset or a
// container's limit narrows), else all the machine has; at least 1. Work split "one thread a
// core" uses this, so that a process given two cores of many starts two workers, not one a core
// of the machine.
unsigned usableCores();

} // namespace base
