/*
 * Creates containers, fills maps for other subsystems, and destroys containers along with those
 * their elements name. A release that starts from outside sets up a work list in the library's
 * state; containers deleted while it runs add to that list, and the outermost call drains it. A
 * table slot is emptied before its container is deleted.
 */
#include "lib/ds_tables.h"

#include <cstdarg>

#include "core/real_convert.h"
#include "lib/ds_value.h"
#include "lib/lib_state.h"

namespace {

LibState& L() { return Lib_State(); }

template <typename T>
void DestroyNested(DsTable<T>& table, int32_t id) {
  T* c = table.Get(id);
  if (c == nullptr || c == L().releaseRoot) return;
  // Emptied before the delete, so an id that leads back here, as in a cycle, finds null.
  table.Take(id);
  delete c;  // its Clear adds its own marked elements to the work list
}

}  // namespace

void Ds_ReleaseWithNested(const void* owner, ScriptValue* values, size_t count) {
  std::vector<DsPendingDestroy> work;
  bool outermost = L().pendingDestroys == nullptr;
  if (outermost) {
    L().pendingDestroys = &work;
    L().releaseRoot = owner;
  }
  for (size_t i = 0; i < count; ++i) {
    ScriptValue& v = values[i];
    // Kind and id are read first: the next two steps leave a plain real 0.
    if (uint32_t kind = Ds_NestedKind(v)) L().pendingDestroys->push_back({kind, qv::TruncToInt32(v.real)});
    v.kind &= ~DS_MARKS;
    Ds_Release(&v);
  }
  // For a list holding map B that holds list C, B's own release queues C and returns here; the
  // outermost loop then deletes C, so nesting does not deepen the call stack.
  if (!outermost) return;
  while (!work.empty()) {
    DsPendingDestroy p = work.back();
    work.pop_back();
    if (p.kind == VALUE_MARK_DS_MAP) {
      DestroyNested(Ds_MapTable, p.id);
    } else {
      DestroyNested(Ds_ListTable, p.id);
    }
  }
  // work ends with this call; a pointer left set would make the next release take itself for a
  // nested one.
  L().pendingDestroys = nullptr;
  L().releaseRoot = nullptr;
}

int32_t Ds_NewStack() { return Ds_StackTable.Add(new CDS_Stack()); }
int32_t Ds_NewGrid(int32_t width, int32_t height) { return Ds_GridTable.Add(new CDS_Grid(width, height)); }
int32_t Ds_NewListIndex() { return Ds_ListTable.NewIndex(); }
int32_t Ds_NewMapIndex() { return Ds_MapTable.NewIndex(); }

int32_t CreateDsMap(int count, ...) {
  CDS_Map* map = new CDS_Map(CDS_Map::kDefaultBuckets);
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    // All three arguments are read for each entry, so callers must pass a double even beside a
    // text; an int would be misread.
    const char* key = va_arg(args, const char*);
    double real = va_arg(args, double);
    const char* text = va_arg(args, const char*);
    ScriptValue k = ScriptValue_String(key);
    ScriptValue v = text ? ScriptValue_String(text) : ScriptValue_Real(real);
    map->Add(&k, &v);
    Ds_Release(&k);
    Ds_Release(&v);
  }
  va_end(args);
  return Ds_MapTable.Add(map);
}

namespace {

bool AddToMap(int32_t mapId, const char* key, const ScriptValue& value) {
  CDS_Map* map = Ds_MapTable.Get(mapId);
  if (map == nullptr) return false;
  ScriptValue k = ScriptValue_String(key);
  bool added = map->Add(&k, &value);
  Ds_Release(&k);
  return added;
}

}  // namespace

bool DsMap_AddReal(int32_t mapId, const char* key, double value) {
  return AddToMap(mapId, key, ScriptValue_Real(value));
}

bool DsMap_AddString(int32_t mapId, const char* key, const char* value) {
  ScriptValue v = ScriptValue_String(value);
  bool added = AddToMap(mapId, key, v);
  Ds_Release(&v);
  return added;
}

CDS_Stack* const* Ds_GetStacks(int32_t* length) {
  *length = Ds_StackTable.Length();
  return Ds_StackTable.Slots();
}
CDS_Queue* const* Ds_GetQueues(int32_t* length) {
  *length = Ds_QueueTable.Length();
  return Ds_QueueTable.Slots();
}
CDS_Priority* const* Ds_GetPriorities(int32_t* length) {
  *length = Ds_PriorityTable.Length();
  return Ds_PriorityTable.Slots();
}

void Ds_FreeAll() {
  // A nested container already deleted through its parent has left a null slot, which is passed
  // over here.
  Ds_StackTable.DestroyAll();
  Ds_QueueTable.DestroyAll();
  Ds_ListTable.DestroyAll();
  Ds_MapTable.DestroyAll();
  Ds_PriorityTable.DestroyAll();
  Ds_GridTable.DestroyAll();
}
