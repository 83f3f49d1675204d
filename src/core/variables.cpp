/*
 * Gives names their ids and carries reads and writes to the place where a variable lives. An id in
 * the built-in range goes to the getter or setter in the registered table; a user id goes to the
 * instance's own store, to a value slot, or to the global store. A read through a target picks one
 * instance, while a write visits each one the target reaches. Instances are seen only through
 * World(), and the tables all sit in Core_State().variables. Saved globals pass through a staging
 * record, so that bad input changes nothing.
 */
#include "core/variables.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "core/buffer.h"
#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/name_pool.h"
#include "core/variable_list.h"
#include "core/world_interface.h"

// Maps a user name to its position in the names array, not to its id; the lookup adds the base.
struct VariableNameIndex {
  std::unordered_map<std::string, int32_t> ids;
};

namespace {

VariablesState& V() { return Core_State().variables; }
DeclaredGlobals& Declared() { return V().declared; }

// The first block of flags covers ids 100000 to 109999; later ids extend it in steps of 1000.
constexpr int32_t kDeclaredInitial = 10000;
constexpr int32_t kDeclaredStep = 1000;

std::unordered_map<std::string, int32_t>& NameIndex() {
  if (!V().nameIndex) V().nameIndex = new VariableNameIndex();
  return V().nameIndex->ids;
}

// A count of 0 leaves no block and a capacity of 0, so Variable_IsDeclaredGlobal stops at its
// range check before it touches the null pointer.
void ResetDeclared(int32_t count) {
  QV_FREE(Declared().flags);
  Declared().flags = count > 0 ? static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(count))) : nullptr;
  Declared().capacity = count;
}

// ---- one instance ----

bool ReadUnknown(ScriptValue* out) {
  ScriptValue_Free(out);
  if (Core_VariableUnsetIsError()) {
    *out = ScriptValue_Real(VARIABLE_UNSET_VALUE);
    return false;
  }
  *out = ScriptValue_Real(0);
  return true;
}

// The instance a read through an object reaches: the first active one of its family, else of
// the object-change list, else of the activation-change list with that object index.
CInstance* FirstActiveOfObject(int32_t objectIndex) {
  const WorldInterface& w = World();
  InstanceCursor cursor;
  for (CInstance* i = w.familyFirst(objectIndex, &cursor); i; i = w.familyNext(&cursor))
    if (w.isActive(i)) return i;
  for (WorldChangeList list : {WorldChangeList::Object, WorldChangeList::Activation}) {
    int32_t n = w.changeCount(list);
    for (int32_t k = 0; k < n; ++k) {
      CInstance* i = w.changeAt(list, k);
      // Entries of the change lists can be null, and they count only when their own object index
      // is exactly the one asked for.
      if (i && w.isActive(i) && w.objectIndexOf(i) == objectIndex) return i;
    }
  }
  return nullptr;
}

CInstance* FirstActiveInRoom() {
  const WorldInterface& w = World();
  for (CInstance* i = w.roomFirst(); i; i = w.roomNext(i))
    if (w.isActive(i)) return i;
  return nullptr;
}

// Only the destroyed mark is checked here, so an id also reaches an instance that is not active,
// unlike the walks over a room or a family.
CInstance* LiveById(int32_t instanceId) {
  CInstance* i = World().findById(instanceId);
  return (i && !World().isMarkedDestroyed(i)) ? i : nullptr;
}

// The instance a read through a target reaches; null when none.
CInstance* ReadTarget(int32_t target) {
  // The special target is tested first, then ids from INSTANCE_ID_BASE up, then object indexes
  // from 0; other negative targets reach nothing.
  if (target == TARGET_ALL) return FirstActiveInRoom();
  if (target >= INSTANCE_ID_BASE) return LiveById(target);
  if (target >= 0) return FirstActiveOfObject(target);
  return nullptr;
}

