#include "world/instance.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/memory_manager.h"
#include "core/qv_assert.h"
#include "core/variable_list.h"
#include "world/object.h"
#include "world/slab_pool.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

namespace {

// Variable stores of deleted instances, ended and kept as memory for the next instances made
// without value slots: a store is a heap block of 64 buckets, which making and deleting many
// instances would otherwise ask of the heap and give back each time. A spare block holds the
// next spare one; kept for the life of the process and, but for that link, poisoned under
// AddressSanitizer, as free instance slots are.
class SpareStores {
 public:
  CVariableList* Take() {
    void* block = free_;
    if (!block) return new CVariableList();
    free_ = *static_cast<void**>(block);
    QV_UNPOISON(block, sizeof(CVariableList));
    return new (block) CVariableList();
  }
  void Give(CVariableList* store) {
    store->~CVariableList();  // its values are released now, as deleting it would
    *reinterpret_cast<void**>(store) = free_;
    // All but the link, which leak checks follow to the spare stores behind it.
    QV_POISON(reinterpret_cast<void**>(store) + 1, sizeof(CVariableList) - sizeof(void*));
    free_ = store;
  }

 private:
  void* free_ = nullptr;
};

using InstanceSlabs = SlabPool<CInstance, 256>;

SpareStores& Stores() {
  static SpareStores* stores = new SpareStores;  // never destroyed, as the instance slabs
  return *stores;
}

InstanceState& State() { return World_State().instances; }
}  // namespace

void CInstance::SetMarkedDestroyed(bool on) {
  if (on == marked_destroyed) return;
  marked_destroyed = on;
  State().markedCount += on ? 1 : -1;
  QV_ASSERT(State().markedCount >= 0, "an instance is unmarked only after it was marked and counted");
}

int32_t Instance_MarkedCount() { return State().markedCount; }

CVariableList* CInstance::Variables() const {
  if (!variable_list && !value_slots) variable_list = Stores().Take();
  return variable_list;
}

void* CInstance::operator new(std::size_t) { return InstanceSlabs::Get().Take(); }

void CInstance::operator delete(void* p) {
  if (p) InstanceSlabs::Get().Give(p);
}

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
  }
}

CInstance::~CInstance() {
  SetMarkedDestroyed(false);  // no longer counted
  UnlinkFromObject();  // also from the old object of a change not applied yet
  if (physics_object && World_Hooks().physicsBodyFreed) World_Hooks().physicsBodyFreed(this);
  InstanceList_Remove(&ObjectChangeList, this);
  InstanceList_Remove(&DepthChangeList, this);
  InstanceList_Remove(&ActivationChangeList, this);
  if (variable_list) Stores().Give(variable_list);
  for (int32_t i = 0; i < value_slot_count; ++i) ScriptValue_Free(&value_slots[i]);
  QV_FREE(value_slots);
}

namespace {

// The list's bit in CInstance::change_lists, given out on first use; 0 once all eight are taken.
uint8_t ListBit(InstanceList* list) {
  static uint8_t given = 0;
  if (list->bit == 0 && given != 0xFF) {
    list->bit = static_cast<uint8_t>((given + 1) & ~given);  // the lowest bit not given yet
    given |= list->bit;
  }
  return list->bit;
}

int32_t IndexOf(const InstanceList* list, const CInstance* inst) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] == inst) return i;
  return -1;
}

}  // namespace

bool InstanceList_Contains(InstanceList* list, const CInstance* inst) {
  const uint8_t bit = ListBit(list);
  return bit ? (inst->change_lists & bit) != 0 : IndexOf(list, inst) >= 0;
}

int32_t InstanceList_AddUnique(InstanceList* list, CInstance* inst) {
  if (InstanceList_Contains(list, inst)) return IndexOf(list, inst);
  if (list->count >= list->capacity) {
    int32_t grown = list->capacity ? list->capacity * 2 : 32;
    list->items = static_cast<CInstance**>(QV_REALLOC(list->items, sizeof(CInstance*) * static_cast<size_t>(grown)));
    list->capacity = grown;
  }
  inst->change_lists |= list->bit;
  list->items[list->count] = inst;
  return list->count++;
}

bool InstanceList_Remove(InstanceList* list, CInstance* inst) {
  if (!InstanceList_Contains(list, inst)) return false;
  const int32_t i = IndexOf(list, inst);
  for (int32_t j = i + 1; j < list->count; ++j) list->items[j - 1] = list->items[j];
  --list->count;
  inst->change_lists &= static_cast<uint8_t>(~list->bit);
  return true;
}

void InstanceList_Clear(InstanceList* list) {
  for (int32_t i = 0; i < list->count; ++i) list->items[i]->change_lists &= static_cast<uint8_t>(~list->bit);
  list->count = 0;
}

void InstanceList_Free(InstanceList* list) {
  InstanceList_Clear(list);
  QV_FREE(list->items);
  const uint8_t bit = list->bit;
  *list = InstanceList{};
  list->bit = bit;
}
