// The per-event object lists: which objects handle each event, so the step visits only those.
#pragma once

#include <vector>

#include "world/object.h"

struct ObjectListsState {
  std::vector<int32_t> lists[OBJECT_EVENT_TYPES][OBJECT_LIST_SUBTYPES];
  bool anyOfType[OBJECT_EVENT_TYPES] = {};  // some list of the type is not empty
  std::vector<ObjectPair> pairs;
};
