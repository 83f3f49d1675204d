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

// A text as a value (the text is not copied).
inline ScriptValue TextValue(char* text) {
  ScriptValue v{};
  v.kind = VALUE_STRING;
  v.str = text;
  return v;
}

// A built-in's arguments as its call site holds them, argument0 first: values in place (the
// stack's slots), or reals, and of a register run texts too (texts[i] set: argument i is that
// text, lent; *copied, by bit: those of them a routine that keeps its arguments gets copies of).
struct VMCallArgs {
  int32_t n = 0;
  ScriptValue* values = nullptr;
  const double* reals = nullptr;
  char* const* texts = nullptr;
  const uint8_t* copied = nullptr;  // (read only when the routine runs)
  char* room = nullptr;  // of a text call: kBuiltinTextRoom bytes where it may write a short text
  char** text = nullptr;  // of a text call: where its value's text goes (null: a real)
};

// What a call of a built-in left the machine to see to, by bit: none (VM_CALLED_REAL), a plain real
// in *real and nothing else happened.
enum : uint8_t {
  VM_CALLED_REAL = 0,
  VM_CALLED_TEXT = 1,      // a text call's text in *a.text (its real in *real); nothing else happened
  VM_CALLED_ROUTINE = 2,   // the routine ran: its value in *value (a plain real also in *real)
  VM_CALLED_SEE_TO = 4,    // with ROUTINE: the value is no plain real, or the code stopped or a break was asked
  VM_CALLED_REPORTED = 8,  // with ROUTINE: it reported an error, whose report may have run any code
};

