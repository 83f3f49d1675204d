// What the areas beside the world add to the test state dump: counts of live network slots,
// surfaces, ds lists and maps, buffers, particle systems and types and the memory manager's
// bytes and blocks (a process test compares them from round to round to find leaks), and the
// items of every live ds list.
#pragma once

#include "world/state_dump.h"

StateDumpSources StateDumpSources_Runner();
