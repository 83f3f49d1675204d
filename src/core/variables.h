// Variable names and ids, the built-in variable table, declared globals with the global store,
// and reading and writing variables on instances, objects and special targets.
//
// Ids below 10000 are built-in variables (their table position); user variables are 100000 plus
// the position of their name. Instances keep user variables either in value slots (compiled code)
// or in a variable store of their own; the world interface tells which.
#pragma once

#include <cstdint>
#include <span>

#include "core/builtin_table.h"
#include "core/core_state.h"
#include "core/name_pool.h"
#include "core/script_value.h"
#include "core/variables_state.h"

class CInstance;
class CVariableList;
class IBuffer;
struct VariableNode;

// ---- names and ids ----------------------------------------------------------------------------
int32_t Code_Variable_FindOrAdd(const char* name);
int32_t Code_Variable_FindUser(const char* name);  // -1 when unknown
int32_t Code_Variable_Resolve(const char* name);   // built-in position, else FindOrAdd
const char* Code_Variable_NameOf(int32_t id);
int32_t Code_Variable_UserCount();
void Code_Variable_Shutdown();
// Forgets every user name (tests and a full restart only: ids handed out become unknown).
void Code_Variable_ReleaseNames();

// ---- built-in variables -----------------------------------------------------------------------

// False (with the message box "INTERNAL ERROR: Adding too many variables") when the table is full.
bool Variable_RegisterBuiltIn(const char* name, BuiltinVariableGetter getter,
                              BuiltinVariableSetter setter);
// One row of an area's table of built-in variables; the rows are registered in order.
struct BuiltinVariableEntry {
  const char* name;
  BuiltinVariableGetter get;
  BuiltinVariableSetter set;  // null: read-only
  // Plain-real forms of the same read and write (see BuiltinRealAccess); null: none.
  double (*readReal)(const CInstance* inst) = nullptr;
  void (*writeReal)(CInstance* inst, double value) = nullptr;
};
// The plain-real forms of the built-in variable at `position` (null outside the table).
const BuiltinRealAccess* Variable_BuiltInReal(int32_t position);
void Variable_RegisterBuiltIns(std::span<const BuiltinVariableEntry> entries);
int32_t Variable_LookupBuiltIn(const char* name);  // -1 when not built in
const char* Variable_BuiltInName(int32_t position);
const BuiltinVariable* Variable_BuiltIn(int32_t position);  // null outside the table
int32_t Variable_BuiltInCount();
// The k of a name "argument<k>" (k below `limit`, written in plain decimal), -1 for any other.
int32_t Variable_ArgumentNumber(const char* name, int32_t limit);
// Changes whenever the table is emptied: positions and names seen before stay as they were
// while it and the count do (registering only adds at the end).
uint32_t Variable_BuiltInGeneration();
// Moves at every change to the table (a variable registered, the table emptied): what was found
// in it holds while this stays. Read inline: the machine looks whenever code starts.
inline uint32_t Variable_BuiltInChanges();
// Empties the built-in variable table (the globals stay).
void Variable_ReleaseBuiltIns();

// ---- globals ----------------------------------------------------------------------------------
void Variable_CreateGlobals();
// The global node of a user variable (created as real 0), marked declared global; null for ids
// below 100000.
VariableNode* Variable_DeclareGlobal(int32_t id);
inline bool Variable_IsDeclaredGlobal(int32_t id) {
  const DeclaredGlobals& d = Core_State().variables.declared;
  const int32_t slot = id - VARIABLE_ID_USER_BASE;
  return id >= VARIABLE_ID_USER_BASE && slot < d.capacity && d.flags[slot] != 0;
}
inline uint32_t Variable_BuiltInChanges() { return Core_State().variables.builtInChanges; }
int32_t Variable_DeclaredGlobalCapacity();
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, ScriptValue* out);
void Variable_SetGlobal(int32_t id, int32_t arrayIndex, const ScriptValue* value);
// The global store (created on first use when Variable_CreateGlobals has not run).
CVariableList* Variable_GlobalStore();
void Variable_SaveGlobals(IBuffer* buffer);
// All or nothing: bad input leaves the globals and the flags as they were and returns false.
bool Variable_LoadGlobals(IBuffer* buffer);
// The same record read whole but kept aside, for a caller that checks more input before it
// changes anything (saved games). Read fills `staged` only on success; Apply takes it over and
// leaves it empty; Free drops it.
struct GlobalsStaging {
  CVariableList* store = nullptr;
  uint8_t* flags = nullptr;
  int32_t count = 0;
};
bool Variable_ReadGlobals(IBuffer* buffer, GlobalsStaging* staged);
void Variable_ApplyGlobals(GlobalsStaging* staged);
void Variable_FreeGlobalsStaging(GlobalsStaging* staged);
void Variable_ReleaseAll();

// ---- access -----------------------------------------------------------------------------------
// Every result says whether the variable was found and the operation done.
bool Variable_GetOnInstance(CInstance* inst, int32_t id, int32_t arrayIndex, ScriptValue* out);
bool Variable_SetOnInstance(CInstance* inst, int32_t id, int32_t arrayIndex, const ScriptValue* value);
bool Variable_GetOnInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetSlotOnInstanceId(int32_t instanceId, int32_t slot, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetOnObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetSlotOnObject(int32_t objectIndex, int32_t slot, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, ScriptValue* out);
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const ScriptValue* value);
bool Variable_SetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, const ScriptValue* value);

// The value slot `slot` of an instance; null when it has no slots or the slot is outside them.
ScriptValue* Variable_Slot(CInstance* inst, int32_t slot);
