#include "world/instance.h"

#include <cmath>

#include "core/memory_manager.h"
#include "core/qv_assert.h"
#include "core/variable_list.h"
#include "world/object.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

namespace {
InstanceState& State() { return World_State().instances; }
}  // namespace

void CInstance::SetMarkedDestroyed(bool on) {
  if (on == marked_destroyed) return;
  marked_destroyed = on;
  State().markedCount += on ? 1 : -1;
  QV_ASSERT(State().markedCount >= 0, "an instance is unmarked only after it was marked and counted");
}

int32_t Instance_MarkedCount() { return State().markedCount; }

void Instance_SetSlotCount(int32_t count) { State().slotCount = count > 0 ? count : 0; }
int32_t Instance_SlotCount() { return State().slotCount; }

CInstance::CInstance(float px, float py, int32_t instanceId, int32_t objectIndex, bool link) {
  creation_stamp = EventStamp;
  object_index = objectIndex == -1 ? 0 : objectIndex;
  object = Object_Data(object_index);
  if (object) {
    mask_index = object->mask_index;
    depth = static_cast<float>(object->depth);
    solid = object->Solid();
    visible = object->Visible();
    persistent = object->Persistent();
    sprite_index = object->sprite_index;
    if (link) LinkToObject();
  }
  x = xstart = xprevious = px;
  y = ystart = yprevious = py;
  id = instanceId;
  if (const int32_t slots = State().slotCount; slots > 0) {
    // Zero bytes are the real 0, so a zero-filled block is a block of real 0 values.
    value_slots = static_cast<ScriptValue*>(QV_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(slots)));
    value_slot_count = slots;
  } else {
    variable_list = new CVariableList();
  }
}

CInstance::~CInstance() {
  SetMarkedDestroyed(false);  // no longer counted
  UnlinkFromObject();  // also from the old object of a change not applied yet
  if (physics_object && World_Hooks().physicsBodyFreed) World_Hooks().physicsBodyFreed(this);
  InstanceList_Remove(&ObjectChangeList, this);
  InstanceList_Remove(&DepthChangeList, this);
  InstanceList_Remove(&ActivationChangeList, this);
  delete variable_list;
  for (int32_t i = 0; i < value_slot_count; ++i) ScriptValue_Free(&value_slots[i]);
  QV_FREE(value_slots);
}

int32_t InstanceList_AddUnique(InstanceList* list, CInstance* inst) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] == inst) return i;
  if (list->count >= list->capacity) {
    int32_t grown = list->capacity ? list->capacity * 2 : 32;
    list->items = static_cast<CInstance**>(QV_REALLOC(list->items, sizeof(CInstance*) * static_cast<size_t>(grown)));
    list->capacity = grown;
  }
  list->items[list->count] = inst;
  return list->count++;
}

bool InstanceList_Remove(InstanceList* list, CInstance* inst) {
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->items[i] != inst) continue;
    for (int32_t j = i + 1; j < list->count; ++j) list->items[j - 1] = list->items[j];
    --list->count;
    return true;
  }
  return false;
}

void InstanceList_Clear(InstanceList* list) { list->count = 0; }

void InstanceList_Free(InstanceList* list) {
  QV_FREE(list->items);
  *list = InstanceList{};
}
