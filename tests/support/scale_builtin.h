// A built-in with a real call, for tests of the callers that take it.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/script_value.h"

namespace qvtest {

// How many calls the real call has taken (declined ones not counted).
inline int g_scaleRealCalls = 0;

// Scale(x, k...): x times the sum of the k's (1 when none).
inline void Scale(ScriptValue& r, CInstance*, CInstance*, int argc, ScriptValue* args) {
  double k = argc > 1 ? 0 : 1;
  for (int i = 1; i < argc; ++i) k += args[i].kind == VALUE_REAL ? args[i].real : 0;
  r = ScriptValue_Real(argc > 0 && args[0].kind == VALUE_REAL ? args[0].real * k : 0);
}
// Its real call, which takes x >= 0 only: for a negative x the caller runs the routine.
inline bool ScaleReals(const double* args, int32_t argc, double* result) {
  if (argc < 1 || args[0] < 0) return false;
  double k = argc > 1 ? 0 : 1;
  for (int32_t i = 1; i < argc; ++i) k += args[i];
  *result = args[0] * k;
  ++g_scaleRealCalls;
  return true;
}

// Registers Scale under `name` (once; its routine bound again), running no other code, with
// its real call.
inline void RegisterScale(const char* name) {
  int32_t unused = -1;
  if (!Code_Function_Lookup(name, &unused)) Code_Function_Register(name, Scale, -1, BUILTIN_RUNS_NO_CODE);
  Code_Function_SetRoutine(name, Scale);
  Code_Function_SetRealCall(name, ScaleReals);
}

}  // namespace qvtest
