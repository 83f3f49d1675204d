// Calls of built-ins from the runs: with values, with reals, by a built-in's real call.
//
// Part of the machine's one unit: vm.cpp includes its parts in order (frames, fast paths,
// built-in calls, register runs, fused runs, stack runs) and then holds the loop, so that the
// compiler sees them together, as one file, and inlines and lays out the loop as it did.
#pragma once

#include "script/vm_fast_paths.h"

namespace {

// How a stretch's call of a built-in went: not made (its instructions must run), made with its
// real value dropped, or made with a value, a stop or a break the machine's loop must see to.
enum class BuiltinCall { NotMade, Dropped, Called };

// Calls fn, which runs no other code, with n real arguments (the call's instruction ends at
// `next`), its value going to *value: nothing a run keeps can change unless it reports an error.
// (The arguments are reals it does not change: nothing to free.) Whether the value is a plain
// real and nothing stopped the code or asked for a break.
__attribute__((always_inline)) inline bool CallPlainBuiltin(VMState* st, const BuiltinFunction* fn,
                                                            int32_t n, ScriptValue* args, int32_t next,
                                                            ScriptValue* value) {
  ShareArgumentsIfNeeded(st);
  st->pc = next;
  *value = ScriptValue{};
  const uint32_t displays = Core_ErrorState().displays;
  fn->routine(*value, st->self, st->other, n, args);
  if (__builtin_expect(displays != Core_ErrorState().displays, 0)) ForgetArgumentsInUse();
  return __builtin_expect(value->kind == VALUE_REAL && !st->stopped && !VM_BreakFlagsSet(), 1);
}

// CallPlainBuiltin with the n reals of `reals` (argument0 first) made values.
inline bool CallRoutineWithReals(VMState* st, const BuiltinFunction* fn, int32_t n, const double* reals,
                                 int32_t next, ScriptValue* value) {
  ScriptValue args[VM_REG_MAX_ARGUMENTS];
  for (int32_t i = 0; i < n; ++i) args[i] = ScriptValue_Real(reals[i]);
  return CallPlainBuiltin(st, fn, n, args, next, value);
}

// Calls fn, which runs no other code, with the n reals of `reals` (argument0 first) for its
// value, as a call of a run makes it: by its real call when it has one that takes them (nothing
// else to see to then), else by its routine as CallPlainBuiltin makes it, the value going to
// *value. Whether the value is a plain real and nothing stopped the code or asked for a break.
__attribute__((always_inline)) inline bool CallWithReals(VMState* st, const BuiltinFunction* fn, int32_t n,
                                                         const double* reals, int32_t next,
                                                         ScriptValue* value) {
  if (fn->realCall && fn->realCall(reals, n, &value->real)) {
    value->kind = VALUE_REAL;
    return true;
  }
  return CallRoutineWithReals(st, fn, n, reals, next, value);
}

// Whether fn's real call took n arguments, every one a plain real, giving *value: nothing else
// happened then. (A few arguments at most: a call of more goes to the routine.)
[[gnu::noinline]] bool RealCallTakes(const BuiltinFunction* fn, const ScriptValue* args, int32_t n, double* value) {
  if (n > VM_REG_MAX_ARGUMENTS) return false;
  double reals[VM_REG_MAX_ARGUMENTS];
  for (int32_t i = 0; i < n; ++i) {
    if (args[i].kind != VALUE_REAL) return false;
    reals[i] = args[i].real;
  }
  return fn->realCall(reals, n, value);
}

// The same for a BUILTIN_CALL kind, whose value is dropped, the value going to *r when the
// machine's loop must see to it.
__attribute__((always_inline)) inline BuiltinCall CallBuiltinWithReals(VMState* st, const VMFusedOp* f,
                                                                       const BuiltinFunction* fn,
                                                                       const double* reals, ScriptValue* r) {
  ScriptValue value;
  if (__builtin_expect(CallWithReals(st, fn, f->op2, reals, f->next, &value), 1)) return BuiltinCall::Dropped;
  *r = value;
  return BuiltinCall::Called;
}

// A BUILTIN_CALL run made from a stretch, its arguments computed as its steps say. Out of line:
// the stretch keeps its registers for the runs of its loops.
[[gnu::noinline]] BuiltinCall CallWithValues(VMState* st, const VMFusedOp* f, ScriptValue* r) {
  const BuiltinFunction* fn = StretchBuiltin(f);
  if (!fn) return BuiltinCall::NotMade;
  const int32_t n = f->op2;
  if (n == 1 && fn->realForm) return BuiltinCall::NotMade;  // the machine computes those without the call
  FusedCell cells[8], last;
  if (!PushedValues(st, f, cells, &last)) return BuiltinCall::NotMade;
  // argument0 first, as the instructions leave them on the stack; the values the run computed
  // before it go below, unrolled (a loop's bookkeeping costs as much as the writes).
  double args[8];
  double* const first = args + n - 1;
  switch (n) {
    case 8: first[-6] = cells[6].d; [[fallthrough]];
    case 7: first[-5] = cells[5].d; [[fallthrough]];
    case 6: first[-4] = cells[4].d; [[fallthrough]];
    case 5: first[-3] = cells[3].d; [[fallthrough]];
    case 4: first[-2] = cells[2].d; [[fallthrough]];
    case 3: first[-1] = cells[1].d; [[fallthrough]];
    case 2: first[0] = cells[0].d; [[fallthrough]];
    default: break;
  }
  args[0] = last.d;
  return CallBuiltinWithReals(st, f, fn, args, r);
}

}  // namespace
