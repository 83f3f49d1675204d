// The runner's side of the contract with the game's compiled code: the table of compiled
// functions by code index, the two call shapes, and the operations compiled code calls back.
//
// A compiled event handler, in outline:
//
//   static void Step(CInstance* self, CInstance* other) {
//     ScriptValue* hp = Code_InstanceSlot(self, SLOT_mHealth);       // own variable by slot
//     ScriptValue arg = ScriptValue_Real(hp->real - 1), result{};
//     ScriptValue* args[] = {&arg};
//     VM_CallBuiltin(fn_floor.id, self, other, &result, 1, args);    // built-in by bound id
//     ScriptValue_Free(hp); *hp = result;                             // the slot owns the value
//     ScriptValue x{};
//     Variable_GetOnInstance(self, var_x.id, -1, &x);                 // built-in variable by id
//     WithLoop w;                                                     // with (objDoor) ...
//     if (WithLoop_Begin(&w, &self, &other, OBJ_objDoor) > 0) {
//       do { /* body: self is the door, other the caller */ } while (WithLoop_Next(&w, &self));
//     }
//     WithLoop_End(&w, &self, &other);
//   }
//   const CompiledCodeEntry kTable[] = {{"qvs_Object_objPlayer_Step_0", Step}, ...};
//   Code_SetCompiledTable(kTable, std::size(kTable));   // at start-up, before the game data
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/script_value.h"
#include "core/variables.h"

class CInstance;

// Event handlers, room creation code and instance creation code.
using EventRoutine = void (*)(CInstance* self, CInstance* other);
// Scripts: always leave a value in result (real 0 when they return nothing) and return it. The
// caller owns the result and the arguments; args holds argc pointers.
using ScriptRoutine = ScriptValue* (*)(CInstance* self, CInstance* other, ScriptValue* result,
                                       int32_t argc, ScriptValue** args);

// One entry per code index; the position in the table is the code index. Exactly one of the two
// routines is set, matching the kind of code.
struct CompiledCodeEntry {
  const char* name;
  EventRoutine event;
  ScriptRoutine script;

  constexpr CompiledCodeEntry(const char* n, EventRoutine e) : name(n), event(e), script(nullptr) {}
  constexpr CompiledCodeEntry(const char* n, ScriptRoutine s) : name(n), event(nullptr), script(s) {}
};

// The game registers its table at start-up, before the game data is read. No terminator.
void Code_SetCompiledTable(const CompiledCodeEntry* table, int32_t count);
int32_t Code_CompiledCount();
// The entry of a code index. An index outside the table is a fatal error report; null is
// returned (only reachable while errors are captured).
const CompiledCodeEntry* Code_CompiledEntry(int32_t codeIndex);

// Calls built-in function `index` with copies of the arguments. An index outside the built-in
// table is a fatal error report (the result is left as it was).
ScriptValue* VM_CallBuiltin(int32_t index, CInstance* self, CInstance* other, ScriptValue* result,
                            int32_t argc, ScriptValue** args);

// State of one `with` statement, kept on the compiled function's frame.
struct WithLoop {
  CInstance* savedSelf = nullptr;
  CInstance* savedOther = nullptr;
  CInstance** list = nullptr;    // tracked block: a null entry, then the later instances to visit
  CInstance** cursor = nullptr;  // one past the next entry to take
};

// Targets: -1 self, -6 built-in (self once), -2 other, -3 all, -4 noone / -5 global / -7 local
// (returns -1, nothing visited), 0..99999 object with descendants, 100000+ instance id.
// Returns the number of instances to visit; self is set to the first one.
int32_t WithLoop_Begin(WithLoop* loop, CInstance** self, CInstance** other, int32_t target);
// Moves self to the next instance; false when the walk is over.
bool WithLoop_Next(WithLoop* loop, CInstance** self);
// Releases the list and restores self and other; call whatever Begin returned.
void WithLoop_End(WithLoop* loop, CInstance** self, CInstance** other);

// Usage in compiled code:
//   WithLoop w; if (WithLoop_Begin(&w, &self, &other, target) > 0) {
//     do { ...body... } while (WithLoop_Next(&w, &self)); }
//   WithLoop_End(&w, &self, &other);

// The instance with that id (active or deactivated), or null.
CInstance* Instance_FindById(int32_t id);

// Variables of compiled code by slot. Global slots live in one array made when the game data is
// loaded; instance slots in each instance (Variable_Slot). Slots of other instances are reached
// with Variable_GetSlotOnTarget and Variable_SetSlotOnTarget (core/variables.h).
// Makes the global array anew with count slots, all real 0 (count 0 frees it).
void Code_CreateGlobalSlots(int32_t count);
int32_t Code_GlobalSlotCount();
// A slot outside the array (or an instance without slots) is a fatal error report; a scratch
// value is returned then, so a caller never writes outside the storage.
ScriptValue* Code_GlobalSlot(int32_t slot);
ScriptValue* Code_InstanceSlot(CInstance* inst, int32_t slot);
// The names of the slots, for the reports that show variables by name (the test state dump):
// the game registers them with its table. Each lookup gives null outside its slots, and a game
// that registers none has unnamed slots.
using SlotNameLookup = const char* (*)(int32_t slot);
void Code_SetSlotNames(SlotNameLookup globalName, SlotNameLookup instanceName);
const char* Code_GlobalSlotName(int32_t slot);    // null when unnamed
const char* Code_InstanceSlotName(int32_t slot);  // null when unnamed

// Reports a fatal run-time error (printf rules, at most 1024 bytes) and ends the game through
// ScriptHooks.fatalExit (the process with exit code -1 without one), unless errors are being
// captured: then it only marks the error pending.
void VM_FatalError(const char* format, ...) QV_PRINTF(1, 2);
