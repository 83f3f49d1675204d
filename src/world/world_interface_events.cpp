/*
 * Copies the world's interface table in force, sets two event entries on the copy and registers
 * that, so the entries set earlier are carried over.
 */
#include "world/world_interface_events.h"

#include "core/world_interface.h"
#include "world/event_dispatch.h"
#include "world/object.h"

void World_RegisterEventLookups() {
  WorldInterface w = World();
  w.performEventFrom = [](CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
    return PerformEvent(self, other, Object_Data(objectIndex), type, number);
  };
  w.objectParent = [](int32_t objectIndex) {
    const CObject* o = Object_Data(objectIndex);
    // An unknown object and a parent index that names no object both give -1.
    return o && Object_Exists(o->parent_index) ? o->parent_index : int32_t{-1};
  };
  World_RegisterInterface(&w);
}
