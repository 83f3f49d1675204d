#include "core/world_interface.h"

#include "core/core_state.h"

namespace {

const WorldInterface kEmptyWorld = {
    /*isActive*/ [](const CInstance*) { return false; },
    /*isMarkedDestroyed*/ [](const CInstance*) { return true; },
    /*instanceId*/ [](const CInstance*) { return int32_t{0}; },
    /*objectIndexOf*/ [](const CInstance*) { return int32_t{-1}; },
    /*valueSlots*/
    [](CInstance*, int32_t* count) -> ScriptValue* {
      if (count) *count = 0;
      return nullptr;
    },
    /*variableList*/ [](CInstance*) -> CVariableList* { return nullptr; },
    /*findById*/ [](int32_t) -> CInstance* { return nullptr; },
    /*roomFirst*/ []() -> CInstance* { return nullptr; },
    /*roomNext*/ [](CInstance*) -> CInstance* { return nullptr; },
    /*familyFirst*/ [](int32_t, InstanceCursor*) -> CInstance* { return nullptr; },
    /*familyNext*/ [](InstanceCursor*) -> CInstance* { return nullptr; },
    /*changeCount*/ [](WorldChangeList) { return int32_t{0}; },
    /*changeAt*/ [](WorldChangeList, int32_t) -> CInstance* { return nullptr; },
    /*currentEvent*/ [](WorldEventInfo* out) { *out = WorldEventInfo{}; },
    /*objectName*/ [](int32_t) { return "<undefined>"; },
    /*timelineName*/ [](int32_t) { return "<undefined>"; },
    /*clearInput*/ []() {},
    /*setRoomChangeCode*/ [](int32_t) {},
    /*requestQuit*/ []() {},
    /*performEvent*/ [](CInstance*, CInstance*, int32_t, int32_t) { return false; },
    /*performEventFrom*/ [](CInstance*, CInstance*, int32_t, int32_t, int32_t) { return false; },
    /*objectParent*/ [](int32_t) { return int32_t{-1}; },
    /*familyActive*/ [](int32_t, CInstance**, int32_t) { return int32_t{0}; },
};

// familyActive for a table that has only the walk by cursor.
int32_t FamilyActiveByCursor(int32_t objectIndex, CInstance** out, int32_t capacity) {
  const WorldInterface& w = World();
  InstanceCursor cursor;
  int32_t n = 0;
  for (CInstance* i = w.familyFirst(objectIndex, &cursor); i; i = w.familyNext(&cursor))
    if (w.isActive(i)) {
      if (n < capacity) out[n] = i;
      ++n;
    }
  return n;
}

}  // namespace

void World_RegisterInterface(const WorldInterface* table) {
  if (!table) {
    Core_State().world = kEmptyWorld;
    return;
  }
  // Taken as it is: a field left null is the start-up check's to report, not filled here.
  Core_State().world = *table;
  if (!Core_State().world.familyActive) Core_State().world.familyActive = FamilyActiveByCursor;
}

const WorldInterface& World() {
  WorldInterface& w = Core_State().world;
  // The state starts with no table (its initialiser cannot name this file's): the empty world's
  // until one registers.
  if (__builtin_expect(w.isActive == nullptr, 0)) w = kEmptyWorld;
  return w;
}
const WorldInterface& World_EmptyInterface() { return kEmptyWorld; }
