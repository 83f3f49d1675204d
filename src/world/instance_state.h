// What instances share: the id and event-stamp counters, the change lists of the current stage,
// the value-slot count and the count of instances marked destroyed.
#pragma once

#include <cstdint>

#include "world/instance.h"

struct InstanceState {
  uint64_t eventStamp = 0;
  int32_t lastInstanceId = 100000;
  InstanceList objectChanges;
  InstanceList depthChanges;
  InstanceList activationChanges;
  int32_t slotCount = 0;
  int32_t markedCount = 0;  // instances alive with marked_destroyed set
};
