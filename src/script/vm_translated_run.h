// The translated loop: runs the translated form of the running code (vm_translated.h) from an
// entry until an instruction it hands over at, a fast path that does not apply, or the pump.
//
// Part of the machine's one unit: vm.cpp includes its parts in order and then holds the loop.
#pragma once

#include "script/vm_stack_runs.h"
#include "script/vm_switch.h"
#include "script/vm_translated.h"

namespace {

// How the translated loop stopped: the plain loop goes on at *pc, decoding the instruction
// there (Decode: a fast path did not apply, so the instruction runs as itself), dispatching it
// (Dispatch: an instruction the form does not take, where a run may start), or after the pump
// (Check: break requests, breakpoints, or an error may have come). The code running may be
// another than the one entered (the form makes script calls and returns).
enum class TranslatedStop { Decode, Dispatch, Check };

// ---- a script's call, as the plain loop and the form make it ----

// How a script's call went: its frame made (the script runs from its start), no frame (its code
// is empty or rejected: real 0 took the arguments' place as the call's value), or the code
// stopped (no such script; the frames or the stack at their limit), the arguments still on top.
enum class ScriptCallMade : uint8_t { Entered, Empty, Stopped };
struct ScriptCallEnd {
  uint8_t* sp;  // where the callee's stack starts (its arguments'), or the call's value
  ScriptCallMade made;
};

// A call of script `index` with the `n` arguments at sp (argument0 on top; the first
// `realArguments` known to be plain reals): the script looked up, prepared at its first call,
// room for its frame, its stack and its locals ("Stack overflow..." past the depth limit or the
// stack's), arguments past the sixteenth dropped, the frame entered; the caller goes on at
// returnPc with its runs `callerRuns`. The one call of a script: the plain loop's call
// instruction and the form's CALLS make it.
__attribute__((always_inline)) inline ScriptCallEnd MakeScriptCall(Activation& a, int32_t index, uint8_t* sp, int32_t n,
                                                                   int32_t realArguments, int32_t returnPc,
                                                                   const VMFusedOp* callerRuns) {
  VMState& st = a.st;
  VMScriptCacheEntry* const entry = VM_FindScriptCached(index);
  if (!entry) {
    VM_Error(&st, "call to non-existent script\n");
    return {sp, ScriptCallMade::Stopped};
  }
  ScriptValue* args = reinterpret_cast<ScriptValue*>(sp);
  const VMScriptCode* const target = &entry->code;
  VMBuffer* const targetCode = target->code;
  if (__builtin_expect(entry->stackBytes == 0, 0)) {
    if (!targetCode || targetCode->length <= 0 || !EnsureVerified(targetCode)) {
      for (int32_t i = 0; i < n; ++i) ScriptValue_Free(&args[i]);
      sp += n * V - V;
      const ScriptValue zero{};
      std::memcpy(sp, &zero, sizeof zero);
      return {sp, ScriptCallMade::Empty};
    }
    entry->stackBytes = targetCode->verified->maxStackBytes + V;
    entry->localCount = static_cast<int32_t>(targetCode->verified->localIds.size());
    entry->codeLength = targetCode->length;
    entry->runs = VM_FusedOps(targetCode);
    (entry->localCount == 0 ? entry->valueRun : entry->valueStores) = ValueRunOf(entry->runs, entry->localCount);
    if (!Machine().trace) entry->plainCallRoom = entry->stackBytes + kStackMargin;
  }
  // (Frames grow no further than the depth limit.)
  const bool frameRoom = st.frameCount < a.frameCapacity || a.GrowFrames();
  uint8_t* room = frameRoom ? a.Reserve(sp, entry->stackBytes) : nullptr;
  VMLocal* const locals = room ? TakeLocals(entry->localCount) : nullptr;
  if (!locals) {
    ShowStackOverflow(st.name);
    st.stopped = true;
    return {sp, ScriptCallMade::Stopped};
  }
  sp = room;
  args = reinterpret_cast<ScriptValue*>(sp);
  if (Machine().trace && Core_GeneralLog()) Core_GeneralLog()->Output("script call = %s\n", target->name);
  // Arguments past the sixteenth have nowhere to go.
  int32_t used = n;
  if (__builtin_expect(n > VM_MAX_ARGUMENTS, 0)) {
    for (int32_t i = VM_MAX_ARGUMENTS; i < n; ++i) {
      ScriptValue_Free(&args[i]);
      args[i] = ScriptValue{};
    }
    used = VM_MAX_ARGUMENTS;
  }
  VMArguments held = VMArguments::Plain;
  for (int32_t i = realArguments; i < used; ++i)
    if (args[i].kind != VALUE_REAL) held = VMArguments::Owned;
  a.EnterScript(*entry, sp, n, used, held, locals, returnPc, callerRuns);
  return {sp, ScriptCallMade::Entered};
}

// Writes the stack the instructions would hold at a site's offset, and says where the
// plain loop goes on: there, or at the earliest push not made yet of a local that holds no plain
// real (reading it is the plain loop's; only arithmetic into registers ran since).
// A register holding another value than a plain real (a call's) moves onto the stack: it is left a
// plain real.
__attribute__((noinline, cold)) int32_t HandTranslated(VMState* st, const VMTranslated& t, const VMTSite& s,
                                                       uint8_t** spIo) {
  const VMTSlot* slots = t.slots.data() + s.firstSlot;
  int32_t at = s.offset, count = s.slotCount;
  VMLocal* const r = st->locals;  // the registers
  const auto real = [&](uint16_t reg) { return r[reg].value.kind == VALUE_REAL; };
  for (int32_t d = 0; d < count; ++d) {
    const VMTSlot& slot = slots[d];
    const bool made = slot.kind == VM_T_CONSTANT_PUSH || slot.kind == VM_T_IN_REGISTER ||
                      (real(slot.index) && (slot.kind != VM_T_CELL_PUSH || real(slot.column)));
    if (!made) {
      at = slot.pushedAt;
      count = d;
      break;
    }
  }
  uint8_t* p = *spIo;
  for (int32_t d = 0; d < count; ++d) {
    const VMTSlot& slot = slots[d];
    p -= VM_SlotSize(slot.type);
    if (slot.kind == VM_T_IN_REGISTER && r[slot.index].value.kind != VALUE_REAL) {
      std::memcpy(p, &r[slot.index].value, sizeof(ScriptValue));
      r[slot.index].value.kind = VALUE_REAL;
      continue;
    }
    const double x = slot.kind == VM_T_CONSTANT_PUSH ? t.k[slot.index] : r[slot.index].value.real;
    if (slot.kind >= VM_T_INDEX_PUSH) {
      // An index wraps as the integer instructions it stands for do.
      const uint32_t index = static_cast<uint32_t>(qv::TruncToInt32(x));
      const uint32_t row = index * uint32_t{ARRAY_ROW_STRIDE};
      VM_Write<int32_t>(p, static_cast<int32_t>(slot.kind == VM_T_INDEX_PUSH ? index
                                                : slot.kind == VM_T_ROW_PUSH
                                                    ? row
                                                    : row + static_cast<uint32_t>(qv::TruncToInt32(r[slot.column].value.real))));
      continue;
    }
    switch (slot.type) {
      case VM_TYPE_VAR: WriteReal(p, x); break;
      case VM_TYPE_DOUBLE: VM_Write<double>(p, x); break;
      default: VM_Write<int32_t>(p, static_cast<int32_t>(x)); break;  // a whole-number constant
    }
  }
  *spIo = p;
  return at;
}

// What the translated loop's slow paths need: kept in memory and handed to them out of line, so
// that the loop's machine registers stay with what its fast paths use (the registers' base, the
// instruction, the code, the constants). With these live across the loop as well, and a call in
// every handler's slow path, the compiler kept the constants and the code on the stack and
// reloaded them in the instructions (real_muladd 4.4% more instructions).
struct TranslatedRun {
  Activation& a;
  VMState* st;
  const VMTranslated* t;  // the running code's form (the form makes script calls and returns)
  VMLocal* frame;  // the registers
  VMLocal* top;    // the first stack register
  VMTVariable* vars;
  int32_t* pcIo;
  uint8_t** spIo;
  int32_t pumpAfter;  // where the pump sees the code, when it is due
  // What a variable's site is checked against: self is the frame's but for a with's instructions,
  // which set it anew, and only a call's routine may forget the stores (its error report may run
  // any code), after which it is read again.
  uint64_t stamp;
  uintptr_t selfKey;
  double epsilon;  // the comparisons' (a call's routine that changes it hands over past the call)
  // The built-in table's change count a call's record must hold to be made in the loop, or none
  // while calls are traced; read again after a routine ran (its error report may run any code).
  uint64_t callsAt;
};
inline uint64_t CallsCurrentAt() { return Machine().trace ? UINT64_MAX : Core_BuiltinTable().changes; }

// Whether a variable's site holds its node for this run, under `key` (the instance's address, or
// an instance's id): self's by default.
__attribute__((always_inline)) inline bool SiteHolds(const TranslatedRun& run, const VMTVariable& v, uintptr_t key) {
  // (One test: the two compares made two branches, which a site missed every turn mispredicts.)
  return __builtin_expect(((v.site.stamp ^ run.stamp) | (v.site.key ^ key)) == 0, 1);
}
__attribute__((always_inline)) inline bool SiteHolds(const TranslatedRun& run, const VMTVariable& v) {
  return SiteHolds(run, v, run.selfKey);
}

// At an entry with a stack (past a script call), moves the values the stack holds there into
// their registers, the reverse of HandTranslated: a value as it is (the register then owns it),
// a number of another stack type as the real it equals.
inline void TakeStack(const VMTranslated& t, const VMTSite& s, VMLocal* r, uint8_t** spIo) {
  const VMTSlot* slots = t.slots.data() + s.firstSlot;
  uint8_t* p = *spIo;
  for (int32_t d = s.slotCount; d-- > 0;) {
    const VMTSlot& slot = slots[d];
    ScriptValue& v = r[slot.index].value;
    switch (slot.type) {
      case VM_TYPE_VAR: std::memcpy(&v, p, sizeof v); break;
      case VM_TYPE_DOUBLE: v = ScriptValue_Real(VM_Read<double>(p)); break;
      default: v = ScriptValue_Real(VM_Read<int32_t>(p)); break;  // an integer or a truth value
    }
    p += VM_SlotSize(slot.type);
  }
  *spIo = p;
}

// A variable instruction's user variable when its site does not hold it: found as the instructions
// find it, the site filled; whether the site now holds it (else the plain loop runs the
// instruction).
[[gnu::noinline]] bool TranslatedVariableMissed(const TranslatedRun& run, VMTVariable* v) {
  return InstanceStores_Named(run.st, v->scope, v->id, &v->site) && SiteHolds(run, *v);
}
// The same for other's variable, giving its node or null.
[[gnu::noinline]] ScriptValue* TranslatedOtherMissed(const TranslatedRun& run, VMTVariable* v) {
  return InstanceStores_Named(run.st, v->scope, v->id, &v->site);
}
// The same for the instance a register names (`scope`): found as the instructions find a scope
// computed at run time (an instance by id kept in the site), or null. Its site was just seen
// not to hold it, so the lookup goes straight to the stores.
// (An entry's variable is a user variable, so an instance by id needs no other test.)
[[gnu::noinline]] ScriptValue* TranslatedInstanceMissed(VMState* st, VMTVariable* v, int32_t scope) {
  VariableNode* n = scope >= INSTANCE_ID_BASE ? InstanceStores_ById(st, scope, v->id, &v->site)
                                              : InstanceStores_Find(st, scope, v->id, 0, &v->site);  // (kept in no site)
  return n ? &n->value : nullptr;
}

// A stack register written with a plain real, when it holds something else: what it held is
// released (a call's value no instruction took). A local never written is claimed as the store
// of locals claims it; any other value in a local is the plain loop's to replace.
[[gnu::noinline]] bool ClaimRegister(ScriptValue* v, const VMLocal* stack) {
  if (reinterpret_cast<const VMLocal*>(v) < stack) return ClaimUnset(v);
  ScriptValue_Free(v);
  *v = ScriptValue{};
  return true;
}
// Puts a call's value into stack register v, releasing what v held.
inline void PutRegister(ScriptValue* v, const ScriptValue& value) {
  if (__builtin_expect(v->kind != VALUE_REAL, 0)) ScriptValue_Free(v);
  *v = value;
}
// Releases what the stack registers from..to still hold that no hand-over moved to the stack.
inline void ReleaseRegisters(VMLocal* from, VMLocal* to) {
  for (VMLocal* r = from; r < to; ++r)
    if (__builtin_expect(r->value.kind != VALUE_REAL, 0)) {
      ScriptValue_Free(&r->value);
      r->value = ScriptValue{};
    }
}

// A with's instruction: its frames as the plain loop's pushenv and popenv keep them (BeginWith,
// StepWith), self taken again for the sites. Whether it goes to its target t (1: no instance to
// visit, or the next one's visit) or on to the next instruction (0); -1, having done nothing,
// for what the plain loop reports (a local or a global scope, the frames' limit, a popenv with
// no with of this script's) or a target that is no plain real. Out of the loop, which keeps its
// registers for the instructions it makes often (in it, array_2d took 5% more instructions).
[[gnu::noinline]] int32_t TranslatedWith(TranslatedRun& run, const VMTInstr& in) {
  if (in.op == VM_T_WITHBEGIN) {
    const ScriptValue& target = run.frame[in.a].value;
    if (target.kind != VALUE_REAL) return -1;
    const WithBegun begun = BeginWith(run.a, qv::TruncToInt32(target.real));
    if (begun == WithBegun::Refused) return -1;
    run.selfKey = reinterpret_cast<uintptr_t>(run.st->self);
    return begun == WithBegun::None ? 1 : 0;
  }
  const WithStepped stepped = StepWith(run.a, in.op == VM_T_WITHEND);
  if (stepped == WithStepped::Refused) return -1;
  run.selfKey = reinterpret_cast<uintptr_t>(run.st->self);
  return stepped == WithStepped::Again ? 1 : 0;
}

// Whether a call's record holds as translated: the built-in table unchanged since, and no trace (a
// traced call is the plain loop's, which logs it).
__attribute__((always_inline)) inline bool CallRecordCurrent(const TranslatedRun& run, const VMTCall& c) {
  return c.changes == run.callsAt;
}

// The element a CALLBE or CALLBW names (its built-in's BuiltinElementAccess a), its container and
// positions the plain reals of its operands' registers rounded as the real call rounds them; or
// null where that call would decline.
__attribute__((always_inline)) inline ScriptValue* CallElement(const BuiltinElementAccess& a, const VMLocal* frame,
                                                               const uint16_t* operands) {
  int32_t n[3];
  for (int32_t i = 0; i < 3; ++i) {
    if (i == 2 && a.shape == BUILTIN_ELEMENT_LIST) return ListElementAt(a.slots, n);
    const ScriptValue* v = &frame[operands[i]].value;
    if (!IsReal(v) || !qv::RoundToInt32Quick(v->real, &n[i])) return nullptr;
  }
  return GridCellAt(a.slots, n);
}

// The element a CALLBE or CALLBW names, when its record is current and (of a write) the value is a
// plain real; else null. Out of the loop: made in it, the look-up's temporaries took machine
// registers from the loops over variables (array_2d 3.5%, instance_vars 2.6% more instructions).
[[gnu::noinline]] ScriptValue* TranslatedElement(const TranslatedRun& run, const VMTInstr& in) {
  const VMTCall& c = run.t->calls[in.b];
  if (__builtin_expect(!CallRecordCurrent(run, c), 0)) return nullptr;
  if (in.op == VM_T_CALLBW && !IsReal(&run.frame[c.operands[in.c - 1]].value)) return nullptr;
  return CallElement(c.fn->element, run.frame, c.operands);
}

// A call of a built-in (vm_translated.h): the built-in and form its record chose (looked up again
// after the built-in table changed), given the argument registers from the last (argument0) down
// to `first`, through the one call of a built-in. Returns what the caller must see to
// (VM_CALLED_*, the value in *real or *value), every argument register left a plain real; or -1,
// having done nothing, while calls are traced (the plain loop's call logs them) or when the
// built-in is no longer one that runs no other code.
__attribute__((always_inline)) inline int32_t CallOfRecord(VMState* st, const VMTCall& c, VMLocal* first, int32_t n,
                                                           double* real, ScriptValue* value) {
  const bool current = c.changes == Core_BuiltinTable().changes && !Machine().trace;
  // A real form's argument that is a plain real (CALLBF): its call alone.
  if (c.form == VM_CALL_REAL_FORM && current && first->value.kind == VALUE_REAL)
    return VM_CallBuiltin(st, c.fn, VM_CALL_REAL_FORM, VMCallArgs{.n = 1, .reals = &first->value.real}, c.next, real,
                          value);
  if (__builtin_expect(Machine().trace, 0)) return -1;
  const BuiltinFunction* fn = c.fn;
  uint8_t form = c.form;
  if (__builtin_expect(!current, 0)) {
    fn = Code_Function_Get(c.id);
    if (!fn || !fn->routine || !fn->runsNoCode) return -1;
    form = VM_CallFormOf(fn, n, false, false);
  }
  VMLocal* const last = first + n - 1;  // argument0: the top of the stack
  double reals[VM_REG_MAX_ARGUMENTS];
  int32_t i = 0;
  for (; i < n && last[-i].value.kind == VALUE_REAL; ++i) reals[i] = last[-i].value.real;
  if (i == n) return VM_CallBuiltin(st, fn, form, VMCallArgs{.n = n, .reals = reals}, c.next, real, value);
  // An argument that is no plain real (a call's text): the values move to the routine, and what it
  // leaves in them is released after it, as the plain loop's call does.
  ScriptValue args[VM_REG_MAX_ARGUMENTS];
  for (i = 0; i < n; ++i) {
    args[i] = last[-i].value;
    last[-i].value.kind = VALUE_REAL;
  }
  const uint8_t called = VM_CallBuiltin(st, fn, form, VMCallArgs{.n = n, .values = args}, c.next, real, value);
  FreeCallArguments(args, 0, n, 0);
  return called;
}

// The instructions reaching another instance (GETINSTELEM .. SETOTHERBUILTIN): a read into *x
// (its register is the caller's to write), or a write; false, having done nothing, where the plain
// loop must run the instruction. An instance's element as self's array's (an instance found as
// GETINST finds it), an instance named by id as by a register, a built-in variable through its
// plain-real access of an instance by id (found and not marked destroyed, as the plain loop's
// general path reaches it) or of other.
[[gnu::always_inline]] inline bool OtherInstanceAccess(const TranslatedRun& run, const VMTInstr& in, double* x) {
  const VMLocal* const r = run.frame;
  const auto real = [&](uint16_t reg, double* out) {
    if (r[reg].value.kind != VALUE_REAL) return false;
    *out = r[reg].value.real;
    return true;
  };
  const auto node = [&](VMTVariable& v, int32_t scope) -> ScriptValue* {
    if (SiteHolds(run, v, static_cast<uintptr_t>(scope))) return &v.site.node->value;
    return TranslatedInstanceMissed(run.st, &v, scope);
  };
  double s, i, value;
  switch (in.op) {
    case VM_T_GETINSTELEM: {
      ScriptValue* n;
      return real(in.c, &i) && real(VM_TLow(in), &s) && (n = node(run.vars[in.b], qv::TruncToInt32(s))) &&
             FastElementRead(n, qv::TruncToInt32(i), x);
    }
    case VM_T_SETINSTELEM: {
      ScriptValue* n;
      return real(in.b, &i) && real(in.c, &value) && real(VM_TLow(in), &s) &&
             (n = node(run.vars[in.a], qv::TruncToInt32(s))) && FastElementWrite(n, qv::TruncToInt32(i), value);
    }
    case VM_T_GETBYID: {
      VMTVariable& v = run.vars[in.b];
      const ScriptValue* n = node(v, v.scope);
      if (!n || n->kind != VALUE_REAL) return false;
      *x = n->real;
      return true;
    }
    case VM_T_SETBYID: {
      VMTVariable& v = run.vars[in.a];
      ScriptValue* n = node(v, v.scope);
      if (!n || n->kind != VALUE_REAL || !real(in.c, &value)) return false;
      n->real = value;
      return true;
    }
    case VM_T_GETINSTBUILTIN: case VM_T_GETOTHERBUILTIN: {
      double (*read)(const CInstance*) = run.vars[in.b].builtin->read;
      const CInstance* o = in.op == VM_T_GETOTHERBUILTIN ? run.st->other
                           : real(in.c, &s)              ? InstanceStores_LiveById(qv::TruncToInt32(s))
                                                         : nullptr;
      if (!o || !read) return false;
      *x = read(o);
      return true;
    }
    case VM_T_SETINSTBUILTIN: case VM_T_SETOTHERBUILTIN: {
      void (*write)(CInstance*, double) = run.vars[in.a].builtin->write;
      CInstance* o = in.op == VM_T_SETOTHERBUILTIN ? run.st->other
                     : real(in.b, &s)              ? InstanceStores_LiveById(qv::TruncToInt32(s))
                                                   : nullptr;
      if (!o || !write || !real(in.c, &value)) return false;
      write(o, value);
      return true;
    }
    default:
      return false;
  }
}
// One of those instructions, a value read going into register a (claimed first when it holds
// another value than a plain real).
[[gnu::noinline]] bool TranslatedOtherInstance(const TranslatedRun& run, const VMTInstr& in) {
  double x;
  if (!OtherInstanceAccess(run, in, &x)) return false;
  if (VM_TIsVariableRead(in.op)) {
    ScriptValue* d = &run.frame[in.a].value;
    if (d->kind != VALUE_REAL && !ClaimRegister(d, run.top)) return false;
    d->real = x;
  }
  return true;
}

// How a translated call instruction goes on: to the next instruction, to the plain loop running
// it (having done nothing), or to the plain loop past it (the call stopped the code, asked for a
// break or changed the epsilon; its value on the stack).
enum class CallEnd : uint8_t { Next, Fail, Past };

// A CALLB, CALLBZ or CALLBF: the call, then its value into register a (CALLBZ drops it). A value
// that is no plain real stays in the register, for the instruction reading it to hand over with.
// Out of line, so the loop keeps its registers for its own instructions; the instructions reaching
// another instance take the same way out.
[[gnu::noinline]] CallEnd TranslatedCall(TranslatedRun& run, const VMTInstr& in) {
  // (A handler of their own in the loop, or one for them all, changed the loop's machine
  // registers: array_2d took 3% more instructions.)
  if (__builtin_expect(in.op >= VM_T_GETINSTELEM && in.op <= VM_T_SETOTHERBUILTIN, 0))
    return TranslatedOtherInstance(run, in) ? CallEnd::Next : CallEnd::Fail;
  double real;
  ScriptValue value;
  const int32_t called = CallOfRecord(run.st, run.t->calls[in.b], &run.frame[in.a], in.c, &real, &value);
  if (called < 0) return CallEnd::Fail;
  const bool keep = !VM_TCallDrops(in.op, in.x);
  ScriptValue* const d = &run.frame[in.a].value;
  if (__builtin_expect(called & VM_CALLED_ROUTINE, 0)) {
    run.stamp = InstanceStores().stamp;
    run.callsAt = CallsCurrentAt();
    const bool past = run.st->stopped || VM_BreakFlagsSet() || VM_CompareEpsilon() != run.epsilon;
    if (called & VM_CALLED_SEE_TO) {
      if (keep || past)
        PutRegister(d, value);
      else
        ScriptValue_Free(&value);
    } else if (keep || past) {
      PutRegister(d, ScriptValue_Real(real));
    }
    return past ? CallEnd::Past : CallEnd::Next;
  }
  if (keep) {
    if (__builtin_expect(d->kind != VALUE_REAL, 0)) ClaimRegister(d, run.top);
    d->real = real;
  }
  return CallEnd::Next;
}


// Leaves the translated loop: the plain loop goes on at instruction `resume` (or, below 0, past
// call record -1 - resume), the stack written as the instructions would hold it there, and the
// stack registers given back; the pump runs when it was due.
[[gnu::noinline]] TranslatedStop LeaveTranslated(TranslatedRun& run, int32_t resume, TranslatedStop stop) {
  const VMTranslated& t = *run.t;
  const VMTSite& site =
      resume < 0 ? t.calls[static_cast<size_t>(-1 - resume)].after : t.sites[static_cast<size_t>(resume)];
  *run.pcIo = HandTranslated(run.st, t, site, run.spIo);
  ReleaseRegisters(run.top, run.frame + t.registers);
  Machine().locals.top = run.top;
  if (run.pumpAfter >= 0) {
    run.st->pc = run.pumpAfter;
    Pump(run.st);
  } else if (*run.pcIo != site.offset) {
    stop = TranslatedStop::Decode;  // back at a push the plain loop makes
  }
  return stop;
}
// The translated loop's 2-D element handlers (made of its labels, registers and macros): a row
// and a column that are plain reals truncating to 0..31999 (where the packed index the plain
// loop makes and the pair name the same element), the operator taken along through the one real
// operator (an add in line). Anything else hands over before anything was done. A form's
// handler is the access (GET, SET) and the value it computes.
#define CARRIED_OPERATOR(p, q, r)                                                  \
  if (__builtin_expect(in->x == OP_ADD, 1)) {                                       \
    r = p + q;                                                                      \
  } else if (!RealOp(in->x, p, q, &r)) {                                            \
    goto fail;                                                                      \
  }
#define ELEMENT2_GET(FIND, OPERATOR)                                                \
  {                                                                                 \
    FIND(in->b);                                                                    \
    uint32_t row_, column_;                                                         \
    double e_;                                                                      \
    if (!CellAt(frame, in->c, VM_TLow(*in), &row_, &column_) || !FastItemRead(n, row_, column_, &e_)) goto fail; \
    OPERATOR;                                                                       \
    STORE(e_);                                                                      \
    GO(in + 1);                                                                     \
  }
#define ELEMENT2_READ_OPERATOR                                                      \
  READ(VM_THigh(*in), p_);                                                          \
  CARRIED_OPERATOR(p_, e_, e_)
#define ELEMENT2_SET(FIND, VALUE)                                                   \
  {                                                                                 \
    FIND(in->a);                                                                    \
    VALUE;                                                                          \
    uint32_t row_, column_;                                                         \
    if (!CellAt(frame, in->b, in->c, &row_, &column_) || !FastItemWrite(n, row_, column_, v_)) goto fail; \
    GO(in + 1);                                                                     \
  }
#define ELEMENT2_REGISTER READ(VM_THigh(*in), v_)
#define ELEMENT2_CONSTANT const double v_ = k[VM_THigh(*in)]
#define ELEMENT2_REGISTERS                                                          \
  READ(VM_TLow(*in), p_);                                                           \
  READ(VM_THigh(*in), q_);                                                          \
  double v_;                                                                        \
  CARRIED_OPERATOR(p_, q_, v_)
#define ELEMENT2_REGISTER_CONSTANT                                                  \
  READ(VM_TLow(*in), p_);                                                           \
  const double q_ = k[VM_THigh(*in)];                                               \
  double v_;                                                                        \
  CARRIED_OPERATOR(p_, q_, v_)
// FIND(r) declares `n`, the array's value: a local's (ELEMENT2_LOCAL) or a variable's through its
// site (ELEMENT2_VARIABLE, which runs the instruction again once a missed site is filled).
#define ELEMENT2_HANDLERS(LABEL, FIND)                                              \
  get##LABEL : ELEMENT2_GET(FIND, (void)0)                                          \
  get##LABEL##op : ELEMENT2_GET(FIND, ELEMENT2_READ_OPERATOR)                       \
  set##LABEL : ELEMENT2_SET(FIND, ELEMENT2_REGISTER)                                \
  set##LABEL##k : ELEMENT2_SET(FIND, ELEMENT2_CONSTANT)                             \
  set##LABEL##op : ELEMENT2_SET(FIND, ELEMENT2_REGISTERS)                           \
  set##LABEL##opk : ELEMENT2_SET(FIND, ELEMENT2_REGISTER_CONSTANT)
#define ELEMENT2_LOCAL(r) ScriptValue* const n = &frame[(r)].value
#define ELEMENT2_VARIABLE(r) VARIABLE(run.vars[(r)])

// A SWITCH's lookup through the table's (the runs' own): the instruction of the clause it goes to,
// its branches counted; or -1, having done nothing, when the lookup declines the value (an
// array, a case of the other kind met first) or the pump is due within the chain's branches: the
// plain loop runs the chain from its dup. (Out of the loop, which keeps its registers for the
// instructions it makes often.)
[[gnu::noinline]] int32_t TranslatedSwitch(const VMTranslated& t, const VMTInstr& in, const ScriptValue* v,
                                           double epsilon) {
  const VMTSwitch& s = t.switches[in.b];
  const uint8_t* slot = reinterpret_cast<const uint8_t*>(v);  // a .v: the value as the stack holds it
  int32_t whole;
  if (in.x != VM_TYPE_VAR) {
    if (!IsReal(v)) return -1;
    if (in.x == VM_TYPE_DOUBLE) {
      slot = reinterpret_cast<const uint8_t*>(&v->real);
    } else {
      whole = static_cast<int32_t>(v->real);
      slot = reinterpret_cast<const uint8_t*>(&whole);
    }
  }
  VMSwitchOutcome to;
  if (!VM_SwitchLookup(*s.table, slot, epsilon, &to)) return -1;
  uint64_t& branches = Machine().branches;
  if ((branches % VM_BRANCHES_PER_PUMP) + static_cast<uint64_t>(to.branches) >= VM_BRANCHES_PER_PUMP &&
      Machine().hooks.pumpMessages)
    return -1;
  branches += static_cast<uint64_t>(to.branches);
  return s.targets[to.match < 0 ? s.targets.size() - 1 : static_cast<size_t>(to.match)];
}

// The arguments of a CALLS read where the caller computed them, in its registers: argument0 in
// the last, argument k at last[-k], k below count; the others read as real 0 (CellArguments').
struct RegisterArguments {
  const VMLocal* last = nullptr;
  int32_t count = 0;
  double operator[](int32_t k) const { return k < count ? last[-k].value.real : 0; }
};

// What a call record keeps of its script, looked up again after the script table changed.
// False when no script has the index.
[[gnu::noinline]] bool KeepScript(const VMTScriptCall& c) {
  const VMScriptCacheEntry* e = VM_FindScriptCached(c.script);
  if (!e) return false;
  c.kept = VMTScriptCall::Kept{.changes = e->stackBytes ? e->epoch : UINT64_MAX,
                               .valueRun = e->valueRun,
                               .valueStores = e->valueStores,
                               .localCount = e->localCount,
                               .plainCallRoom = e->plainCallRoom};
  return true;
}

// A CALLS's call of a value script (VMScriptCacheEntry::valueRun, valueStores), computed over the
// argument registers from `first` as the stack runs compute it over a call run's values, when the
// call needs nothing but a frame (the depth and the stack's room below the arguments where the
// plain loop's stack would hold them, as PlainScriptCall sees them; frames the plain loop would
// add storage for are not seen, only a call past the depth limit is) and every argument is a
// plain real. False, having done nothing, when the plain loop must make the call.
[[gnu::noinline]] bool TranslatedScriptValue(VMState* st, const VMTScriptCall& c, const VMLocal* first, int32_t n,
                                             const uint8_t* sp, double* out) {
  const VMTScriptCall::Kept& e = c.kept;
  if (__builtin_expect(e.changes != Script_State().scripts.changes, 0) && !KeepScript(c)) return false;
  if ((!e.valueRun && !e.valueStores) || st->frameCount >= VM_MAX_CALL_DEPTH ||
      (sp - c.stackBytes) - st->stackBase < e.plainCallRoom)
    return false;
  for (int32_t i = 0; i < n; ++i)
    if (first[i].value.kind != VALUE_REAL) return false;
  const RegisterArguments values{first + n - 1, n};
  return e.valueRun ? ValueOverCells(st, e.valueRun, values, out)
                    : ValueWithLocals<true>(st, &e, values, out);
}

// A CALLS whose script the form does not compute: the stack written as the plain loop holds it
// at the call instruction (the arguments on top), the stack registers given back, and the call
// made as the plain loop makes it (MakeScriptCall). Fail, having done nothing, where the plain loop
// must make it: a trace (whose log is the plain loop's) or a break pending.
enum class FrameCall : uint8_t { Fail, Entered, Empty, Stopped };
[[gnu::noinline]] FrameCall TranslatedFrameCall(TranslatedRun& run, const VMTInstr& in, const VMTSite& site) {
  VMState* const st = run.st;
  const VMTScriptCall& c = run.t->scriptCalls[in.b];
  if (Machine().trace || VM_BreakFlagsSet()) return FrameCall::Fail;
  *run.pcIo = HandTranslated(st, *run.t, site, run.spIo);
  QV_ASSERT(*run.pcIo == site.offset, "a translated script call has made every push before it");
  ReleaseRegisters(run.top, run.frame + run.t->registers);
  Machine().locals.top = run.top;
  const ScriptCallEnd call = MakeScriptCall(run.a, c.script, *run.spIo, in.c, 0, c.next, VM_FusedOps(st->code));
  *run.spIo = call.sp;
  return call.made == ScriptCallMade::Entered ? FrameCall::Entered
         : call.made == ScriptCallMade::Empty ? FrameCall::Empty
                                              : FrameCall::Stopped;
}

// A RET of register a: the stack registers released and given back, and the script left as the
// plain loop's `ret` leaves it when its value is all its stack holds (the form holds the script's
// whole stack in registers). False, having done nothing, for the outermost code, whose end is the
// plain loop's.
[[gnu::noinline]] bool TranslatedReturn(TranslatedRun& run, const VMTInstr& in) {
  if (run.st->frameCount == 0) return false;
  QV_ASSERT(*run.spIo == run.a.FrameBase(), "the translated form holds the whole stack of a script it returns from");
  ScriptValue value = run.frame[in.a].value;
  run.frame[in.a].value.kind = VALUE_REAL;  // (the caller takes it)
  ReleaseRegisters(run.top, run.frame + run.t->registers);
  Machine().locals.top = run.top;
  *run.spIo = run.a.ReturnToCaller(value);
  return true;
}

// Takes the running code's form into `run`, to go on at instruction `first`: its registers (the
// slots just past the code's locals, taken while the form runs, as plain reals: the pump may run
// code that takes slots), the stack an entry there holds taken into them, and what its variables'
// sites are checked against. False, having done nothing, with no room left in the slots' block
// (the plain loop runs the code).
__attribute__((always_inline)) inline bool EnterTranslatedCode(TranslatedRun& run, int32_t first) {
  VMState* const st = run.st;
  const VMTranslated& t = st->code->verified->translated;
  VMLocal* const frame = st->locals;
  LocalArena& arena = Machine().locals;
  VMLocal* const top = frame + t.locals;
  if (__builtin_expect(top != arena.top || arena.end - top < t.registers - t.locals, 0)) return false;
  arena.top = frame + t.registers;
  // (A call may leave any value in one, held until a write releases it.)
  for (VMLocal* r = top; r < arena.top; ++r) r->value.kind = VALUE_REAL;
  run.t = &t;
  run.frame = frame;
  run.top = top;
  run.vars = t.variables.data();
  run.stamp = InstanceStores().stamp;
  run.selfKey = reinterpret_cast<uintptr_t>(st->self);
  if (const VMTSite& entered = t.sites[static_cast<size_t>(first)]; entered.slotCount != 0)
    TakeStack(t, entered, frame, run.spIo);
  return true;
}

// Where the form goes on after a script call or return it made, the running code's form made
// current: its start (a callee's), or past a call at *pcIo (a return to it, or an empty script's
// value); or -1 where the plain loop goes on at *pcIo: no instruction of the form there, no room
// for its registers, or a run of the runs' own starting there (which the plain loop dispatches:
// a script whose runs test its arguments and return, as h_clamp's, took 3.4% more instructions
// on helpers run in the form).
enum class GoOn : uint8_t { Start, Resume };
[[gnu::noinline]] int32_t TranslatedGoesOn(TranslatedRun& run, GoOn where) {
  VMBuffer* const code = run.st->code;
  const VMFusedOp* const runs = VM_FusedOps(code);  // (made anew under another argument table)
  const VMTranslated& t = code->verified->translated;
  const size_t w = static_cast<size_t>(*run.pcIo >> 2);
  const uint8_t kind = runs[w].kind;
  if (kind != VM_FUSED_NONE && kind != VM_FUSED_TRANSLATED) return -1;
  const int32_t first = where == GoOn::Start ? t.start : w < t.resume.size() ? t.resume[w] : -1;
  return first >= 0 && EnterTranslatedCode(run, first) ? first : -1;
}

TranslatedStop RunTranslatedCode(TranslatedRun& run, int32_t first);

// Runs the translated form of the running code from the plain loop's entry at pc (*run.pcIo), and
// on through the script calls and returns it makes, until the plain loop takes over. (`run` is the
// plain loop's, from TranslatedRunOf: the loop goes on by tail calls, which leave no frame of
// their own to keep it in.)
__attribute__((noinline)) TranslatedStop RunTranslated(TranslatedRun& run, int32_t pc) {
  const int32_t first = run.st->code->verified->translated.entry[static_cast<size_t>(pc >> 2)];
  if (!EnterTranslatedCode(run, first)) return TranslatedStop::Decode;
  STRETCH_TAIL return RunTranslatedCode(run, first);
}
inline TranslatedRun TranslatedRunOf(Activation& a, int32_t* pcIo, uint8_t** spIo) {
  return TranslatedRun{a, &a.st, nullptr, nullptr, nullptr, nullptr, pcIo, spIo, -1, 0, 0, VM_CompareEpsilon(), CallsCurrentAt()};
}

// The loop over the form of the code `run` has taken, from instruction `first`. A script call or
// return it makes goes on in the code then running by a tail call of its own (so no C stack
// grows with the calls, and the loop keeps the code, the constants and the registers' base
// where its fast paths have them; one function for the entry and the loop, testing whether it
// enters, made int_mod take 2.6% more instructions).
__attribute__((noinline)) TranslatedStop RunTranslatedCode(TranslatedRun& run, int32_t first) {
  VMLocal* const frame = run.frame;
  const VMTInstr* const code = run.t->code.data();
  const double* const k = run.t->k.data();
  const VMTInstr* in = code + first;
  // The instruction the plain loop goes on at; or, below 0, past call record -1 - resume.
  int32_t resume;
  TranslatedStop stop;
  // The branch count is counted where the pump and a call's report read it: kept in a register, it
  // took one the fast paths use more (real_muladd 1.5% more instructions so).
  uint64_t& branches = Machine().branches;
  const double epsilon = run.epsilon;
  GoOn goOn;  // (of a script call or return)
  VMTVariable* missed;  // the variable whose site did not hold it
  int32_t missedScope;  // (of an instance's variable: the instance)
// A variable instruction's node is its site's; a site that does not hold it is filled, and the
// instruction runs again.
#define VARIABLE(v)             \
  if (!SiteHolds(run, (v))) {   \
    missed = &(v);              \
    goto variable_missed;       \
  }                             \
  ScriptValue* const n = &(v).site.node->value
// Of other's variables and of the instance a register names: the node, or null when no
// instance's store holds it (the plain loop's).
#define OTHER_VARIABLE(v) \
  (SiteHolds(run, (v), reinterpret_cast<uintptr_t>(run.st->other)) ? &(v).site.node->value : TranslatedOtherMissed(run, &(v)))
#define INSTANCE_VARIABLE(v, scope)                                                        \
  (SiteHolds(run, (v), static_cast<uintptr_t>(scope)) ? &(v).site.node->value           \
                                                      : TranslatedInstanceMissed(run.st, &(v), scope))
#define R(r) (&frame[(r)].value)
  static void* const kHandlers[] = {
      &&hand, &&loadk, &&move, &&neg, &&add, &&sub, &&mul, &&arith, &&addk, &&subk, &&mulk, &&arithk,
      &&getelem, &&setelem,
      &&getelem2, &&getelem2op, &&setelem2, &&setelem2k, &&setelem2op, &&setelem2opk, &&jmp,
#define J_LABELS(C) &&j_##C, &&jn_##C, &&j_##C##_k, &&jn_##C##_k,
      VM_T_COMPARES(J_LABELS)
#undef J_LABELS
#define FOR_LABELS(C) &&for_##C, &&for_##C##_k,
      VM_T_COMPARES(FOR_LABELS)
#undef FOR_LABELS
      &&int_op, &&int_op_k, &&ineg, &&not_op, &&test, &&test_k, &&toint, &&tobool, &&jtrue, &&jfalse, &&arg,
      &&setarg, &&getargelem, &&setargelem,
      &&getself, &&setself, &&getself, &&setself, &&getbuiltin, &&setbuiltin, &&getselfelem, &&setselfelem,
      &&getselfelem2, &&getselfelem2op, &&setselfelem2, &&setselfelem2k, &&setselfelem2op, &&setselfelem2opk,
      &&getother, &&setother, &&getinst, &&setinst, &&setselfop, &&setselfopk, &&setinstop, &&setinstopk,
      // (the instructions reaching another instance: out of line through the call's handler)
      &&call, &&call, &&call, &&call, &&call, &&call, &&call, &&call,
      // calls of built-ins
      &&call, &&call, &&callbf, &&callbe, &&callbw,
      &&switch_op,
      &&calls, &&ret,
      &&chain, &&chaink,
      &&with_op, &&with_op, &&with_op,
  };
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_T_OPS);
#define NEXT() goto* kHandlers[in->op]
#define GO(I)     \
  do {            \
    in = (I);     \
    NEXT();       \
  } while (0)
// Stores x into register a; one holding another value than a plain real is claimed first, and the
// instruction runs again (it did nothing before: its operands are read, never written, first).
#define STORE(x)                   \
  do {                             \
    ScriptValue* d_ = R(in->a);    \
    if (!IsReal(d_)) goto claim;   \
    d_->real = (x);                \
  } while (0)
#define READ(r, x)                                  \
  const ScriptValue* x##_ = R(r);                   \
  if (!IsReal(x##_)) goto fail;                     \
  const double x = x##_->real
// Counts a branch (the pump sees AFTER); after the pump the plain loop goes on at instruction TO.
// (The registers go back to the stack first: the pump may run code that takes their slots.)
#define COUNT(AFTER, TO)                                                                           \
  if (__builtin_expect((++branches % VM_BRANCHES_PER_PUMP) == 0, 0) && Machine().hooks.pumpMessages) { \
    run.pumpAfter = (AFTER);                                                                       \
    resume = static_cast<int32_t>((TO) - code);                                                    \
    stop = TranslatedStop::Check;                                                                  \
    goto out;                                                                                      \
  }
  NEXT();

hand:
  resume = static_cast<int32_t>(in - code);
  stop = TranslatedStop::Dispatch;
  goto out;
fail:
  resume = static_cast<int32_t>(in - code);
  stop = TranslatedStop::Decode;
  goto out;
claim:
  // (Register a read afresh: reusing the handlers' reading of it would cost each a copy.)
  asm("" : "+r"(in));
  if (!ClaimRegister(R(in->a), run.top)) goto fail;
  NEXT();
variable_missed:
  if (!TranslatedVariableMissed(run, missed)) goto fail;
  NEXT();
instance_missed:
  // (Only an instance by id is kept in a site: any other scope is the plain loop's.)
  if (missedScope < INSTANCE_ID_BASE || !TranslatedInstanceMissed(run.st, missed, missedScope)) goto fail;
  NEXT();

loadk:
  STORE(k[in->c]);
  GO(in + 1);
move: {
  READ(in->b, x);
  STORE(x);
  GO(in + 1);
}
neg: {
  READ(in->b, x);
  STORE(-x);
  GO(in + 1);
}
#define BINARY(LABEL, EXPR, RIGHT)  \
  LABEL: {                          \
    READ(in->b, x);                 \
    RIGHT;                          \
    STORE(EXPR);                    \
    GO(in + 1);                     \
  }
#define RIGHT_REGISTER READ(in->c, y)
#define RIGHT_CONSTANT const double y = k[in->c]
  BINARY(add, x + y, RIGHT_REGISTER)
  BINARY(sub, x - y, RIGHT_REGISTER)
  BINARY(mul, x * y, RIGHT_REGISTER)
  BINARY(addk, x + y, RIGHT_CONSTANT)
  BINARY(subk, x - y, RIGHT_CONSTANT)
  BINARY(mulk, x * y, RIGHT_CONSTANT)
#undef BINARY
arith: {
  READ(in->b, x);
  READ(in->c, y);
  double r;
  if (!RealOp(in->x, x, y, &r)) goto fail;  // a divisor the general operator reports
  STORE(r);
  GO(in + 1);
}
arithk: {
  READ(in->b, x);
  double r;
  if (!RealOp(in->x, x, k[in->c], &r)) goto fail;
  STORE(r);
  GO(in + 1);
}
// Two operators, the first's value kept in the machine: both operators and d are read before the
// one store, so a hand-over (any operand not a plain real, a divisor the general operator
// reports) finds the stack as at the first's bytecode.
#define CHAIN(LABEL, RIGHT)                                                   \
  LABEL: {                                                                    \
    READ(in->b, x);                                                           \
    RIGHT;                                                                    \
    double m;                                                                 \
    if (!RealOp(in->x, x, y, &m)) goto fail;                                  \
    const uint32_t t_ = static_cast<uint32_t>(in->t);                         \
    double d;                                                                 \
    if (t_ & VM_T_CHAIN_CONSTANT) {                                           \
      d = k[t_ & 0xFFFF];                                                     \
    } else {                                                                  \
      const ScriptValue* d_ = R(t_ & 0xFFFF);                                 \
      if (!IsReal(d_)) goto fail;                                             \
      d = d_->real;                                                           \
    }                                                                         \
    const bool right_ = (t_ & VM_T_CHAIN_RIGHT) != 0;                         \
    double r;                                                                 \
    if (!RealOp(static_cast<uint8_t>(t_ >> 16), right_ ? d : m, right_ ? m : d, &r)) goto fail; \
    STORE(r);                                                                 \
    GO(in + 1);                                                               \
  }
  CHAIN(chain, RIGHT_REGISTER)
  CHAIN(chaink, RIGHT_CONSTANT)
#undef CHAIN
// Elements of a local's array: plain reals only, as the instructions' fast paths read and write
// them; anything else (no array yet, an index out of range, a text) is the plain loop's.
getelem: {
  READ(in->c, i);
  double x;
  if (!FastElementRead(&frame[in->b].value, qv::TruncToInt32(i), &x)) goto fail;
  STORE(x);
  GO(in + 1);
}
setelem: {
  READ(in->b, i);
  READ(in->c, x);
  if (!FastElementWrite(&frame[in->a].value, qv::TruncToInt32(i), x)) goto fail;
  GO(in + 1);
}
// 2-D elements (ELEMENT2_HANDLERS, above the loop).
  ELEMENT2_HANDLERS(elem2, ELEMENT2_LOCAL)
jmp: {
  const VMTInstr* to = code + in->t;
  COUNT(run.t->sites[static_cast<size_t>(in - code)].after, to);
  GO(to);
}
// A comparison and the conditional branch it feeds: J goes to t when the comparison holds, JN
// unless it does.
#define J_HANDLERS(C)                                                     \
  j_##C : {                                                               \
    READ(in->a, x);                                                       \
    READ(in->c, y);                                                       \
    BRANCH_ON(VM_Holds<OP_S##C>(x - y, epsilon));                           \
  }                                                                       \
  jn_##C : {                                                              \
    READ(in->a, x);                                                       \
    READ(in->c, y);                                                       \
    BRANCH_ON(!VM_Holds<OP_S##C>(x - y, epsilon));                          \
  }                                                                       \
  j_##C##_k : {                                                           \
    READ(in->a, x);                                                       \
    BRANCH_ON(VM_Holds<OP_S##C>(x - k[in->c], epsilon));                    \
  }                                                                       \
  jn_##C##_k : {                                                          \
    READ(in->a, x);                                                       \
    BRANCH_ON(!VM_Holds<OP_S##C>(x - k[in->c], epsilon));                   \
  }
#define BRANCH_ON(TAKE)                                                   \
  {                                                                       \
    const bool take_ = (TAKE);                                            \
    const VMTInstr* to_ = take_ ? code + in->t : in + 1;                  \
    COUNT(run.t->sites[static_cast<size_t>(in - code)].after, to_);        \
    TAKE_OR_NEXT(take_);                                                  \
  }
// On to the branch's target t when TAKE holds, else to the next instruction.
#define TAKE_OR_NEXT(TAKE)                                                \
  if (TAKE) {                                                             \
    const VMTInstr* target_ = code + in->t;                               \
    KEEP_BRANCH(target_);                                                 \
    GO(target_);                                                          \
  }                                                                       \
  GO(in + 1)
  VM_T_COMPARES(J_HANDLERS)
#undef J_HANDLERS
// a += k[b]; the plain branch back to the test (after the pump, the test runs as itself); the
// test of a against c, into the body at t or out to the next instruction.
#define FOR_HANDLER(C, LABEL, BOUND)                                      \
  LABEL : {                                                               \
    ScriptValue* a_ = R(in->a);                                           \
    BOUND;                                                                \
    if (!IsReal(a_)) goto fail;                                           \
    const double x = a_->real + k[in->b];                                 \
    a_->real = x;                                                         \
    /* (x is 0 or 1: compared as it is, no test of its own) */            \
    const bool take_ = VM_Holds<OP_S##C>(x - bound, epsilon) == in->x;    \
    /* Both branches at once, unless the pump is due at one of them (the    \
       count past both is 0 or 1 past a multiple of the period). */        \
    if (__builtin_expect(((branches + 2) & (VM_BRANCHES_PER_PUMP - 2)) == 0, 0)) { \
      COUNT(run.t->sites[static_cast<size_t>(in - code)].after, code + in->t - 1); \
      const VMTInstr* to_ = take_ ? code + in->t : in + 1;                \
      COUNT(run.t->sites[static_cast<size_t>(in - code)].after2, to_);     \
    } else {                                                              \
      branches += 2;                                                      \
    }                                                                     \
    TAKE_OR_NEXT(take_);                                                  \
  }
#define BOUND_REGISTER                                                    \
  const ScriptValue* b_ = R(in->c);                                       \
  if (!IsReal(b_)) goto fail;                                             \
  const double bound_ = b_->real;                                         \
  (void)bound_
#define BOUND_CONSTANT const double bound_ = k[in->c]
#define FOR_HANDLERS(C)                                                   \
  FOR_HANDLER(C, for_##C, BOUND_REGISTER; const double* boundAt = &b_->real) \
  FOR_HANDLER(C, for_##C##_k, BOUND_CONSTANT; const double* boundAt = &bound_)
#define bound (*boundAt)
  VM_T_COMPARES(FOR_HANDLERS)
#undef bound
#undef FOR_HANDLERS
#undef FOR_HANDLER

// Integers and truth values, each through the operator the plain loop uses. A register of an
// integer or a truth value holds it exactly, so the casts below give it back.
int_op: {
  READ(in->b, x);
  READ(in->c, y);
  int32_t r;
  if (!VM_IntBinary(in->x, static_cast<int32_t>(x), static_cast<int32_t>(y), &r)) goto fail;  // a divisor of 0
  STORE(r);
  GO(in + 1);
}
int_op_k: {
  READ(in->b, x);
  int32_t r;
  if (!VM_IntBinary(in->x, static_cast<int32_t>(x), static_cast<int32_t>(k[in->c]), &r)) goto fail;
  STORE(r);
  GO(in + 1);
}
ineg: {
  READ(in->b, x);
  STORE(VM_IntNeg(static_cast<int32_t>(x)));
  GO(in + 1);
}
not_op: {
  READ(in->b, x);
  STORE(in->x == VM_TYPE_BOOL  ? VM_BoolNot(static_cast<int32_t>(x))
        : in->x == VM_TYPE_INT ? VM_IntNot(static_cast<int32_t>(x))
                               : VM_RealNot(x));
  GO(in + 1);
}
test: {
  READ(in->b, x);
  READ(in->c, y);
  STORE(VM_CompareHolds(in->x, x - y) ? 1.0 : 0.0);
  GO(in + 1);
}
test_k: {
  READ(in->b, x);
  STORE(VM_CompareHolds(in->x, x - k[in->c]) ? 1.0 : 0.0);
  GO(in + 1);
}
toint: {
  READ(in->b, x);
  STORE(qv::TruncToInt32(x));
  GO(in + 1);
}
tobool: {
  READ(in->b, x);
  STORE((in->x == VM_TYPE_VAR ? VM_ValueTruth(x) : in->x == VM_TYPE_DOUBLE ? VM_DoubleTruth(x) : x != 0) ? 1.0 : 0.0);
  GO(in + 1);
}
jtrue: {
  READ(in->a, x);
  BRANCH_ON(x != 0);
}
jfalse: {
  READ(in->a, x);
  BRANCH_ON(x == 0);
}
// An argument that is no plain real is read by the plain loop, from the range's start.
arg: {
  const double* x = ArgumentRealAtSlot(run.st, in->b);
  if (!x) goto fail;
  STORE(*x);
  GO(in + 1);
}
// Writes to arguments and argument[k]: a plain real where the script reads it, over a plain real.
// An index out of range, negative, an argument not given or holding another kind: the plain loop's,
// whose getter reports or copies and whose setter moves the arguments to the shared slots.
setarg: {
  READ(in->c, x);
  ScriptValue* a = ArgumentRealToWrite(run.st, in->b);
  if (!a) goto fail;
  a->real = x;
  GO(in + 1);
}
getargelem: {
  READ(in->c, i);
  const double* x = ArgumentRealByIndex(run.st, qv::TruncToInt32(i));
  if (!x) goto fail;
  STORE(*x);
  GO(in + 1);
}
setargelem: {
  READ(in->b, i);
  READ(in->c, x);
  ScriptValue* a = ArgumentRealToWrite(run.st, qv::TruncToInt32(i));
  if (!a) goto fail;
  a->real = x;
  GO(in + 1);
}
// Variables of self and globals: a node holding a plain real (found through the variable's site,
// as the instructions find it: self is the frame's, which only a with's instructions change). A
// variable not made yet, a text, an array, a built-in that has lost its plain-real access: the
// plain loop's, before anything was done.
getself: {
  VMTVariable& v = run.vars[in->b];
  VARIABLE(v);
  if (!IsReal(n)) goto fail;
  STORE(n->real);
  GO(in + 1);
}
// (A write reads its value after the lookup, whose miss is a call: read before, the value
// went through the stack around it.)
setself: {
  VMTVariable& v = run.vars[in->a];
  VARIABLE(v);
  if (!IsReal(n)) goto fail;
  READ(in->c, x);
  n->real = x;
  GO(in + 1);
}
// The OP forms: the operator taken along computes the value (an add in line).
#define VARIABLE_OPERATOR(HIGH) \
  READ(VM_TLow(*in), p_);       \
  HIGH;                         \
  double x_;                    \
  CARRIED_OPERATOR(p_, q_, x_)
#define HIGH_REGISTER READ(VM_THigh(*in), q_)
#define HIGH_CONSTANT const double q_ = k[VM_THigh(*in)]
#define SETSELFOP_HANDLER(LABEL, HIGH) \
  LABEL: {                             \
    VMTVariable& v = run.vars[in->a];  \
    VARIABLE(v);                       \
    if (!IsReal(n)) goto fail;         \
    VARIABLE_OPERATOR(HIGH);           \
    n->real = x_;                      \
    GO(in + 1);                        \
  }
  SETSELFOP_HANDLER(setselfop, HIGH_REGISTER)
  SETSELFOP_HANDLER(setselfopk, HIGH_CONSTANT)
#undef SETSELFOP_HANDLER
getbuiltin: {
  double (*read)(const CInstance*) = run.vars[in->b].builtin->read;
  if (!read) goto fail;
  STORE(read(run.st->self));
  GO(in + 1);
}
setbuiltin: {
  READ(in->c, x);
  void (*write)(CInstance*, double) = run.vars[in->a].builtin->write;
  if (!write) goto fail;
  write(run.st->self, x);
  GO(in + 1);
}
getselfelem: {
  READ(in->c, i);
  VMTVariable& v = run.vars[in->b];
  VARIABLE(v);
  double x;
  if (!FastElementRead(n, qv::TruncToInt32(i), &x)) goto fail;
  STORE(x);
  GO(in + 1);
}
setselfelem: {
  READ(in->b, i);
  READ(in->c, x);
  VMTVariable& v = run.vars[in->a];
  VARIABLE(v);
  if (!FastElementWrite(n, qv::TruncToInt32(i), x)) goto fail;
  GO(in + 1);
}
  ELEMENT2_HANDLERS(selfelem2, ELEMENT2_VARIABLE)
#undef ELEMENT2_HANDLERS
#undef ELEMENT2_LOCAL
#undef ELEMENT2_VARIABLE
#undef ELEMENT2_GET
#undef ELEMENT2_READ_OPERATOR
#undef ELEMENT2_SET
#undef ELEMENT2_REGISTER
#undef ELEMENT2_CONSTANT
#undef ELEMENT2_REGISTERS
#undef ELEMENT2_REGISTER_CONSTANT
// Variables of other (the frame's as it is now: a with changes it) and of the instance a register
// names: as those of self. A scope that names no instance's store (all, noone, an object index,
// an instance destroyed) finds no node and is the plain loop's.
getother: {
  VMTVariable& v = run.vars[in->b];
  const ScriptValue* n = OTHER_VARIABLE(v);
  if (!n || !IsReal(n)) goto fail;
  STORE(n->real);
  GO(in + 1);
}
setother: {
  READ(in->c, x);
  VMTVariable& v = run.vars[in->a];
  ScriptValue* n = OTHER_VARIABLE(v);
  if (!n || !IsReal(n)) goto fail;
  n->real = x;
  GO(in + 1);
}
getinst: {
  READ(in->c, s);
  VMTVariable& v = run.vars[in->b];
  const int32_t scope = qv::TruncToInt32(s);
  const ScriptValue* n = INSTANCE_VARIABLE(v, scope);
  if (!n || !IsReal(n)) goto fail;
  STORE(n->real);
  GO(in + 1);
}
setinst: {
  READ(in->b, s);
  VMTVariable& v = run.vars[in->a];
  const int32_t scope = qv::TruncToInt32(s);
  ScriptValue* n = INSTANCE_VARIABLE(v, scope);
  if (!n || !IsReal(n)) goto fail;
  READ(in->c, x);
  n->real = x;
  GO(in + 1);
}
// (A miss goes out of the handler, as a variable of self's does: looked up in line, the
// constant table was kept on the stack across the loop, real_muladd 4.8% more instructions.)
#define SETINSTOP_HANDLER(LABEL, HIGH)                                   \
  LABEL: {                                                               \
    READ(in->b, s);                                                      \
    VMTVariable& v = run.vars[in->a];                                    \
    const int32_t scope = qv::TruncToInt32(s);                           \
    if (!SiteHolds(run, v, static_cast<uintptr_t>(scope))) {             \
      missed = &v;                                                       \
      missedScope = scope;                                               \
      goto instance_missed;                                              \
    }                                                                    \
    ScriptValue* n = &v.site.node->value;                                \
    if (!IsReal(n)) goto fail;                                           \
    VARIABLE_OPERATOR(HIGH);                                             \
    n->real = x_;                                                        \
    GO(in + 1);                                                          \
  }
  SETINSTOP_HANDLER(setinstop, HIGH_REGISTER)
  SETINSTOP_HANDLER(setinstopk, HIGH_CONSTANT)
#undef SETINSTOP_HANDLER
#undef VARIABLE_OPERATOR
#undef HIGH_REGISTER
#undef HIGH_CONSTANT
#undef CARRIED_OPERATOR

// A built-in's call, and an instruction reaching another instance (TranslatedCall).
call: {
  const CallEnd end = TranslatedCall(run, *in);
  if (__builtin_expect(end == CallEnd::Next, 1)) GO(in + 1);
  if (end == CallEnd::Fail) goto fail;
  resume = -1 - in->b;
  stop = TranslatedStop::Check;
  goto out;
}
// A real form's call and one element's access, made in the loop as a register run makes them,
// their arguments read where they lie: anything the fast path does not take (a record no longer
// current, a trace, an argument that is no plain real, an element the real call declines) hands
// over at the call, having done nothing, and the plain loop makes it.
callbf: {
  const VMTCall& c_ = run.t->calls[in->b];
  const ScriptValue* x_ = R(c_.operands[0]);
  if (__builtin_expect(!CallRecordCurrent(run, c_) || !IsReal(x_), 0)) goto fail;
  STORE(c_.fn->realForm(x_->real));
  GO(in + 1);
}
callbe: {
  const ScriptValue* e_ = TranslatedElement(run, *in);
  double x_;
  if (__builtin_expect(!e_, 0) || !ElementReal(*e_, &x_)) goto fail;
  STORE(x_);
  GO(in + 1);
}
callbw: {
  ScriptValue* e_ = TranslatedElement(run, *in);
  if (__builtin_expect(!e_, 0)) goto fail;
  if (in->x != VM_T_DROPS && !IsReal(R(in->a))) goto claim;  // (before the write: the instruction runs again)
  // (The value, the last argument, a plain real: a may be its register, so it is read first.)
  if (!StoreElementReal(e_, R(run.t->calls[in->b].operands[in->c - 1])->real)) goto fail;
  if (in->x != VM_T_DROPS) R(in->a)->real = 0;
  GO(in + 1);
}
// A script's call: a value script's value into register a; any other call is the plain loop's
// (the instruction's site is the call instruction's), which comes back at the entry past it.
calls: {
  double value_;
  if (!TranslatedScriptValue(run.st, run.t->scriptCalls[in->b], &frame[in->a], in->c, *run.spIo, &value_))
    goto frame_call;
  STORE(value_);
  GO(in + 1);
}
// Any other script call makes the frame; the callee goes on in its form from its start (or in
// the plain loop there). The stack is the plain loop's from here: the loop returns.
frame_call:
  switch (TranslatedFrameCall(run, *in, run.t->sites[static_cast<size_t>(in - code)])) {
    case FrameCall::Fail: goto fail;
    case FrameCall::Stopped: return TranslatedStop::Check;  // at the call, as the plain loop's
    case FrameCall::Entered:
      *run.pcIo = 0;
      goOn = GoOn::Start;
      goto switch_code;
    case FrameCall::Empty:
      *run.pcIo = run.t->scriptCalls[in->b].next;
      goOn = GoOn::Resume;
      goto switch_code;
  }
// A script's return: on in the caller's form past its call, or the plain loop's there.
ret:
  if (!TranslatedReturn(run, *in)) goto fail;
  *run.pcIo = run.st->pc;
  goOn = GoOn::Resume;
switch_code: {
  // The stack is the plain loop's here, nothing in registers: it goes on at *pcIo, or the form
  // in the code now running.
  const int32_t to = TranslatedGoesOn(run, goOn);
  if (to < 0) return TranslatedStop::Dispatch;
  STRETCH_TAIL return RunTranslatedCode(run, to);
}
// A switch: the clause its lookup finds, its branches counted, or a hand-over.
switch_op: {
  const int32_t to = TranslatedSwitch(*run.t, *in, R(in->a), epsilon);
  if (to < 0) goto fail;
  GO(code + to);
}
// A with's instruction (TranslatedWith), on to its branch target counting the branch, or to the
// next one.
with_op: {
  const int32_t went = TranslatedWith(run, *in);
  if (went < 0) goto fail;
  if (went == 0) GO(in + 1);
  COUNT(run.t->sites[static_cast<size_t>(in - code)].after, code + in->t);
  GO(code + in->t);
}
out:
  return LeaveTranslated(run, resume, stop);
#undef R
#undef NEXT
#undef GO
#undef STORE
#undef READ
#undef COUNT
#undef BRANCH_ON
#undef TAKE_OR_NEXT
#undef BOUND_REGISTER
#undef BOUND_CONSTANT
#undef RIGHT_REGISTER
#undef RIGHT_CONSTANT
#undef VARIABLE
#undef OTHER_VARIABLE
#undef INSTANCE_VARIABLE
#undef AT_SITE
}

}  // namespace
