// The translated loop: runs the translated form of the running code (vm_translated.h) from an
// entry until an instruction it hands over at, a fast path that does not apply, or the pump.
//
// Part of the machine's one unit: vm.cpp includes its parts in order and then holds the loop.
#pragma once

#include "script/vm_stack_runs.h"
#include "script/vm_translated.h"

namespace {

// How the translated loop stopped: the plain loop goes on at *pc, decoding the instruction
// there (Decode: a fast path did not apply, so the instruction runs as itself), dispatching it
// (Dispatch: an instruction the form does not take, where a run may start), or after the pump
// (Check: break requests, breakpoints, or an error may have come).
enum class TranslatedStop { Decode, Dispatch, Check };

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
// find it (and the site filled), or null.
[[gnu::noinline]] ScriptValue* TranslatedVariableMissed(VMState* st, VMTVariable* v) {
  return InstanceStores_Named(st, v->scope, v->id, &v->site);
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

// A CALLB's call (vm_translated.h): the built-in and form its record chose (looked up again after
// the built-in table changed), given the argument registers from the last (argument0) down to
// `first`, through the one call of a built-in. Returns what the caller must see to (VM_CALLED_*,
// the value in *real or *value), every argument register left a plain real; or -1, having done
// nothing, while calls are traced (the plain loop's call logs them) or when the built-in is no
// longer one that runs no other code.
[[gnu::noinline]] int32_t TranslatedCall(VMState* st, const VMTCall& c, VMLocal* first, int32_t n, double* real,
                                         ScriptValue* value) {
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

// A CALLS's call of a value script (VMScriptCacheEntry::valueRun, valueStores), computed over the
// argument registers from `first` as the stack runs compute it over a call run's values, when the
// call needs nothing but a frame (the depth and the stack's room below the arguments where the
// plain loop's stack would hold them, as PlainScriptCall sees them; frames the plain loop would
// add storage for are not seen, only a call past the depth limit is) and every argument is a
// plain real. False, having done nothing, when the plain loop must make the call.
[[gnu::noinline]] bool TranslatedScriptValue(VMState* st, const VMTScriptCall& c, const VMLocal* first, int32_t n,
                                             const uint8_t* sp, double* out) {
  const VMScriptCacheEntry* e = VM_FindScriptCached(c.script);
  if (!e || (!e->valueRun && !e->valueStores) || st->frameCount >= VM_MAX_CALL_DEPTH ||
      (sp - c.stackBytes) - st->stackBase < e->plainCallRoom)
    return false;
  FusedCell cells[VM_MAX_ARGUMENTS];
  for (int32_t i = 0; i < n; ++i) {
    if (first[i].value.kind != VALUE_REAL) return false;
    cells[i].d = first[i].value.real;
  }
  const CellArguments values{cells + n - 1, n};  // argument0 in the last
  return e->valueRun ? ValueOverCells(st, e->valueRun, values, out) : ValueWithLocals<true>(st, e, values, out);
}

__attribute__((noinline)) TranslatedStop RunTranslated(VMState* st, const VMTranslated& t, int32_t* pcIo,
                                                       uint8_t** spIo) {
  // The stack registers are the slots just past the code's locals, taken while the loop runs (the
  // pump may run code that takes slots); with no room left in the block the plain loop runs.
  VMLocal* const frame = st->locals;
  LocalArena& arena = Machine().locals;
  VMLocal* const top = frame + t.locals;
  if (__builtin_expect(top != arena.top || arena.end - top < t.registers - t.locals, 0)) return TranslatedStop::Decode;
  arena.top = frame + t.registers;
  // They start as plain reals; a call may leave any value in one (held), which a write releases.
  for (VMLocal* r = top; r < arena.top; ++r) r->value.kind = VALUE_REAL;
  const VMTInstr* const code = t.code.data();
  const double* const k = t.k.data();
  const VMTInstr* in = code + t.entry[static_cast<size_t>(*pcIo >> 2)];
  if (const VMTSite& entered = t.sites[static_cast<size_t>(in - code)]; entered.slotCount != 0)
    TakeStack(t, entered, frame, spIo);
  // The instruction the plain loop goes on at; or, below 0, past call record -1 - resume.
  int32_t resume;
  TranslatedStop stop;
  // The branch count stays in a register while the loop runs; the pump and the caller see it stored.
  uint64_t branches = Machine().branches;
  int32_t pumpAfter = -1;  // where the pump sees the code, when it is due
  // (Only a built-in changes it: a call's routine that did hands over past the call; after the
  // pump the loop is left.)
  const double epsilon = VM_CompareEpsilon();
  VMTVariable* const vars = t.variables.data();
  // What a variable's site is checked against: self is the frame's throughout, and only a call's
  // routine may forget the stores (its error report may run any code), after which it is read
  // again.
  uint64_t stamp = InstanceStores().stamp;
  const uintptr_t selfKey = reinterpret_cast<uintptr_t>(st->self);
#define VARIABLE(v)                                                                            \
  (__builtin_expect((v).site.stamp == stamp && (v).site.key == selfKey, 1) ? &(v).site.node->value \
                                                                            : TranslatedVariableMissed(st, &(v)))
#define R(r) (&frame[(r)].value)
  static void* const kHandlers[] = {
      &&hand, &&loadk, &&move, &&neg, &&add, &&sub, &&mul, &&arith, &&addk, &&subk, &&mulk, &&arithk,
      &&getelem, &&setelem, &&jmp,
#define J_LABELS(C) &&j_##C, &&jn_##C, &&j_##C##_k, &&jn_##C##_k,
      VM_T_COMPARES(J_LABELS)
#undef J_LABELS
#define FOR_LABELS(C) &&for_##C, &&for_##C##_k,
      VM_T_COMPARES(FOR_LABELS)
#undef FOR_LABELS
      &&int_op, &&int_op_k, &&ineg, &&not_op, &&test, &&test_k, &&toint, &&tobool, &&jtrue, &&jfalse, &&arg,
      &&getself, &&setself, &&getself, &&setself, &&getbuiltin, &&setbuiltin, &&getselfelem, &&setselfelem,
      // calls of built-ins
      &&callb, &&callbz, &&callb,  // (CALLBF: TranslatedCall takes its real form first)
      &&calls,
  };
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_T_OPS);
#define NEXT() goto* kHandlers[in->op]
#define GO(I)     \
  do {            \
    in = (I);     \
    NEXT();       \
  } while (0)
// Stores x into register a: a local is claimed as a plain real first (else the plain loop stores).
#define STORE(x)                                    \
  do {                                              \
    ScriptValue* d_ = R(in->a);                     \
    if (!IsReal(d_) && !ClaimRegister(d_, top)) goto fail; \
    d_->real = (x);                                 \
  } while (0)
#define READ(r, x)                                  \
  const ScriptValue* x##_ = R(r);                   \
  if (!IsReal(x##_)) goto fail;                     \
  const double x = x##_->real
// Counts a branch (the pump sees AFTER); after the pump the plain loop goes on at instruction TO.
// (The registers go back to the stack first: the pump may run code that takes their slots.)
#define COUNT(AFTER, TO)                                                                           \
  if (__builtin_expect((++branches % VM_BRANCHES_PER_PUMP) == 0, 0) && Machine().hooks.pumpMessages) { \
    pumpAfter = (AFTER);                                                                           \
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
jmp: {
  const VMTInstr* to = code + in->t;
  COUNT(t.sites[static_cast<size_t>(in - code)].after, to);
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
    COUNT(t.sites[static_cast<size_t>(in - code)].after, to_);            \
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
    const bool take_ = VM_Holds<OP_S##C>(x - bound, epsilon) == (in->x != 0); \
    /* Both branches at once, unless the pump is due at one of them. */    \
    if (__builtin_expect((branches & (VM_BRANCHES_PER_PUMP - 1)) >= VM_BRANCHES_PER_PUMP - 2, 0)) { \
      COUNT(t.sites[static_cast<size_t>(in - code)].after, code + in->t - 1); \
      const VMTInstr* to_ = take_ ? code + in->t : in + 1;                \
      COUNT(t.sites[static_cast<size_t>(in - code)].after2, to_);         \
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
  const double* x = ArgumentRealAtSlot(st, in->b);
  if (!x) goto fail;
  STORE(*x);
  GO(in + 1);
}
// Variables of self and globals: a node holding a plain real (found through the variable's site,
// as the instructions find it: self is the frame's, which no code run here changes). A
// variable not made yet, a text, an array, a built-in that has lost its plain-real access: the
// plain loop's, before anything was done.
getself: {
  VMTVariable& v = vars[in->b];
  const ScriptValue* n = VARIABLE(v);
  if (!n || !IsReal(n)) goto fail;
  STORE(n->real);
  GO(in + 1);
}
setself: {
  READ(in->c, x);
  VMTVariable& v = vars[in->a];
  ScriptValue* n = VARIABLE(v);
  if (!n || !IsReal(n)) goto fail;
  n->real = x;
  GO(in + 1);
}
getbuiltin: {
  double (*read)(const CInstance*) = vars[in->b].builtin->read;
  if (!read) goto fail;
  STORE(read(st->self));
  GO(in + 1);
}
setbuiltin: {
  READ(in->c, x);
  void (*write)(CInstance*, double) = vars[in->a].builtin->write;
  if (!write) goto fail;
  write(st->self, x);
  GO(in + 1);
}
getselfelem: {
  READ(in->c, i);
  VMTVariable& v = vars[in->b];
  double x;
  if (!FastElementRead(VARIABLE(v), qv::TruncToInt32(i), &x)) goto fail;
  STORE(x);
  GO(in + 1);
}
setselfelem: {
  READ(in->b, i);
  READ(in->c, x);
  VMTVariable& v = vars[in->a];
  if (!FastElementWrite(VARIABLE(v), qv::TruncToInt32(i), x)) goto fail;
  GO(in + 1);
}

// A built-in's call: its value into register a (CALLB) or dropped (CALLBZ). A value that is no
// plain real stays in the register, for the instruction reading it to hand over with; a call that
// stopped the code or asked for a break hands over after it, its value on the stack.
#define CALL_HANDLER(LABEL, KEEP)                                                             \
  LABEL : {                                                                                   \
    double real_;                                                                             \
    ScriptValue value_;                                                                       \
    Machine().branches = branches; /* (a report may run code that counts branches) */         \
    const VMTCall& c_ = t.calls[in->b];                                                       \
    const int32_t called_ = TranslatedCall(st, c_, &frame[in->a], in->c, &real_, &value_);   \
    if (called_ < 0) goto fail;                                                               \
    if (__builtin_expect(called_ & VM_CALLED_ROUTINE, 0)) {                                   \
      branches = Machine().branches;                                                          \
      stamp = InstanceStores().stamp;                                                         \
      const bool past_ = st->stopped || VM_BreakFlagsSet() || VM_CompareEpsilon() != epsilon; \
      if (called_ & VM_CALLED_SEE_TO) {                                                       \
        if (KEEP || past_) {                                                                  \
          PutRegister(R(in->a), value_);                                                      \
        } else {                                                                              \
          ScriptValue_Free(&value_);                                                          \
        }                                                                                     \
      } else if (KEEP || past_) {                                                             \
        PutRegister(R(in->a), ScriptValue_Real(real_));                                       \
      }                                                                                       \
      if (past_) {                                                                            \
        resume = -1 - in->b;                                                                  \
        stop = TranslatedStop::Check;                                                         \
        goto out;                                                                             \
      }                                                                                       \
      GO(in + 1);                                                                             \
    }                                                                                         \
    if (KEEP) {                                                                               \
      ScriptValue* d_ = R(in->a);                                                             \
      if (__builtin_expect(d_->kind != VALUE_REAL, 0)) ClaimRegister(d_, top);                \
      d_->real = real_;                                                                       \
    }                                                                                         \
    GO(in + 1);                                                                               \
  }
  CALL_HANDLER(callb, true)
  CALL_HANDLER(callbz, false)
#undef CALL_HANDLER
// A script's call: a value script's value into register a; any other call is the plain loop's
// (the instruction's site is the call instruction's), which comes back at the entry past it.
calls: {
  double value_;
  if (!TranslatedScriptValue(st, t.scriptCalls[in->b], &frame[in->a], in->c, *spIo, &value_)) goto fail;
  STORE(value_);
  GO(in + 1);
}
out: {
  Machine().branches = branches;
  const VMTSite& site = resume < 0 ? t.calls[static_cast<size_t>(-1 - resume)].after : t.sites[static_cast<size_t>(resume)];
  *pcIo = HandTranslated(st, t, site, spIo);
  ReleaseRegisters(top, frame + t.registers);
  arena.top = top;
  if (pumpAfter >= 0) {
    st->pc = pumpAfter;
    Pump(st);
  } else if (*pcIo != site.offset) {
    stop = TranslatedStop::Decode;  // back at a push the plain loop makes
  }
  return stop;
}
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
}

}  // namespace