// True means that the slot exists; the result of the element read is not passed on. Without the
// slot, out is left untouched.
bool GetSlot(CInstance* inst, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
  ScriptValue* v = Variable_Slot(inst, slot);
  if (!v) return false;
  ScriptValue_GetElement(out, v, arrayIndex);
  return true;
}

// Applies `write` to every instance that a write through the target reaches. Returns the last
// write's result, true when none was made, false for a target that names nothing writable.
template <typename Write>
bool ForEachWriteTarget(int32_t target, Write write) {
  const WorldInterface& w = World();
  bool result = true;
  if (target == TARGET_ALL) {
    for (CInstance* i = w.roomFirst(); i; i = w.roomNext(i))
      if (w.isActive(i)) result = write(i);
    return result;
  }
  if (target >= INSTANCE_ID_BASE) {
    CInstance* i = LiveById(target);
    // An id whose instance is gone or marked destroyed counts as a write with nobody to receive
    // it, so the result is true.
    return i ? write(i) : true;
  }
  if (target >= 0) {
    InstanceCursor cursor;
    for (CInstance* i = w.familyFirst(target, &cursor); i; i = w.familyNext(&cursor))
      if (w.isActive(i)) result = write(i);
    // Writes go to the object-change list in addition to the family, where a read turns to it only
    // if the family has no active member. The activation-change list is searched by reads only.
    // The count is taken once, so entries appended while writing are not visited.
    int32_t n = w.changeCount(WorldChangeList::Object);
    for (int32_t k = 0; k < n; ++k) {
      CInstance* i = w.changeAt(WorldChangeList::Object, k);
      if (i && w.isActive(i) && w.objectIndexOf(i) == target) result = write(i);
    }
    return result;
  }
  return false;
}

}  // namespace

// ---- names ----------------------------------------------------------------------------------

int32_t Code_Variable_FindUser(const char* name) {
  if (!name) return -1;
  auto it = NameIndex().find(name);
  return it == NameIndex().end() ? -1 : VARIABLE_ID_USER_BASE + it->second;
}

int32_t Code_Variable_FindOrAdd(const char* name) {
  // A null name shares the id of the empty name, whereas Code_Variable_FindUser answers -1 for
  // null.
  if (!name) name = "";
  int32_t id = Code_Variable_FindUser(name);
  if (id >= 0) return id;
  if (V().nameCount >= V().nameCapacity) {
    // Room grows from 256 to 512 at the 257th name. Only the array of pointers may move; the texts
    // stay in place, so a name returned earlier remains valid until the names are released.
    V().nameCapacity = V().nameCapacity ? V().nameCapacity * 2 : 256;
    V().names = static_cast<char**>(QV_REALLOC(V().names, sizeof(char*) * static_cast<size_t>(V().nameCapacity)));
  }
  V().names[V().nameCount] = String_Duplicate(name);
  // The index and the array must record the same position, so the count goes up only in the return
  // below.
  NameIndex().emplace(name, V().nameCount);
  return VARIABLE_ID_USER_BASE + V().nameCount++;
}

int32_t Code_Variable_Resolve(const char* name) {
  int32_t builtIn = Variable_LookupBuiltIn(name);
  // Built-in names win, so a user variable cannot take over the name of one that is already
  // registered.
  return builtIn >= 0 ? builtIn : Code_Variable_FindOrAdd(name);
}

const char* Code_Variable_NameOf(int32_t id) {
  if (id < VARIABLE_ID_USER_BASE) return Variable_BuiltInName(id);
  int32_t p = id - VARIABLE_ID_USER_BASE;
  // Id 100002 reads names[2]; a position past the last name gives the placeholder text, never
  // null.
  return p < V().nameCount ? V().names[p] : "<unknown variable>";
}

int32_t Code_Variable_UserCount() { return V().nameCount; }

void Code_Variable_Shutdown() {}

