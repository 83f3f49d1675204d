// The table of script-callable built-in functions and the identifier spaces shared by the
// whole system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/core_state.h"
#include "core/script_value.h"

class CInstance;

// (result, self, other, argument count, arguments). A routine that sets no result leaves the
// result as its caller prepared it. The argument slots belong to the call: a routine may take a
// text out of one (leaving real 0 there), and the caller releases whatever the slots hold after.
using BuiltinRoutine = void (*)(ScriptValue& result, CInstance* self, CInstance* other, int argc,
                                ScriptValue* args);

// The same built-in given one real argument, when its result is a function of that real alone
// and it reports nothing and runs no other code: a caller may compute it without the call.
using BuiltinRealForm = double (*)(double);

// The same built-in given only real arguments, for callers that hold them as plain reals: when
// the routine would give a real and report nothing, it does exactly what the routine does,
// writes that real to *result and answers true; otherwise it changes nothing and answers false,
// and the caller runs the routine.
using BuiltinRealCall = bool (*)(const double* args, int32_t argc, double* result);

// A built-in whose real call reads or writes one element of a container (a list's element, a
// grid's cell), for callers that find the element in line (core/element_store.h) rather than
// make the call: the first arguments, rounded as the real call rounds them, name the container
// and the position, and a write's value comes after them. The real call does exactly that: it
// reads a stored plain real, or writes a real over one (its value 0), and declines all else.
enum BuiltinElementShape : uint8_t {
  BUILTIN_ELEMENT_NONE,
  BUILTIN_ELEMENT_LIST,  // (list, position): ListElementAt
  BUILTIN_ELEMENT_GRID,  // (grid, x, y): GridCellAt
};
// The arguments naming the element (before a write's value).
inline int32_t BuiltinElementPositions(uint8_t shape) {
  return shape == BUILTIN_ELEMENT_LIST ? 2 : shape == BUILTIN_ELEMENT_GRID ? 3 : 0;
}
struct BuiltinElementAccess {
  uint8_t shape = BUILTIN_ELEMENT_NONE;
  bool write = false;
  const void* slots = nullptr;  // the container table's slots (std::vector<ElementList*>...)
};

// A value as a caller holding values unboxed gets it from a text call (BuiltinTextCall): a real
// (text null), or a text: a shared one (String_Shared), one written into `room`, which the caller
// owns and keeps until it reads the value, or a tracked block the caller then owns.
constexpr size_t kBuiltinTextRoom = 16;
struct BuiltinTextValue {
  double real;
  char* text;
  char* room;  // kBuiltinTextRoom bytes, given by the caller
};

// The same built-in given its arguments unboxed: argument i is the text texts[i] where that is
// not null (lent: the caller keeps it), else the real reals[i]. When the routine would give a
// real or a text and report nothing, it does exactly what the routine does, writes that value
// to *out and answers true; otherwise it changes nothing and answers false, and the caller runs
// the routine. For callers that pass texts between built-ins without values or the heap.
using BuiltinTextCall = bool (*)(const double* reals, const char* const* texts, int32_t argc,
                                 BuiltinTextValue* out);

struct BuiltinFunction {
  const char* name;  // the registrant's own text
  BuiltinRoutine routine;
  BuiltinRealForm realForm;  // null when the built-in has none
  BuiltinRealCall realCall;  // null when the built-in has none
  BuiltinElementAccess element;  // of a real call that is one element's access
  BuiltinTextCall textCall;  // null when the built-in has none
  int32_t argCount;  // -1: any number
  int32_t callCounter;
  // The routine only reads its arguments: it keeps, frees and changes none of them, so a caller
  // may lend it texts that stay its own instead of handing over copies.
  bool borrowsArguments;
  // The routine runs no other code: no script, event or extension; it creates, destroys and
  // changes no instance, writes no variable and no argument, replaces no store and loads or
  // frees no resource. Only an error it reports (whose dialog, debugger and window messages may
  // run anything) can change what a caller sees, so a caller that sees no error report may keep
  // what it remembers of instances and arguments across the call.
  bool runsNoCode;
};

