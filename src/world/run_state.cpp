/*
 * Gives the core its access to the world through a table of functions, and holds the setters for
 * the current room, the room change code and the quit request. World_RegisterCoreInterface hands
 * the table over once at early set-up. The entries forward to instances, objects, time lines and
 * events, while the setters just record values in g_RunState for the run loop to act on.
 */
#include "world/run_state.h"

#include "core/world_interface.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/io_input.h"
#include "world/object.h"
#include "world/room.h"
#include "world/timeline.h"
#include "world/world_state.h"

namespace {


// Activation doubles as the default, so an unlisted value also gets a valid list.
InstanceList* ListOf(WorldChangeList list) {
  switch (list) {
    case WorldChangeList::Object: return &ObjectChangeList;
    case WorldChangeList::Depth: return &DepthChangeList;
    default: return &ActivationChangeList;
  }
}

// The cursor moves on before the instance is returned, so the walk can continue even if the node
// just visited is removed. At the end it returns null, and keeps doing so.
CInstance* FamilyStep(InstanceCursor* cursor) {
  auto* node = static_cast<ObjectInstanceNode*>(cursor->node);
  if (!node) return nullptr;
  cursor->node = node->next;
  return node->instance;
}

// Entries are matched by position, so their order must follow the members of WorldInterface.
const WorldInterface kWorldTable = {
    /*isActive*/ [](const CInstance* i) { return i->IsActive(); },
    /*isMarkedDestroyed*/ [](const CInstance* i) { return i->IsMarkedDestroyed(); },
    /*instanceId*/ [](const CInstance* i) { return i->id; },
    /*objectIndexOf*/ [](const CInstance* i) { return i->object_index; },
    /*valueSlots*/
    [](CInstance* i, int32_t* count) {
      *count = i->value_slot_count;
      return i->value_slots;
    },
    /*variableList*/ [](CInstance* i) { return i->Variables(); },
    /*findById*/ [](int32_t id) { return InstanceHash::Find(id); },
    /*roomFirst*/
    []() -> CInstance* { return g_RunState.current_room ? g_RunState.current_room->active.first : nullptr; },
    /*roomNext*/ [](CInstance* i) { return i->next; },
    /*familyFirst*/
    [](int32_t objectIndex, InstanceCursor* cursor) -> CInstance* {
      // A missing object leaves a null cursor, which FamilyStep reports as an empty family.
      CObject* o = Object_Data(objectIndex);
      cursor->node = o ? o->family.head : nullptr;
      return FamilyStep(cursor);
    },
    /*familyNext*/ [](InstanceCursor* cursor) { return FamilyStep(cursor); },
    /*changeCount*/ [](WorldChangeList l) { return ListOf(l)->count; },
    /*changeAt*/
    [](WorldChangeList l, int32_t k) -> CInstance* {
      InstanceList* list = ListOf(l);
      // Checked against the count on each call, so an index past the end of a list gives null.
      return (k >= 0 && k < list->count) ? list->items[k] : nullptr;
    },
    /*currentEvent*/
    [](WorldEventInfo* out) {
      out->type = g_EventContext.type;
      out->number = g_EventContext.number;
      out->action = g_EventContext.action;
      out->objectIndex = g_EventContext.object_index;
    },
    /*objectName*/ [](int32_t index) { return Object_Name(index); },
    /*timelineName*/ [](int32_t index) { return TimeLine_Name(index); },
    /*clearInput*/ []() { IO_Clear(); },
    /*setRoomChangeCode*/ [](int32_t code) { Run_SetRoomChangeCode(code); },
    /*requestQuit*/ []() { Run_RequestQuit(); },
    /*performEvent*/
    [](CInstance* self, CInstance* other, int32_t type, int32_t number) {
      return Instance_PerformEvent(self, other, type, number);
    },
    /*performEventFrom*/
    [](CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
      return PerformEvent(self, other, Object_Data(objectIndex), type, number);
    },
    /*objectParent*/
    [](int32_t objectIndex) {
      const CObject* o = Object_Data(objectIndex);
      // A parent index that names no existing object is reported as -1, the same as a missing
      // object.
      return o && Object_Exists(o->parent_index) ? o->parent_index : int32_t{-1};
    },
    /*familyActive*/
    [](int32_t objectIndex, CInstance** out, int32_t capacity) {
      // Returns the number of active instances, not the number written. With 5 active and a
      // capacity of 3, it fills 3 slots and returns 5, so the caller can tell that its buffer was
      // too small.
      const CObject* o = Object_Data(objectIndex);
      int32_t n = 0;
      for (const ObjectInstanceNode* node = o ? o->family.head : nullptr; node; node = node->next)
        if (node->instance->IsActive()) {
          if (n < capacity) out[n] = node->instance;
          ++n;
        }
      return n;
    },
};

}  // namespace

void Room_SetCurrent(CRoom* room) { g_RunState.current_room = room; }
CRoom* Room_Current() { return g_RunState.current_room; }
void Run_SetRoomChangeCode(int32_t code) {
  g_RunState.new_room = code;
  // A later change code does not clear this flag, so Run_ExitCode still reports the fatal end.
  if (code == ROOM_CHANGE_FATAL) g_RunState.fatal_ended = true;
}
// Stops nothing by itself: Run_MainLoop reads the flag at the end of its current pass.
void Run_RequestQuit() { g_RunState.quit_requested = true; }


void World_RegisterCoreInterface() { World_RegisterInterface(&kWorldTable); }