void Code_Variable_ReleaseNames() {
  for (int32_t i = 0; i < V().nameCount; ++i) QV_FREE(V().names[i]);
  QV_FREE(V().names);
  V().names = nullptr;
  V().nameCount = V().nameCapacity = 0;
  delete V().nameIndex;
  // With null here, NameIndex() makes a fresh index at the next lookup, and new names start again
  // from position 0.
  V().nameIndex = nullptr;
}

// ---- built-in variables ---------------------------------------------------------------------

bool Variable_RegisterBuiltIn(const char* name, BuiltinVariableGetter getter,
                              BuiltinVariableSetter setter) {
  if (V().builtInCount >= BUILTIN_VARIABLE_MAX) {
    ShowMessageBox("INTERNAL ERROR: Adding too many variables");
    return false;
  }
  ++V().builtInChanges;
  BuiltinVariable& v = V().builtIns[V().builtInCount++];
  v.name = V().builtInNames.Add(name ? name : "");
  v.getter = getter;
  v.setter = setter;
  v.settable = setter != nullptr;
  // A variable registered singly has no plain-real forms; Variable_RegisterBuiltIns fills them in
  // after this returns.
  v.real = {};
  return true;
}

void Variable_RegisterBuiltIns(std::span<const BuiltinVariableEntry> entries) {
  // The row just added is the last one, at count - 1. When the table is full that would be an
  // older row, hence the check of the result.
  for (const BuiltinVariableEntry& e : entries)
    if (Variable_RegisterBuiltIn(e.name, e.get, e.set))
      V().builtIns[V().builtInCount - 1].real = {e.readReal, e.writeReal};
}

int32_t Variable_LookupBuiltIn(const char* name) {
  if (!name) return -1;
  // The first match wins, so a name registered twice resolves to its earlier position.
  for (int32_t i = 0; i < V().builtInCount; ++i)
    if (std::strcmp(V().builtIns[i].name, name) == 0) return i;
  return -1;
}

const char* Variable_BuiltInName(int32_t position) {
  return (position >= 0 && position < V().builtInCount) ? V().builtIns[position].name
                                                      : "<unknown built-in variable>";
}

const BuiltinVariable* Variable_BuiltIn(int32_t position) {
  return (position >= 0 && position < V().builtInCount) ? &V().builtIns[position] : nullptr;
}

const BuiltinRealAccess* Variable_BuiltInReal(int32_t position) {
  const BuiltinVariable* v = Variable_BuiltIn(position);
  return v ? &v->real : nullptr;
}

int32_t Variable_BuiltInCount() { return V().builtInCount; }
uint32_t Variable_BuiltInGeneration() { return V().builtInGeneration; }

int32_t Variable_ArgumentNumber(const char* name, int32_t limit) {
  if (!name || std::strncmp(name, "argument", 8) != 0) return -1;
  const char* digits = name + 8;
  int32_t n = 0, count = 0;
  // At most three digits are taken, so n stays below 1000. With a limit of 16, "argument12" gives
  // 12, while "argument01", "argument1x", "argument16" and "argument1234" all give -1.
  for (; digits[count] >= '0' && digits[count] <= '9' && count < 3; ++count) n = n * 10 + (digits[count] - '0');
  if (count == 0 || digits[count] != 0 || (count > 1 && digits[0] == '0') || n >= limit) return -1;
  return n;
}

// ---- globals --------------------------------------------------------------------------------

CVariableList* Variable_GlobalStore() {
  if (!V().globals) V().globals = new CVariableList();
  // Checked apart from the store, because applying saved globals with zero flags installs a store
  // but no flag block.
  if (!Declared().flags) ResetDeclared(kDeclaredInitial);
  return V().globals;
}

void Variable_CreateGlobals() {
  delete V().globals;
  V().globals = new CVariableList();
  ResetDeclared(kDeclaredInitial);
}