// The properties a built-in is registered with, or-ed together. None: the routine may keep
// its arguments and may run any code.
enum BuiltinProperty : uint32_t {
  BUILTIN_BORROWS_ARGUMENTS = 1u << 0,  // BuiltinFunction::borrowsArguments
  BUILTIN_RUNS_NO_CODE = 1u << 1,       // BuiltinFunction::runsNoCode
};

// One row of an area's table of built-ins, registered with `Code_Function_Register`.
struct BuiltinEntry {
  const char* name;
  BuiltinRoutine routine;
  int32_t argCount;
};

// Registers every row in order (a table's order gives its functions' ids), each with
// `properties`.
void Builtin_RegisterAll(std::span<const BuiltinEntry> entries, uint32_t properties = 0);
inline void Builtin_RegisterAll(std::initializer_list<BuiltinEntry> entries, uint32_t properties = 0) {
  Builtin_RegisterAll(std::span<const BuiltinEntry>(entries.begin(), entries.size()), properties);
}

// Routine F behind a guard: a call with fewer than N arguments does nothing rather than read
// past them (for tables whose callers may pass short argument lists).
template <BuiltinRoutine F, int N>
void Builtin_Counted(ScriptValue& r, CInstance* self, CInstance* other, int argc, ScriptValue* args) {
  if (argc >= N) F(r, self, other, argc, args);
}

// Identifier spaces.
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;
constexpr int32_t VARIABLE_ID_BUILTIN_LIMIT = 10000;
constexpr int32_t VARIABLE_ID_USER_BASE = 100000;
constexpr int32_t INSTANCE_ID_BASE = 100000;
enum SpecialTarget : int32_t {
  TARGET_SELF = -1,
  TARGET_OTHER = -2,
  TARGET_ALL = -3,
  TARGET_NOONE = -4,
  TARGET_GLOBAL = -5,
  TARGET_BUILTIN = -6,
  TARGET_LOCAL = -7,
};

// The name is kept, not copied: a literal or a static table's. False (and nothing kept) for a
// null name, one of 64 characters or more, or a table full to FUNCTION_ID_SCRIPT_BASE.
bool Code_Function_Register(const char* name, BuiltinRoutine routine, int32_t argCount,
                            uint32_t properties = 0);
// A new routine is taken to keep its arguments and to run any code; the routine already bound
// keeps the properties it was registered with.
void Code_Function_SetRoutine(const char* name, BuiltinRoutine routine);
// Gives a registered built-in its real form (it must compute exactly what the routine does for
// one real argument).
void Code_Function_SetRealForm(const char* name, BuiltinRealForm form);
// Gives a registered built-in its real call (see BuiltinRealCall), and when that call is one
// element's access, what it reaches (see BuiltinElementAccess).
void Code_Function_SetRealCall(const char* name, BuiltinRealCall call, BuiltinElementAccess element = {});
// Gives a registered built-in its text call (see BuiltinTextCall).
void Code_Function_SetTextCall(const char* name, BuiltinTextCall call);
bool Code_Function_Lookup(const char* name, int32_t* outId);
int32_t Code_Function_ArgCount(int32_t id);
// Null outside the table.
inline const BuiltinFunction* Code_Function_Get(int32_t id) {
  const BuiltinTableState& table = Core_BuiltinTable();
  return id >= 0 && id < table.count ? &table.records[id] : nullptr;
}
int32_t Code_Function_Count();
int32_t Code_Function_Capacity();
// For the tree interpreter's call counter; null outside the table.
BuiltinFunction* Code_Function_GetMutable(int32_t id);
void Code_Function_ReleaseAll();

// The name spaces that hide built-ins, registered by the areas that own them: scripts (index or
// -1) and extension functions (id or -1), and the extension functions' argument counts (-100
// when unknown). Null entries find nothing.
void Code_Function_SetLookupHooks(const FunctionLookupHooks* hooks);
