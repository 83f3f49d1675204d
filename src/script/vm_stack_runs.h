// Stack runs: runs over the value stack, calls of built-ins and scripts and their returns, taken
// in stretches beside the loop.
//
// Part of the machine's one unit: vm.cpp includes its parts in order (frames, fast paths,
// built-in calls, register runs, fused runs, stack runs) and then holds the loop, so that the
// compiler sees them together, as one file, and inlines and lays out the loop as it did.
#pragma once

#include "script/vm_fused_runs.h"

namespace {

// The value of a stack run (a store or push over the values on top of the stack) into cells[0];
// false, with nothing changed, when an operand needs the instructions.
__attribute__((always_inline)) inline bool StackRunValue(VMState* st, const VMFusedOp* f,
                                                         const uint8_t* sp, FusedCell* cells) {
  const int32_t borrowed = f->op;
  if (f->stackOp)  // x op y of the two on top, as `a(..) + b(..)` leaves them
    return VM_Read<uint32_t>(sp) == VALUE_REAL && VM_Read<uint32_t>(sp + V) == VALUE_REAL &&
           RealOp(f->stackOp, VM_Read<double>(sp + V + offsetof(ScriptValue, real)),
                  VM_Read<double>(sp + offsetof(ScriptValue, real)), &cells[0].d);
  for (int32_t k = 0; k < borrowed; ++k) {
    const uint8_t* slot = sp + (borrowed - 1 - k) * V;
    if (VM_Read<uint32_t>(slot) != VALUE_REAL) return false;
    cells[k].d = VM_Read<double>(slot + offsetof(ScriptValue, real));
  }
  return EvalSteps(st, f->steps, f->stepCount, cells, borrowed);
}

// Pushes the values of a call run as the instructions would have pushed them (argument0 on
// top); returns the new stack pointer, where the arguments start.
__attribute__((always_inline)) inline uint8_t* PushCallValues(uint8_t* sp, const VMFusedOp* f,
                                                              const FusedCell* cells, FusedCell last) {
  const int32_t values = f->callValues;
  sp -= values * V;
  if (values == 1) {  // the common call of one computed argument
    WriteReal(sp, last.d);
  } else {
    for (int32_t i = 0; i < values; ++i) WriteReal(sp + i * V, cells[values - 1 - i].d);
  }
  return sp;
}

// The rest of ReadCallValues from `value` (read by step s) down, for a built-in that only reads
// its arguments and runs no other code, called at once: an argument may also be a local's
// text, lent in place (the call leaves it to the local). Out of line: most calls' values are
// all reals.
[[gnu::noinline]] uint8_t* LendCallValues(VMState* st, const VMFusedOp* f, ScriptValue* base,
                                          ScriptValue* value, const VMFusedStep* s) {
  for (;; ++s) {
    double d;
    if (ReadStep(st, *s, &d)) {
      WriteReal(reinterpret_cast<uint8_t*>(value), d);
    } else {
      if (value - base >= f->op2 || s->kind != VM_STEP_LOCAL) return nullptr;  // (no argument)
      const ScriptValue* const local = SlotValue(st, s->id);
      if (local->kind != VALUE_STRING) return nullptr;
      std::memcpy(static_cast<void*>(value), local, sizeof *local);
    }
    if (value-- == base) return reinterpret_cast<uint8_t*>(base);
  }
}

// The values of a call run that reads each with one step of its own (readsValues), read
// straight into their stack slots below sp, the bottom one first. Returns where they start
// (argument0), or null when one is not a plain real (nothing above sp changed). A built-in
// `lender` that only reads its arguments may be lent locals' texts (LendCallValues).
__attribute__((always_inline)) inline uint8_t* ReadCallValues(VMState* st, const VMFusedOp* f, uint8_t* sp,
                                                              const BuiltinFunction* lender = nullptr) {
  ScriptValue* const base = reinterpret_cast<ScriptValue*>(sp) - f->callValues;
  const VMFusedStep* s = f->steps;
  for (ScriptValue* value = base + f->callValues; value-- != base; ++s) {
    double d;
    if (!ReadStep(st, *s, &d)) {
      // (A maths routine of one real is given its argument as a real: no texts.)
      if (lender && lender->borrowsArguments && !lender->realForm) return LendCallValues(st, f, base, value, s);
      return nullptr;
    }
    WriteReal(reinterpret_cast<uint8_t*>(value), d);
  }
  return reinterpret_cast<uint8_t*>(base);
}

// Whether a lone test's branch is taken; false when an operand needs the instructions.
__attribute__((always_inline)) inline bool TestTakes(VMState* st, const VMFusedOp* f, bool* take) {
  double x, y;
  if (!ShortOperands(st, f, &x, &y)) return false;
  *take = TestTaken(f, VM_CompareHolds(f->op, x - y));
  return true;
}

// Whether a call run calls a script.
inline bool CallsScript(const VMFusedOp* f) {
  return f->dest >= FUNCTION_ID_SCRIPT_BASE && f->dest < FUNCTION_ID_EXTENSION_BASE;
}

// A script's calls of scripts and returns of computed values, the runs that compute them and
// the tests between them, taken one after another in a loop of their own (it keeps what it
// needs in registers; the machine's whole loop could not).
//
// How a stretch of them ended: the machine goes on with the run at `pc`.
enum class StackStop {
  Next,    // a run the machine's loop takes, or no run
  Decode,  // its operands need the instructions one by one
  Call,    // a call run: its arguments are pushed, the machine's loop makes the call
  Return,  // the script's value (`value`) for the `ret` after the run: the stack holds more
  Check,   // the pump ran at a test: flags may have changed, or an error stopped the code
  Called,  // RunFused stopped after a built-in call run (FusedStop::Called; its value: `called`)
  Handed,  // a register run handed its values to the stack (FusedStop::Handed): io.sp, io.pc
};
struct StackRuns {
  uint8_t* sp;
  int32_t pc;
  const VMFusedOp* fop;  // the run at pc
  // The running code and its runs.
  const VMBuffer* code;
  const VMFusedOp* fops;
  double value;  // of a Return
  ScriptValue called;  // of a Called
};

// The script a call run calls when its call needs nothing but a frame (the script is known and
// runnable, the frame and stack have room, at most 16 arguments, no trace: see plainCallRoom);
// else null.
__attribute__((always_inline)) inline const VMScriptCacheEntry* PlainScriptCall(Activation& a,
                                                                               const VMFusedOp* f,
                                                                               const uint8_t* args) {
  if (f->script < 0) return nullptr;
  const VMScriptCacheEntry* e = VM_FindScriptCached(f->script);
  if (!e || a.st.frameCount >= a.frameCapacity || args - a.st.stackBase < e->plainCallRoom)
    return nullptr;
  return e;
}

// The most locals and stores a value script (below) may have: past them a frame costs little
// beside the script's own work.
constexpr int32_t kValueLocals = 16;
constexpr int32_t kValueStores = 8;

// Whether steps read nothing but arguments, constants and the locals `written` marks, by
// operators that report nothing (a zero divisor hands over instead).
bool ValueSteps(const VMFusedStep* steps, int32_t n, const bool* written) {
  for (int32_t i = 0; i < n; ++i) {
    switch (steps[i].kind) {
      case VM_STEP_ARGUMENT: case VM_STEP_ARGUMENT_OP: case VM_STEP_REAL: case VM_STEP_INT: case VM_STEP_NEG:
      case VM_STEP_REAL_OP: case VM_STEP_INT_OP: case VM_STEP_TO_INT: case VM_STEP_COMPARE:
      case VM_STEP_ADD_K: case VM_STEP_MUL_K: case VM_STEP_MOD_K: case VM_STEP_OP_K:
      case VM_STEP_TO_BOOL: case VM_STEP_NOT:
        break;
      case VM_STEP_LOCAL: case VM_STEP_LOCAL_OP:
        if (!written[steps[i].id]) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// The same of a two-operand run's short forms: operand a, and b when there is an operator.
bool ValueOperands(const VMFusedOp& f, const bool* written) {
  auto leaf = [&](int32_t slot, bool argument) { return slot < 0 || argument || written[slot]; };
  return leaf(f.a, f.argA) && (!f.op || leaf(f.b, f.argB));
}

// The script's first run when all the script does is compute a value and return it, and a call
// may compute it without a frame (VMScriptCacheEntry::valueRun, or valueStores with locals): stores of values to locals
// (`t = argument0 - argument1;`), then a push of the returned value, each read from arguments,
// constants and locals the stores before it wrote, by operators that report nothing. Nothing in
// it can stop, report or be seen (no call, no branch, no variable of an instance), and no local is
// read before it is written, so its locals need not start unset. Else null.
const VMFusedOp* ValueRunOf(const VMFusedOp* runs, int32_t localCount) {
  if (!runs || localCount > kValueLocals) return nullptr;
  bool written[kValueLocals] = {};
  const VMFusedOp* f = runs;
  for (int32_t stores = 0; f->kind != VM_FUSED_PUSH; ++stores, f = f->nextOp) {
    if (stores == kValueStores || f->jumpFrom >= 0 || !f->nextOp || f->dest < 0 || f->dest >= localCount)
      return nullptr;
    if (f->kind == VM_FUSED_STORE ? !ValueSteps(f->steps, f->stepCount, written)
                                  : f->kind != VM_FUSED_STORE2 || f->readA || f->readB || !ValueOperands(*f, written))
      return nullptr;
    written[f->dest] = true;
  }
  if (!f->returns || f->readA || f->readB) return nullptr;
  const bool shortForm = f->op || f->a >= 0;
  return (shortForm ? ValueOperands(*f, written) : ValueSteps(f->steps, f->stepCount, written)) ? runs : nullptr;
}

// The value of one run of a value script (a store's, or the returned one), with arguments read
// from `args` (kCellArguments) or the running code's. False when it needs the instructions.
template <bool kCellArguments, typename Arguments>
__attribute__((always_inline)) inline bool ValueScriptRun(VMState* st, const VMFusedOp* f, Arguments args,
                                                          double* out) {
  auto leaf = [&](int32_t slot, bool argument, double k, double* x) {
    if (slot < 0) {
      *x = k;
      return true;
    }
    if (!argument) {
      const ScriptValue* v = SlotValue(st, slot);
      *x = v->real;
      return IsReal(v);
    }
    if constexpr (kCellArguments) {
      *x = args[slot];
      return true;
    } else {
      return CopyReal(ArgumentRealAtSlot(st, slot), x);
    }
  };
  if (f->kind != VM_FUSED_STORE && (f->op || f->a >= 0)) {  // the short forms
    double x, y;
    if (!f->op) return leaf(f->a, f->argA, f->ka, out);
    return leaf(f->a, f->argA, f->ka, &x) && leaf(f->b, f->argB, f->kb, &y) && RealOp(f->op, x, y, out);
  }
  FusedCell cells[8];
  if (!EvalSteps<kCellArguments, Arguments>(st, f->steps, f->stepCount, cells, 0, args)) return false;
  *out = f->resultInt ? cells[0].i : cells[0].d;
  return true;
}

// A value script's stores, then its value. The locals take the free slots past the top, which
// nothing else takes before the value is done; each is written before it is read, with a plain
// real, so there is nothing to mark or to release. False, with nothing changed that anything
// sees, when it needs the script's frame (no room in the slots' block keeps the frame too, which
// takes a new block or reports the overflow).
// (The callee: its cache entry, or what a translated call kept of it; either has valueStores and
// localCount.)
template <bool kCellArguments, typename Arguments, typename Callee>
[[gnu::noinline]] bool ValueWithLocals(VMState* st, const Callee* callee, Arguments args, double* out) {
  if (Machine().locals.end - Machine().locals.top < callee->localCount) return false;
  VMLocal* const callerLocals = st->locals;
  st->locals = Machine().locals.top;
  const VMFusedOp* f = callee->valueStores;
  bool computed = true;
  for (double r; f->kind != VM_FUSED_PUSH; f = f->nextOp) {
    if (!(computed = ValueScriptRun<kCellArguments, Arguments>(st, f, args, &r))) break;
    WriteReal(reinterpret_cast<uint8_t*>(SlotValue(st, f->dest)), r);
  }
  computed = computed && ValueScriptRun<kCellArguments, Arguments>(st, f, args, out);
  st->locals = callerLocals;
  return computed;
}

// The value of a script's value run (ValueRunOf) over the caller's values; false when it needs
// the script's frame (a zero divisor, say).
template <typename Arguments>
__attribute__((always_inline)) inline bool ValueOverCells(VMState* st, const VMFusedOp* v, Arguments args,
                                                          double* out) {
  auto operand = [&](int32_t slot, double k) { return slot < 0 ? k : args[slot]; };
  if (v->op) return RealOp(v->op, operand(v->a, v->ka), operand(v->b, v->kb), out);
  if (v->a >= 0) {
    *out = args[v->a];
    return true;
  }
  FusedCell cells[8];
  if (!EvalSteps<true, Arguments>(st, v->steps, v->stepCount, cells, 0, args)) return false;
  *out = cells[0].d;
  return true;
}

// The same over the `n` arguments the caller pushed at `args`.
__attribute__((always_inline)) inline bool ValueOverStack(VMState* st, const VMScriptCacheEntry* callee, uint8_t* args,
                                                          int32_t n, double* out) {
  ScriptValue* const callerArgs = st->args;
  const int32_t callerLimit = st->argLimit;
  st->args = reinterpret_cast<ScriptValue*>(args);
  st->argLimit = n;
  FusedCell cells[8], value;
  const bool computed = callee->valueRun ? PushedValues(st, callee->valueRun, cells, &value)
                                         : ValueWithLocals<false>(st, callee, CellArguments{}, &value.d);
  st->args = callerArgs;
  st->argLimit = callerLimit;
  *out = value.d;
  return computed;
}

StackStop RunStackRuns(Activation& a, StackRuns& io);

// The stretch and RunFusedRuns hand over to each other by tail calls: a loop of calls may go
// round between them without end, and must not grow the process stack.
#if defined(__clang__)
#define STRETCH_TAIL [[clang::musttail]]
#else
#define STRETCH_TAIL
#endif

// An INSTANCE_STORE2 run's store; false, with nothing changed, when the instructions must run.
// (Out of line, as EndScript.)
[[gnu::noinline]] bool StoreToInstance(VMState* st, const VMFusedOp* f) {
  double x, y, r;
  if (!ReadOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) return false;
  ScriptValue* n = StoredVariable(st, f, nullptr);
  if (!n) return false;
  n->real = r;
  return true;
}

// Returns from a script that ended with nothing on its stack (at *sp): real 0, most often to a
// call made for its effect, whose drop is then made here (a stretch only runs while no break is
// pending, so no breakpoint is passed over). The caller's run that goes on.
// (Out of line: in line it would take registers from the stretch's loops.)
[[gnu::noinline]] const VMFusedOp* EndScript(Activation& a, StackRuns& io, uint8_t** sp) {
  io.fops = a.TopFrame().savedRuns;
  *sp = a.PopScript();
  io.code = a.st.code;
  const VMFusedOp* f = io.fops + (a.st.pc >> 2);  // just past the call
  if (f[-2].dropped) {
    *sp += V;
    return f + 1;
  }
  WriteReal(*sp, 0);
  return f;
}

// The runs of a stretch of RunStackRuns that are RunFused's, from io.fop (or that run itself,
// the end of the code), with the stack at io.sp; then the stretch goes on, or stops as
// RunStackRuns does.
[[gnu::noinline]] StackStop RunFusedRuns(Activation& a, StackRuns& io) {
  VMState* const st = &a.st;
  const VMFusedOp* f = io.fop;
  uint8_t* sp = io.sp;
  FusedStop ran = FusedStop::End;
  if (f->kind != VM_FUSED_END) {
    int32_t pc = static_cast<int32_t>(f - io.fops) * 4;
    ran = RunFused(st, io.fops, &pc, &io.called, &sp);
    f = io.fops + (pc >> 2);
  }
  StackStop stop = StackStop::Next;
  switch (ran) {
    case FusedStop::End:
      // A script's end with nothing on its stack returns to its caller.
      if (st->frameCount == 0 || sp != a.FrameBase()) break;
      io.fop = EndScript(a, io, &sp);
      io.sp = sp;
      STRETCH_TAIL return RunStackRuns(a, io);
    case FusedStop::Check: stop = StackStop::Check; break;
    case FusedStop::Called: stop = StackStop::Called; break;
    case FusedStop::Handed: stop = StackStop::Handed; break;
    case FusedStop::Decode:  // as the machine goes on after its own RunFused
      if (VM_BuiltinCallRun(f->kind)) break;
      if (VM_StretchTakes(f->kind)) {
        stop = StackStop::Decode;
        break;
      }
      io.fop = f;
      STRETCH_TAIL return RunStackRuns(a, io);
  }
  io.sp = sp;
  io.fop = f;
  io.pc = static_cast<int32_t>(f - io.fops) * 4;
  return stop;
}

// Runs them from io.fop (a call of a script, or a run whose value a script returns) while they
// apply. Only runs dispatched while no break is pending come here, and nothing outside the
// machine runs in between (the pump aside, which ends the stretch), so the flags need no look.
__attribute__((noinline)) StackStop RunStackRuns(Activation& a, StackRuns& io) {
  VMState* const st = &a.st;
  // Only the stack pointer and the run stay in registers; the code and its runs, which only
  // calls and returns change, are read where they are needed.
  uint8_t* sp = io.sp;
  const VMFusedOp* f = io.fop;
  StackStop stop;
  double value;
  // Of a call: where its pushed arguments start, and whether they own anything.
  uint8_t* args;
  VMArguments held;
  const VMScriptCacheEntry* callee;  // of a call of a script that needs nothing but a frame
  FusedCell pushed;  // the value a push run leaves (or returns)
  // Runs of a stretch (stores, branches, tests) that are not taken here go to RunFused.
  static void* const kHandlers[] = {
      &&next, &&store, &&fused, &&fused, &&fused, &&end, &&store2, &&test, &&fused, &&fused, &&fused,
      &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused,
      &&fused, &&fused, &&fused, &&fused, &&fused, &&loop_step, &&loop_step, &&loop_step, &&loop_step,
      &&loop_step, &&loop_step, &&loop_step, &&loop_step, &&loop_step, &&loop_step, &&loop_step,
      &&loop_step, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused,
      &&test_slt, &&test_sle, &&test_seq, &&test_sne, &&test_sge, &&test_sgt,
      &&fused, &&fused, &&push, &&call, &&stack, &&stack, &&call_ak, &&push_argument, &&stack_add, &&fused,
      &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&instance_store2, &&fused, &&fused, &&fused,
      &&fused, &&next, &&next};  // (the translated form's entry and a switch: the machine's loop's)
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_FUSED_ALL_KINDS);
  static_assert(VM_FUSED_STORE == 1 && VM_FUSED_END == 5 && VM_FUSED_STORE2 == 6 && VM_FUSED_BRANCH_IF2 == 7 &&
                VM_FUSED_LOOP_STEP == 27 && VM_FUSED_LOOP_STEP_LL + 5 == 38 &&
                VM_FUSED_WITH_STEP == 47 && VM_FUSED_COMPARE_AK == 48 &&
                VM_FUSED_INSTANCE_ELEMENT_ADD_L == 54 && VM_FUSED_INSTANCE_STORE_ACC == 55 &&
                VM_FUSED_PUSH == 56 && VM_FUSED_STACK_PUSH == 59 && VM_FUSED_CALL_AK == 60 &&
                VM_FUSED_STACK_ADD == 62 && VM_FUSED_INSTANCE_STORE2 == 71);
#define GO(OP)                 \
  do {                         \
    f = (OP);                  \
    goto* kHandlers[f->kind];  \
  } while (0)
  goto* kHandlers[f->kind];
  bool take;
#define ARGUMENT_TEST(LABEL, OP)                          \
  LABEL:                                                  \
  if (!ArgumentTestTakes<OP>(st, f, &take)) goto decode;  \
  goto tested;
  ARGUMENT_TEST(test_slt, OP_SLT)
  ARGUMENT_TEST(test_sle, OP_SLE)
  ARGUMENT_TEST(test_seq, OP_SEQ)
  ARGUMENT_TEST(test_sne, OP_SNE)
  ARGUMENT_TEST(test_sge, OP_SGE)
  ARGUMENT_TEST(test_sgt, OP_SGT)
#undef ARGUMENT_TEST
test:
  // A lone test (an `if` on an argument, say).
  if (!TestTakes(st, f, &take)) goto decode;
tested: {
  const Counted counted = CountBranchOutcome(st, f->next);
  if (__builtin_expect(counted != Counted::Quiet, 0)) {
    // Pumped: on at the branch's end once the machine has looked at the flags. Stopped: at the
    // run's own start, which left the stack as it found it.
    if (counted == Counted::Pumped && take) f = f->targetOp;
    else if (counted == Counted::Pumped) f = f->nextOp;
    stop = StackStop::Check;
    goto out;
  }
  if (take) {
    const VMFusedOp* to = f->targetOp;
    KEEP_BRANCH(to);
    GO(to);
  }
  GO(f->nextOp);
}
loop_step: {
  // A loop whose body calls a script goes round in the stretch, unless the pump is due at one
  // of the step's two branches (the plain branch back and the comparison's).
  double x, bound;
  if (__builtin_expect((Machine().branches + 2) % VM_BRANCHES_PER_PUMP < 2, 0) || !StepLoopLocal(st, f, &x, &bound))
    goto next;
  Machine().branches += 2;
  if (TestTaken(f, VM_CompareHolds(f->op2, x - bound))) {
    const VMFusedOp* to = f->targetOp;
    KEEP_BRANCH(to);
    GO(to);
  }
  GO(f->next2Op);
}
  // Stores to locals (a script taking its arguments into locals before it calls or returns)
  // stay in the stretch. One that also takes a branch is the machine's loop's.
store: {
  if (f->jumpFrom >= 0) goto fused;
  FusedCell cells[8];
  if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
  ScriptValue* n = SlotValue(st, f->dest);
  if (!ClaimReal(n)) goto decode;
  n->real = f->resultInt ? cells[0].i : cells[0].d;
  GO(f->nextOp);
}
store2: {
  if (f->jumpFrom >= 0) goto fused;
  double x, y, r;
  if (!ShortOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) goto decode;
  ScriptValue* n = SlotValue(st, f->dest);
  if (!ClaimReal(n)) goto decode;
  n->real = r;
  GO(f->nextOp);
}
instance_store2:
  // A script's write of a variable of an instance or a global (`counter += argument0`).
  if (f->jumpFrom >= 0) goto fused;
  if (!StoreToInstance(st, f)) goto decode;
  GO(f->nextOp);
end:
  // A script's end with nothing on its stack (the main code's end is RunFusedRuns').
  if (st->frameCount == 0 || sp != a.FrameBase()) goto fused;
  GO(EndScript(a, io, &sp));
push_argument: {
  const double* x = ArgumentRealAtSlot(st, f->a);
  if (!x) goto decode;
  pushed.d = *x;
  goto push_value;
}
push: {
  FusedCell cells[8];
  if (!PushedValues(st, f, cells, &pushed)) goto decode;
}
push_value:
  if (f->returns) {
    value = pushed.d;
    goto returned;
  }
  sp = PushCell(sp, f->op2, pushed);
  GO(f->nextOp);
stack_add:
  // The sum of the two on top, as `f(..) + g(..)` leaves them.
  if (VM_Read<uint32_t>(sp) != VALUE_REAL || VM_Read<uint32_t>(sp + V) != VALUE_REAL) goto decode;
  pushed.d = VM_Read<double>(sp + V + offsetof(ScriptValue, real)) +
             VM_Read<double>(sp + offsetof(ScriptValue, real));
  sp += 2 * V;
  goto push_value;
stack: {
  // The values on top of the stack, when plain reals, start the run; it pops them and stores
  // to a local or pushes its value.
  FusedCell cells[8];
  if (!StackRunValue(st, f, sp, cells)) goto decode;
  if (f->kind == VM_FUSED_STACK_STORE) {
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = cells[0].d;
    sp += f->op * V;
    GO(f->nextOp);
  }
  sp += f->op * V;
  pushed = cells[0];
  goto push_value;
}
returned:
  // `value` for the `ret` after the run. A script whose stack holds nothing else returns it
  // straight to its caller, which goes on with its runs.
  if (st->frameCount > 0 && sp == a.FrameBase()) {
    io.fops = a.TopFrame().savedRuns;
    sp = a.PopScript();
    io.code = st->code;
    WriteReal(sp, value);
    GO(io.fops + (st->pc >> 2));
  }
  io.value = value;
  stop = StackStop::Return;
  goto out;
fused:
  // The machine's runs between calls and returns (a script's stores and tests, its end): the
  // stretch goes on there, a tail call, so this loop keeps its registers.
  io.sp = sp;
  io.fop = f;
  STRETCH_TAIL return RunFusedRuns(a, io);
call_ak: {
  const double* x = ArgumentRealAtSlot(st, f->a);
  if (!x) goto decode;
  args = sp - V;
  WriteReal(args, *x + f->kb);
  held = VMArguments::Plain;
  goto pushed;
}
call: {
  if (f->readsValues) {
    if (!(args = ReadCallValues(st, f, sp))) goto decode;
  } else {
    FusedCell cells[8], last;
    if (!PushedValues(st, f, cells, &last)) goto decode;
    args = PushCallValues(sp, f, cells, last);
    if (f->computesArguments) {
      // A script whose value its run computes takes its arguments from these values rather
      // than reading them back from the stack; its result takes their place.
      held = VMArguments::Plain;
      callee = PlainScriptCall(a, f, args);
      if (!callee) goto machine_call;
      double result;
      const CellArguments values{f->callValues == 1 ? &last : &cells[f->callValues - 1], f->op2};
      if ((callee->valueRun && ValueOverCells(st, callee->valueRun, values, &result)) ||
          (callee->valueStores && ValueWithLocals<true>(st, callee, values, &result))) {
        sp = args + (f->op2 - 1) * V;
        WriteReal(sp, result);
        GO(f->nextOp);
      }
      goto enter;
    }
  }
  held = VMArguments::Plain;
  for (int32_t i = f->callValues; i < f->op2; ++i)  // the arguments the instructions pushed
    if (reinterpret_cast<const ScriptValue*>(args)[i].kind != VALUE_REAL) held = VMArguments::Owned;
}
pushed:
  callee = PlainScriptCall(a, f, args);
  if (!callee) goto machine_call;
  if ((callee->valueRun || callee->valueStores) && held == VMArguments::Plain) {
    // The script's value, computed over the arguments where they lie; its result takes their
    // place as a return would leave it. An operand that is no plain real needs the frame.
    double result;
    if (ValueOverStack(st, callee, args, f->op2, &result)) {
      sp = args + (f->op2 - 1) * V;
      WriteReal(sp, result);
      GO(f->nextOp);
    }
  }
enter: {
  // (Many scripts take no frame slots: the top is theirs, and never null while code runs.)
  VMLocal* locals = Machine().locals.top;
  if (callee->localCount != 0 && !(locals = TakeLocals(callee->localCount))) goto machine_call;
  const int32_t n = f->op2;
  a.EnterScript(*callee, args, n, n, held, locals, f->next, io.fops);
  sp = args;
  io.code = callee->code.code;
  io.fops = callee->runs;
  GO(io.fops);
}
machine_call:
  sp = args;
  stop = StackStop::Call;
  goto out;
decode:
  stop = StackStop::Decode;
  goto out;
next:
  stop = StackStop::Next;
out:
  io.sp = sp;
  io.fop = f;
  io.pc = static_cast<int32_t>(f - io.fops) * 4;
  return stop;
#undef GO
}

}  // namespace