VariableNode* Variable_DeclareGlobal(int32_t id) {
  if (id < VARIABLE_ID_USER_BASE) return nullptr;
  // Called before the capacity is looked at, since it may create the flag block that is grown
  // below.
  CVariableList* store = Variable_GlobalStore();
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  if (slot >= Declared().capacity) {
    // Id 110500 is slot 10500, so a capacity of 10000 grows to 11000; slot 11000 itself needs
    // 12000.
    int32_t grown = Declared().capacity;
    while (grown <= slot) grown += kDeclaredStep;
    Declared().flags = static_cast<uint8_t*>(QV_REALLOC(Declared().flags, static_cast<size_t>(grown)));
    Declared().capacity = grown;
  }
  Declared().flags[slot] = 1;
  return store->FindOrCreate(id);
}

int32_t Variable_DeclaredGlobalCapacity() { return Declared().capacity; }

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, ScriptValue* out) {
  return Variable_GlobalStore()->Get(id, arrayIndex, out);
}

void Variable_SetGlobal(int32_t id, int32_t arrayIndex, const ScriptValue* value) {
  Variable_GlobalStore()->Set(id, arrayIndex, value);
}

void Variable_SaveGlobals(IBuffer* buffer) {
  Variable_GlobalStore()->Save(buffer);
  // The flags are written as their number and then one 32-bit value each, the layout that
  // Variable_ReadGlobals expects after the variables.
  buffer->WriteReal(BUFFER_S32, Declared().capacity);
  for (int32_t i = 0; i < Declared().capacity; ++i) buffer->WriteReal(BUFFER_S32, Declared().flags[i]);
}

bool Variable_ReadGlobals(IBuffer* buffer, GlobalsStaging* staged) {
  CVariableList* loaded = new CVariableList();
  if (!loaded->Load(buffer)) {
    delete loaded;
    return false;
  }
  ScriptValue v{};
  // Each flag takes four bytes, so 40 bytes left allow at most 10 flags. A negative or larger
  // count is refused before memory is asked for.
  bool ok = buffer->TryRead(BUFFER_S32, &v) && v.real >= 0 &&
            v.real <= static_cast<double>(buffer->Remaining()) / 4.0;
  int32_t n = ok ? static_cast<int32_t>(v.real) : 0;
  uint8_t* flags = n > 0 ? static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(n))) : nullptr;
  // The first failed read ends the loop and leads to the cleanup below, which drops both the flags
  // and the loaded store.
  for (int32_t i = 0; ok && i < n; ++i) {
    ok = buffer->TryRead(BUFFER_S32, &v);
    if (ok) flags[i] = v.real != 0 ? 1 : 0;
  }
  if (!ok) {
    Core_GeneralLog()->Output("Load game failed: bad global variable flags\n");
    QV_FREE(flags);
    delete loaded;
    return false;
  }
  // Everything has been read by now, so an earlier staged result can be dropped and replaced.
  Variable_FreeGlobalsStaging(staged);
  staged->store = loaded;
  staged->flags = flags;
  staged->count = n;
  return true;
}

void Variable_ApplyGlobals(GlobalsStaging* staged) {
  // A staging record without a store holds no result, and the current globals stay.
  if (!staged->store) return;
  delete V().globals;
  V().globals = staged->store;
  QV_FREE(Declared().flags);
  // The record's store and flags now belong to the global state; the record is emptied below so
  // that a later Variable_FreeGlobalsStaging does not free them.
  Declared().flags = staged->flags;
  Declared().capacity = staged->count;
  *staged = GlobalsStaging{};
}

void Variable_FreeGlobalsStaging(GlobalsStaging* staged) {
  delete staged->store;
  QV_FREE(staged->flags);
  *staged = GlobalsStaging{};
}

bool Variable_LoadGlobals(IBuffer* buffer) {
  GlobalsStaging staged;
  if (!Variable_ReadGlobals(buffer, &staged)) return false;
  Variable_ApplyGlobals(&staged);
  return true;
}