// Calls fn's routine with the n values at args (the call's instruction ends at `next`). A
// routine that runs no other code changes nothing the machine remembers, unless an error it
// reported let other code run.
__attribute__((always_inline)) inline uint8_t CallRoutine(VMState* st, const BuiltinFunction* fn, int32_t n,
                                                          ScriptValue* args, int32_t next, double* real,
                                                          ScriptValue* value) {
  ShareArgumentsIfNeeded(st);
  st->pc = next;
  *value = ScriptValue{};
  if (__builtin_expect(Machine().trace, 0) && Core_GeneralLog())
    Core_GeneralLog()->Output("func call = %s\n", fn->name);
  const uint32_t displays = Core_ErrorState().displays;
  fn->routine(*value, st->self, st->other, n, args);
  uint8_t called = VM_CALLED_ROUTINE;
  if (__builtin_expect(displays != Core_ErrorState().displays, 0)) called |= VM_CALLED_REPORTED;
  if (!fn->runsNoCode || (called & VM_CALLED_REPORTED)) ForgetArgumentsInUse();
  if (__builtin_expect(value->kind == VALUE_REAL && !st->stopped && !VM_BreakFlagsSet(), 1))
    *real = value->real;
  else
    called |= VM_CALLED_SEE_TO;
  return called;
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

// Releases what a routine left in its argument slots from `first` on (those before hold reals),
// but the texts lent to it (borrowed, by bit).
inline void FreeCallArguments(ScriptValue* args, int32_t first, int32_t n, uint32_t borrowed) {
  for (int32_t i = first; i < n; ++i)
    if (args[i].kind != VALUE_REAL && (i >= 32 || !(borrowed >> i & 1))) ScriptValue_Free(&args[i]);
}

// Whether any of the n arguments is a text (texts[i] set).
inline bool AnyText(char* const* texts, int32_t n) {
  if (!texts) return false;
  for (int32_t i = 0; i < n; ++i)
    if (texts[i]) return true;
  return false;
}

// The rest of a call by a site that holds reals (and texts) whose faster form declined or that
// has none: of a site holding texts, the real call when no argument is one; then the routine, given
// the reals, and the texts lent, or shared where `copied` says (released after the call, with
// whatever the routine left there). A text in a run's room (at a 16-byte boundary, where no text
// block's bytes and no static text lie) is no value's text: the routine gets a text of its bytes.
__attribute__((always_inline)) inline uint8_t DeclinedCall(VMState* st, const BuiltinFunction* fn, int32_t n,
                                                           const double* reals, char* const* texts, uint32_t copied,
                                                           int32_t next, double* real, ScriptValue* value) {
  if (texts && fn->realCall && !AnyText(texts, n) && fn->realCall(reals, n, real)) return VM_CALLED_REAL;
  ScriptValue args[VM_REG_MAX_ARGUMENTS];
  uint32_t held = copied;
  for (int32_t i = 0; i < n; ++i) {
    char* text = texts ? texts[i] : nullptr;
    if (text && (reinterpret_cast<uintptr_t>(text) & 15) == 0) {
      text = Text_Make(text, std::strlen(text));
      held |= 1u << i;
    } else if (text && (copied >> i & 1)) {
      text = Text_ShareHeld(text);
    }
    args[i] = text ? TextValue(text) : ScriptValue_Real(reals[i]);
  }
  const uint8_t called = CallRoutine(st, fn, n, args, next, real, value);
  for (uint32_t m = held; m; m &= m - 1) ScriptValue_Free(&args[__builtin_ctz(m)]);
  return called;
}
// The same out of line and cold, its arguments apart: the runs that hold reals keep their
// registers and their stack for their own operations, and work out this call's arguments only on
// the way to it.
[[gnu::noinline, gnu::cold]] uint8_t CallDeclined(VMState* st, const BuiltinFunction* fn, int32_t n,
                                                  const double* reals, char* const* texts, uint32_t copied,
                                                  int32_t next, double* real, ScriptValue* value) {
  return DeclinedCall(st, fn, n, reals, texts, copied, next, real, value);
}

// The one call of a built-in: fn, which the site resolved, by the form the site recorded
// (VMCallForm, from VM_CallFormOf), with the arguments as the site holds them; the call's
// instruction ends at `next` (for errors and line information; read, as *a.copied is, only on the
// way to the routine, so that a site reading them from its record reads them only then). A
// faster form that declines goes to the routine. Returns what the machine must see to
// (VM_CALLED_*). Inlined, so that a site that knows its form gets that form's code alone; one
// that is itself out of line (kWhole) gets the way to the routine in line too.
template <bool kWhole = false>
__attribute__((always_inline)) inline uint8_t VM_CallBuiltin(VMState* st, const BuiltinFunction* fn, uint8_t form,
                                                             const VMCallArgs& a, const int32_t& next,
                                                             double* real, ScriptValue* value) {
  switch (form) {
    case VM_CALL_REAL_FORM:  // (of one argument)
      if (!a.values) {
        *real = fn->realForm(a.reals[0]);
        return VM_CALLED_REAL;
      }
      if (a.values[0].kind == VALUE_REAL) {
        *real = fn->realForm(a.values[0].real);
        return VM_CALLED_REAL;
      }
      break;
    case VM_CALL_TEXT_CALL:  // (of a site holding reals and texts)
      if (a.texts) {
        BuiltinTextValue v{.real = 0, .text = nullptr, .room = a.room};
        if (__builtin_expect(fn->textCall(a.reals, a.texts, a.n, &v), 1)) {
          *real = v.real;
          if (!v.text) return VM_CALLED_REAL;
          *a.text = v.text;
          return VM_CALLED_TEXT;
        }
      }
      break;
    case VM_CALL_REAL_CALL:
      if (a.values) {
        if (RealCallTakes(fn, a.values, a.n, real)) return VM_CALLED_REAL;
      } else if (!a.texts && fn->realCall(a.reals, a.n, real)) {  // (with texts: CallDeclined)
        return VM_CALLED_REAL;
      }
      break;
    default:
      break;
  }
  if (a.values) return CallRoutine(st, fn, a.n, a.values, next, real, value);
  if constexpr (kWhole) return DeclinedCall(st, fn, a.n, a.reals, a.texts, a.copied ? *a.copied : 0, next, real, value);
  return CallDeclined(st, fn, a.n, a.reals, a.texts, a.copied ? *a.copied : 0, next, real, value);
}

// The built-in a call run names and the form it calls it by, when a stretch of runs may call it
// itself: it runs no other code and nothing traces calls. Else fn is null.
struct VMCallee {
  const BuiltinFunction* fn = nullptr;
  uint8_t form = VM_CALL_ROUTINE;
};
__attribute__((always_inline)) inline VMCallee StretchCallee(const VMFusedOp* f) {
  if (Machine().trace) return {};
  // Resolved when the run was made, and the table unchanged since: the same record and form.
  if (f->function && f->builtinChanges == Core_BuiltinTable().changes) return {f->function, f->callForm};
  const BuiltinFunction* fn = Code_Function_Get(f->dest);
  if (!fn || !fn->routine || !fn->runsNoCode) return {};
  return {fn, VM_CallFormOf(fn, f->op2, false, false)};
}

// Calls a BUILTIN_CALL kind's built-in with the reals of `reals` (argument0 first), its value
// dropped when it is a plain real and nothing else needs seeing to, else going to *r. Out of line:
// a stretch keeps its registers for the runs of its loops.
[[gnu::noinline]] BuiltinCall CallBuiltinWithReals(VMState* st, const VMFusedOp* f, VMCallee c, const double* reals,
                                                   ScriptValue* r) {
  double real;
  ScriptValue value;
  const uint8_t called =
      VM_CallBuiltin(st, c.fn, c.form, VMCallArgs{.n = f->op2, .reals = reals}, f->next, &real, &value);
  if (__builtin_expect(!(called & VM_CALLED_SEE_TO), 1)) return BuiltinCall::Dropped;
  *r = value;
  return BuiltinCall::Called;
}

// A BUILTIN_CALL run made from a stretch, its arguments computed as its steps say. Out of line:
// the stretch keeps its registers for the runs of its loops.
[[gnu::noinline]] BuiltinCall CallWithValues(VMState* st, const VMFusedOp* f, ScriptValue* r) {
  const VMCallee c = StretchCallee(f);
  if (!c.fn) return BuiltinCall::NotMade;
  const int32_t n = f->op2;
  if (c.form == VM_CALL_REAL_FORM) return BuiltinCall::NotMade;  // the machine computes those without the call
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
  return CallBuiltinWithReals(st, f, c, args, r);
}

}  // namespace
