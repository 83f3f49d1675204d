// The variables' state, kept in the core's state, and the built-in variable records it holds.
#pragma once

#include <cstdint>

#include "core/name_pool.h"

class CInstance;
class CVariableList;
struct ScriptValue;

// The array index is -1 for a plain read or write.
using BuiltinVariableGetter = bool (*)(CInstance* inst, int32_t arrayIndex, ScriptValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* inst, int32_t arrayIndex, const ScriptValue* value);

// A variable that is a field of the instance also has plain-real forms of its getter and setter
// (the same effects, without a value, and running no other code): the machine reads and writes
// such variables at every access. Null where there is none.
struct BuiltinRealAccess {
  double (*read)(const CInstance* inst) = nullptr;
  void (*write)(CInstance* inst, double value) = nullptr;
};
struct BuiltinVariable {
  const char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;  // null: read-only
  bool settable;
  BuiltinRealAccess real;
};
constexpr int32_t BUILTIN_VARIABLE_MAX = 500;

// Which user variables are declared global, by id - 100000. Read inline: the machine asks at
// every access of a bare name.
struct DeclaredGlobals {
  uint8_t* flags = nullptr;
  int32_t capacity = 0;
};
struct VariableNameIndex;  // names to ids, private to variables.cpp
// The variables' state, in one place. The machine reads the declared globals and the built-in
// table's change count inline (variables.h); the rest is for variables.cpp.
struct VariablesState {
  DeclaredGlobals declared;
  uint32_t builtInChanges = 0;  // see Variable_BuiltInChanges
  // User names in id order, with an index for look-ups.
  char** names = nullptr;
  int32_t nameCount = 0;
  int32_t nameCapacity = 0;
  VariableNameIndex* nameIndex = nullptr;
  // The built-in variables, their names' text in one pool; the generation moves when the
  // table is emptied.
  BuiltinVariable builtIns[BUILTIN_VARIABLE_MAX] = {};
  int32_t builtInCount = 0;
  uint32_t builtInGeneration = 0;
  NamePool builtInNames;
  CVariableList* globals = nullptr;
};
