// The six index tables of ds containers. A container's id is its slot; a new container takes the
// lowest empty slot; slots are never removed. Also: the destruction of nested containers that
// marked list elements and map values name, and the entry points other subsystems use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/script_value.h"
#include "lib/ds_grid.h"
#include "lib/ds_list.h"
#include "lib/ds_map.h"
#include "lib/ds_priority.h"
#include "lib/ds_queue.h"
#include "lib/ds_stack.h"

// What a table's slots point to: lists and grids are held by their element stores, which the
// script machine finds elements in (see core/element_store.h); the rest by themselves.
template <typename T>
struct DsSlot {
  using type = T;
};
template <>
struct DsSlot<CDS_List> {
  using type = ElementList;
};
template <>
struct DsSlot<CDS_Grid> {
  using type = ElementGrid;
};

template <typename T>
class DsTable {
 public:
  using Slot = typename DsSlot<T>::type;
  int32_t Length() const { return static_cast<int32_t>(slots_.size()); }
  // The container with that id, or null.
  T* Get(int64_t id) const {
    return id >= 0 && id < static_cast<int64_t>(slots_.size()) ? static_cast<T*>(slots_[static_cast<size_t>(id)])
                                                                : nullptr;
  }
  Slot* const* Slots() const { return slots_.data(); }
  // The slots themselves, for a BuiltinElementAccess (they move as the table grows).
  const std::vector<Slot*>* SlotVector() const { return &slots_; }
  // Takes the lowest empty slot and reserves it until Store: two reservations made before either
  // is filled get different ids.
  int32_t NewIndex() {
    size_t i = firstFree_;
    while (i < slots_.size() && (slots_[i] != nullptr || reserved_[i])) ++i;
    if (i == slots_.size()) {
      slots_.push_back(nullptr);
      reserved_.push_back(0);
    }
    reserved_[i] = 1;
    firstFree_ = i + 1;
    return static_cast<int32_t>(i);
  }
  void Store(int32_t id, T* container) {
    slots_[static_cast<size_t>(id)] = container;
    reserved_[static_cast<size_t>(id)] = 0;
  }
  int32_t Add(T* container) {
    int32_t id = NewIndex();
    Store(id, container);
    return id;
  }
  // Empties the slot and hands the container to the caller.
  T* Take(int64_t id) {
    T* c = Get(id);
    if (c) {
      slots_[static_cast<size_t>(id)] = nullptr;
      if (static_cast<size_t>(id) < firstFree_) firstFree_ = static_cast<size_t>(id);
    }
    return c;
  }
  // Destroys the container with that id; false when there is none.
  bool Destroy(int64_t id) {
    T* c = Take(id);
    delete c;
    return c != nullptr;
  }
  void DestroyAll() {
    for (size_t i = 0; i < slots_.size(); ++i) Destroy(static_cast<int64_t>(i));
    slots_.clear();
    reserved_.clear();
    firstFree_ = 0;
  }

 private:
  std::vector<Slot*> slots_;
  std::vector<uint8_t> reserved_;
  size_t firstFree_ = 0;  // no empty, unreserved slot lies below it
};

// The tables of the library's state (lib/lib_state.h).
extern DsTable<CDS_Stack>& Ds_StackTable;
extern DsTable<CDS_Queue>& Ds_QueueTable;
extern DsTable<CDS_List>& Ds_ListTable;
extern DsTable<CDS_Map>& Ds_MapTable;
extern DsTable<CDS_Priority>& Ds_PriorityTable;
extern DsTable<CDS_Grid>& Ds_GridTable;

// Frees the given values (taken out of `owner`). Marked reals destroy the map or list they name,
// and through their own contents everything nested below, to any depth. The walk is iterative and
// never destroys `owner` itself, so a container that marks itself or a cycle of containers ends.
void Ds_ReleaseWithNested(const void* owner, ScriptValue* values, size_t count);

int32_t Ds_NewStack();
int32_t Ds_NewGrid(int32_t width, int32_t height);
int32_t Ds_NewListIndex();
int32_t Ds_NewMapIndex();

// A new 4096-bucket map from `count` triples (const char* key, double real, const char* text or
// null); a text given wins over the real; a repeated key keeps its first value. Returns its id.
int32_t CreateDsMap(int count, ...);
bool DsMap_AddReal(int32_t mapId, const char* key, double value);
bool DsMap_AddString(int32_t mapId, const char* key, const char* value);

// The platform services' callback queue.
void Ds_QueueDequeueById(int32_t queueId, ScriptValue* result);
int32_t Ds_QueueSizeById(int32_t queueId);

CDS_Stack* const* Ds_GetStacks(int32_t* length);
CDS_Queue* const* Ds_GetQueues(int32_t* length);
CDS_Priority* const* Ds_GetPriorities(int32_t* length);

// Destroys every container of every kind and empties the tables (end of the game, tests).
void Ds_FreeAll();