void Variable_ReleaseBuiltIns() {
  // Rows are blanked before the pool that holds their names is released, so none keeps a pointer
  // into it.
  for (int32_t i = 0; i < V().builtInCount; ++i) V().builtIns[i] = BuiltinVariable{};
  V().builtInNames.Release();
  V().builtInCount = 0;
  // The generation moves only here, while builtInChanges also moves at each registration.
  ++V().builtInGeneration;
  ++V().builtInChanges;
}

// User names are kept; Code_Variable_ReleaseNames drops those. The null pointers let
// Variable_GlobalStore build everything again on its next call.
void Variable_ReleaseAll() {
  Variable_ReleaseBuiltIns();
  delete V().globals;
  V().globals = nullptr;
  QV_FREE(Declared().flags);
  Declared().flags = nullptr;
  Declared().capacity = 0;
}

// ---- access ---------------------------------------------------------------------------------

ScriptValue* Variable_Slot(CInstance* inst, int32_t slot) {
  if (!inst) return nullptr;
  int32_t count = 0;
  ScriptValue* slots = World().valueSlots(inst, &count);
  if (!slots || slot < 0 || slot >= count) return nullptr;
  return &slots[slot];
}

bool Variable_GetOnInstance(CInstance* inst, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  if (id < VARIABLE_ID_BUILTIN_LIMIT) {
    const BuiltinVariable* v = Variable_BuiltIn(id);
    // The getter receives the instance as given, even null; an unregistered position or a missing
    // getter fails.
    return v && v->getter && v->getter(inst, arrayIndex, out);
  }
  CVariableList* store = inst ? World().variableList(inst) : nullptr;
  // An instance without a store, or no instance at all, reads like a variable that was never set.
  return store ? store->Get(id, arrayIndex, out) : ReadUnknown(out);
}

bool Variable_SetOnInstance(CInstance* inst, int32_t id, int32_t arrayIndex, const ScriptValue* value) {
  if (id < VARIABLE_ID_BUILTIN_LIMIT) {
    const BuiltinVariable* v = Variable_BuiltIn(id);
    return v && v->setter && v->setter(inst, arrayIndex, value);
  }
  // Without a store the value is dropped, and the result is still true.
  if (CVariableList* store = inst ? World().variableList(inst) : nullptr)
    store->Set(id, arrayIndex, value);
  return true;
}

bool Variable_GetOnInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  CInstance* i = LiveById(instanceId);
  return i && Variable_GetOnInstance(i, id, arrayIndex, out);
}

bool Variable_GetSlotOnInstanceId(int32_t instanceId, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
  CInstance* i = LiveById(instanceId);
  return i && GetSlot(i, slot, arrayIndex, out);
}

bool Variable_GetOnObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  CInstance* i = FirstActiveOfObject(objectIndex);
  return i && Variable_GetOnInstance(i, id, arrayIndex, out);
}

bool Variable_GetSlotOnObject(int32_t objectIndex, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
  CInstance* i = FirstActiveOfObject(objectIndex);
  return i && GetSlot(i, slot, arrayIndex, out);
}

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  // One instance answers the read, even when a write through the same target would reach several.
  CInstance* i = ReadTarget(target);
  return i && Variable_GetOnInstance(i, id, arrayIndex, out);
}

bool Variable_GetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
  CInstance* i = ReadTarget(target);
  return i && GetSlot(i, slot, arrayIndex, out);
}

bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const ScriptValue* value) {
  // With several instances, the setter's result for the last one visited is what the caller gets.
  return ForEachWriteTarget(target, [&](CInstance* i) {
    return Variable_SetOnInstance(i, id, arrayIndex, value);
  });
}

bool Variable_SetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, const ScriptValue* value) {
  bool any = ForEachWriteTarget(target, [&](CInstance* i) {
    // An instance without that slot is skipped: there is nowhere to store the value.
    if (ScriptValue* v = Variable_Slot(i, slot)) ScriptValue_SetElement(v, value, arrayIndex);
    // Skipped instances count as success too, so false comes only from a target that names nothing
    // writable.
    return true;
  });
  return any;
}
