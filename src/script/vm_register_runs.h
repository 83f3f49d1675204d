// Register runs: statements and loops over built-ins' values run from registers, with the
// texts passed between built-ins.
//
// Part of the machine's one unit: vm.cpp includes its parts in order (frames, fast paths,
// built-in calls, register runs, fused runs, stack runs) and then holds the loop, so that the
// compiler sees them together, as one file, and inlines and lays out the loop as it did.
#pragma once

#include "script/vm_builtin_calls.h"

namespace {

// How a register run went: done (its value in *value; a store or a drop made), handed to the
// instructions with nothing changed (they run from its start), or handed over part way, the stack
// holding what the instructions would have left at *pcIo (after the last call it made, or at its
// store): the machine goes on there, or stops if a call stopped the code.
// A run that carries its loop may also leave it (Went): the stretch goes on at the run at *pcIo.
enum class RegisterStop { Done, Decode, Handed, Went };

// Texts in register runs: t[reg] is the text register reg holds (null: its real), written for
// the registers that may hold one (a lent local's, a TEXT_CALL's value) before anything reads it.

// The rooms where a run's text calls write short texts (BuiltinTextValue::room), one a register:
// such a text lives in the run and is read there by the next call; anything that keeps it gets a
// copy. Held at a 16-byte boundary, so that a text in a room never lies where a text block's
// bytes or a static text would (see DeclinedCall).
static_assert(kBuiltinTextRoom % 16 == 0);
using TextRooms = char[VM_REG_MAX][kBuiltinTextRoom];
inline bool InRoom(const char* text, const TextRooms& rooms) {
  return reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(&rooms[0][0]) < sizeof(TextRooms);
}
// A text the run made, made one the stack may hold: a text in a room is copied into a block.
inline char* HeldText(char* text, const TextRooms& rooms) {
  return InRoom(text, rooms) ? Text_Make(text, std::strlen(text)) : text;
}

// Pushes what the instructions would hold on the stack after call `c` (its value on top, a text
// in it made a block of its own). The texts the run made that are held below a TEXT_CALL's
// arguments move there.
inline uint8_t* HandOverAfter(const VMRegOp* c, const double* r, char* const* t, const TextRooms& rooms,
                              uint8_t* sp, const ScriptValue& value) {
  for (int32_t i = 0; i < c->liveCount; ++i) {
    if (char* text = c->liveText >> i & 1 ? t[c->live[i]] : nullptr) {
      sp -= V;
      const ScriptValue held = TextValue(HeldText(text, rooms));
      std::memcpy(sp, &held, sizeof held);
      continue;
    }
    FusedCell cell;
    if (c->liveType[i] == VM_TYPE_INT || c->liveType[i] == VM_TYPE_BOOL)
      cell.i = static_cast<int32_t>(r[c->live[i]]);
    else
      cell.d = r[c->live[i]];
    sp = PushCell(sp, c->liveType[i], cell);
  }
  sp -= V;
  ScriptValue top = value;
  if (top.kind == VALUE_STRING && top.str) top.str = HeldText(top.str, rooms);
  std::memcpy(sp, &top, sizeof top);
  return sp;
}

// Frees the texts the run made that TEXT_CALL `o` has read (its owned arguments). (A text in a
// room is the run's; a shared text, at an odd address, is nobody's, and passing it over here
// saves a call per character of a scan.)
inline void FreeReadTexts(const VMRegOp* o, char* const* texts, const TextRooms& rooms) {
  for (uint32_t m = o->argOwned; m; m &= m - 1) {
    char* text = texts[__builtin_ctz(m)];
    if (!text || (reinterpret_cast<uintptr_t>(text) & 1) || InRoom(text, rooms)) continue;
    ScriptValue owned = TextValue(text);
    ScriptValue_Free(&owned);
  }
}

// A call's arguments from their registers: argument i is the text texts[i] where its register
// holds one (of the TEXT_CALL bits of argText), else the real reals[i].
[[gnu::always_inline]] inline void TextCallArguments(const VMRegOp* o, const double* r, char* const* t, double* reals, char** texts) {
  for (int32_t i = 0; i < o->argCount; ++i) {
    reals[i] = r[o->args[i]];
    texts[i] = o->argText >> i & 1 ? t[o->args[i]] : nullptr;
  }
}

// How a register run's call went: made by a faster form (nothing outside the run ran), made by
// the routine, or made and handed over after it.
enum class RegisterCalled { Quietly, ByRoutine, Handed };

// The rest of RegisterCall where the call gave a text nothing in the run may take or the routine
// ran (`called`, its value *v). Out of line: the run keeps its registers for its operations.
__attribute__((always_inline)) inline RegisterCalled CallSeenTo(VMState* st, const VMRegOp* o, uint8_t called,
                                                                ScriptValue* v, bool lends, double* r, char** t,
                                                                TextRooms& rooms, uint8_t** spIo, int32_t* pcIo) {
  if (called == VM_CALLED_TEXT) {
    *v = TextValue(t[o->dst]);
  } else if (!((called & VM_CALLED_REPORTED) && lends)) {
    if (!(called & VM_CALLED_SEE_TO)) {
      t[o->dst] = nullptr;
      return RegisterCalled::ByRoutine;
    }
    if (o->textValue && v->kind == VALUE_STRING && v->str && !st->stopped && !VM_BreakFlagsSet()) {
      r[o->dst] = 0;
      t[o->dst] = v->str;
      return RegisterCalled::ByRoutine;
    }
  }
  *spIo = HandOverAfter(o, r, t, rooms, *spIo, *v);
  *pcIo = o->next;
  return RegisterCalled::Handed;
}
[[gnu::noinline]] RegisterCalled RegisterCallSeenTo(VMState* st, const VMRegOp* o, uint8_t called, ScriptValue* v,
                                                    bool lends, double* r, char** t, TextRooms& rooms, uint8_t** spIo,
                                                    int32_t* pcIo) {
  return CallSeenTo(st, o, called, v, lends, r, t, rooms, spIo, pcIo);
}

// Makes register run call `o` of fn (resolved) by `form` with its arguments from their
// registers, texts lent (copied where the built-in keeps them; the texts the run made are freed
// once the call has read them), a short text a text call gives written in the room of o's
// register. Its value stays in its register, a text when the call's reader may take one, unless
// it hands over after the call (*spIo, *pcIo), as a call whose value is no plain real or that
// stopped the code does, and as one that reported an error in a run that lends a local (the
// report may run code that changes it). In the run's own code: a scan's calls are most of its
// work, and a call of this step costs as much as the step. (kWhole: see VM_CallBuiltin.)
template <bool kWhole = false>
__attribute__((always_inline)) inline RegisterCalled RegisterCall(VMState* st, const VMRegOp* o,
                                                                  const BuiltinFunction* fn, uint8_t form, bool lends,
                                                                  double* r, char** t, TextRooms& rooms,
                                                                  uint8_t** spIo, int32_t* pcIo) {
  double reals[VM_REG_MAX_ARGUMENTS];
  char* texts[VM_REG_MAX_ARGUMENTS];
  TextCallArguments(o, r, t, reals, texts);
  // The value goes straight to its registers (a real, or a text call's text): nothing reads them
  // after a hand-over, and no argument is read from them.
  ScriptValue v;
  const VMCallArgs a{.n = o->argCount, .reals = reals, .texts = texts, .copied = &o->argCopied,
                     .room = rooms[o->dst], .text = &t[o->dst]};
  const uint8_t called = VM_CallBuiltin<kWhole>(st, fn, form, a, o->next, &r[o->dst], &v);
  FreeReadTexts(o, texts, rooms);
  if (__builtin_expect(called == VM_CALLED_REAL, 1)) {
    t[o->dst] = nullptr;
    return RegisterCalled::Quietly;
  }
  if (called == VM_CALLED_TEXT && o->textValue) return RegisterCalled::Quietly;
  if constexpr (kWhole) return CallSeenTo(st, o, called, &v, lends, r, t, rooms, spIo, pcIo);
  return RegisterCallSeenTo(st, o, called, &v, lends, r, t, rooms, spIo, pcIo);
}

// RegisterCall made out of line whole, for the calls that are not text calls: the run keeps its
// registers for its operations and for the text calls of a scan.
[[gnu::noinline]] RegisterCalled RegisterCallWhole(VMState* st, const VMRegOp* o, const BuiltinFunction* fn,
                                                   uint8_t form, bool lends, double* r, char** t, TextRooms& rooms,
                                                   uint8_t** spIo, int32_t* pcIo) {
  return RegisterCall<true>(st, o, fn, form, lends, r, t, rooms, spIo, pcIo);
}

// The element an ELEMENT_READ or ELEMENT_WRITE names, found anew (the ids and positions rounded
// as its real call rounds them), or null where that call would decline.
[[gnu::always_inline]] inline ScriptValue* RegisterElement(const VMRegOp* o, const double* r) {
  const BuiltinElementAccess& a = o->fn->element;
  int32_t n[3];
  if (!qv::RoundToInt32Quick(r[o->args[0]], &n[0]) || !qv::RoundToInt32Quick(r[o->args[1]], &n[1])) return nullptr;
  if (a.shape == BUILTIN_ELEMENT_LIST) return ListElementAt(a.slots, n);
  return qv::RoundToInt32Quick(r[o->args[2]], &n[2]) ? GridCellAt(a.slots, n) : nullptr;
}

// Runs a register run (VM_FUSED_REGISTERS), or with kLoop one that carries a loop
// (VM_FUSED_REGISTER_LOOP; the others are made without the loop's operations). Out of line: the machine's loop keeps its registers.
template <bool kLoop>
[[gnu::noinline]] RegisterStop RunRegisters(VMState* st, const VMFusedOp* f, uint8_t** spIo,
                                            int32_t* pcIo, double* value) {
  // The calls' records, resolved when the run was made, hold while the table is unchanged and
  // nothing traces calls.
  bool resolved = f->builtinChanges == Core_BuiltinTable().changes && !Machine().trace;
  double r[VM_REG_MAX];
  char* t[VM_REG_MAX];  // the registers' texts (see TextValue), where they may hold one
  alignas(16) TextRooms rooms;
  bool lends = false;   // a local's text is lent
  const VMRegOp* o = f->regOps;
  for (const VMRegOp* end = o + f->regLocals; o != end; ++o) {
    const ScriptValue* v = SlotValue(st, o->id);
    if (o->kind == VM_REG_LOCAL_TEXT) {
      lends = true;
      t[o->dst] = !IsReal(v) ? v->str : nullptr;
      if (!IsReal(v) && (v->kind != VALUE_STRING || !v->str)) return RegisterStop::Decode;
      r[o->dst] = IsReal(v) ? v->real : 0;
      continue;
    }
    if (!IsReal(v)) return RegisterStop::Decode;
    r[o->dst] = v->real;
  }
  const VMRegOp* made = nullptr;  // the last call made
  int32_t resume = -1;  // of a loop: where the instructions go on when no call was made since
  bool holds;           // of a loop's conditional branch: whether its test holds
  RegisterCalled by;
  double args[VM_REG_MAX_ARGUMENTS];
  // Threaded: each operation's handler jumps straight to the next one's.
  static void* const kHandlers[] = {
      &&local, &&argument, &&constant, &&real_op, &&int_op, &&compare, &&to_int, &&to_bool,
      &&op_not, &&neg, &&call, &&add, &&sub, &&mul, &&lt, &&le, &&eq, &&ne, &&ge, &&gt, &&real_call,
      &&local_now, &&loop_store, &&loop_drop, &&loop_branch, &&loop_jump, &&branch_lt, &&branch_le,
      &&branch_eq, &&branch_ne, &&branch_ge, &&branch_gt, &&local, &&text_call, &&element_read,
      &&element_write, &&real_form, &&done};
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_REG_KINDS);
// A call's arguments from their registers, argument0 first; unrolled (a loop's bookkeeping
// costs as much as the writes). Up to four, all four are copied: a call's unused argument
// registers name register 0, which the run's first operation wrote, and the callee reads only
// argCount of them.
#define ARGUMENTS()                                                  \
  static_assert(VM_REG_MAX_ARGUMENTS == 8);                          \
  if (__builtin_expect(o->argCount <= 4, 1)) {                       \
    args[0] = r[o->args[0]];                                         \
    args[1] = r[o->args[1]];                                         \
    args[2] = r[o->args[2]];                                         \
    args[3] = r[o->args[3]];                                         \
  } else switch (o->argCount) {                                      \
    case 8: args[7] = r[o->args[7]]; [[fallthrough]];                \
    case 7: args[6] = r[o->args[6]]; [[fallthrough]];                \
    case 6: args[5] = r[o->args[5]]; [[fallthrough]];                \
    case 5: args[4] = r[o->args[4]]; [[fallthrough]];                \
    case 4: args[3] = r[o->args[3]]; [[fallthrough]];                \
    case 3: args[2] = r[o->args[2]]; [[fallthrough]];                \
    case 2: args[1] = r[o->args[1]]; [[fallthrough]];                \
    case 1: args[0] = r[o->args[0]]; [[fallthrough]];                \
    default: break;                                                  \
  }
#define LOOP_ONLY() \
  if constexpr (!kLoop) __builtin_unreachable()
#define REG_NEXT() \
  ++o;             \
  goto *kHandlers[o->kind]
// A loop's branch taken: to the operation at its offset, or out of the run.
#define LOOP_GO()                      \
  resume = o->id;                      \
  if (o->to == VM_REG_OUT) {           \
    *pcIo = o->id;                     \
    return RegisterStop::Went;         \
  }                                    \
  o = f->regOps + o->to;               \
  goto *kHandlers[o->kind]
// A loop's conditional branch on `holds`, counted, expanded in each branch's handler: each test
// then has a jump of its own, which predicts better than one jump all of them share.
#define BRANCH_ON()                                                                           \
  if (__builtin_expect((Machine().branches + 1) % VM_BRANCHES_PER_PUMP == 0, 0)) goto branch_pump; \
  ++Machine().branches;                                                                               \
  made = nullptr;                                                                             \
  if (holds == (o->op == OP_BT)) {                                                            \
    LOOP_GO();                                                                                \
  }                                                                                           \
  resume = o->next + 4;                                                                       \
  REG_NEXT()
#define REG_SET(VALUE)   \
  r[o->dst] = (VALUE);   \
  REG_NEXT()
  goto *kHandlers[o->kind];
local:  // (read above)
  __builtin_unreachable();
argument:
  if (!CopyReal(ArgumentRealAtSlot(st, o->id), &r[o->dst])) goto hand_over;
  REG_NEXT();
constant:
  REG_SET(o->k);
real_op:
  if (!RealOp(o->op, r[o->a], r[o->b], &r[o->dst])) goto hand_over;
  REG_NEXT();
int_op: {
  int32_t i;
  if (!VM_IntBinary(o->op, static_cast<int32_t>(r[o->a]), static_cast<int32_t>(r[o->b]), &i))
    goto hand_over;
  REG_SET(i);
}
compare:
  REG_SET(VM_CompareHolds(o->op, r[o->a] - r[o->b]));
to_int:
  REG_SET(qv::TruncToInt32(r[o->a]));
to_bool:
  REG_SET(std::fabs(r[o->a]) > 0.5);
op_not:
  REG_SET(r[o->a] == 0);
neg:
  REG_SET(-r[o->a]);
add:
  REG_SET(r[o->a] + r[o->b]);
sub:
  REG_SET(r[o->a] - r[o->b]);
mul:
  REG_SET(r[o->a] * r[o->b]);
lt:
  REG_SET(r[o->a] - r[o->b] < -VM_CompareEpsilon());
le:
  REG_SET(r[o->a] - r[o->b] <= VM_CompareEpsilon());
eq: {
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  REG_SET(-e < h && h < e);
}
ne: {
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  REG_SET(h < -e || h > e);
}
ge:
  REG_SET(r[o->a] - r[o->b] >= -VM_CompareEpsilon());
gt:
  REG_SET(r[o->a] - r[o->b] > VM_CompareEpsilon());
real_call: {  // (the kind is the record: its form is the real call)
  if (__builtin_expect(!resolved, 0)) goto look_up;
  made = o;
  ARGUMENTS();
  ScriptValue v;
  const uint8_t called = VM_CallBuiltin(st, o->fn, VM_CALL_REAL_CALL, VMCallArgs{.n = o->argCount, .reals = args},
                                        o->next, &r[o->dst], &v);
  if (__builtin_expect(called == VM_CALLED_REAL, 1)) {
    REG_NEXT();
  }
  // The routine ran. (An error report may run anything.)
  resolved = f->builtinChanges == Core_BuiltinTable().changes && !Machine().trace;
  if (__builtin_expect(called & VM_CALLED_SEE_TO, 0)) {
    *spIo = HandOverAfter(o, r, t, rooms, *spIo, v);
    *pcIo = o->next;
    return RegisterStop::Handed;
  }
  REG_NEXT();
}
element_read: {
  ScriptValue* e;
  if (__builtin_expect(!resolved, 0)) goto look_up;
  made = o;
  if (__builtin_expect((e = RegisterElement(o, r)) != nullptr, 1) && ElementReal(*e, &r[o->dst])) {
    REG_NEXT();
  }
  goto real_call;
}
element_write: {
  ScriptValue* e;
  if (__builtin_expect(!resolved, 0)) goto look_up;
  made = o;
  if (__builtin_expect((e = RegisterElement(o, r)) != nullptr, 1) &&
      StoreElementReal(e, r[o->args[o->argCount - 1]])) {
    REG_SET(0);
  }
  goto real_call;
}
real_form:  // (the kind is the record: a pure maths built-in, its one register all it reads)
  if (__builtin_expect(!resolved, 0)) goto look_up;
  made = o;
  VM_CallBuiltin(st, o->fn, VM_CALL_REAL_FORM, VMCallArgs{.n = 1, .reals = &r[o->args[0]]}, o->next, &r[o->dst],
                 nullptr);  // (the real form never declines)
  REG_NEXT();
call:  // (the kind is the record: a call by its routine, or one whose arguments may be texts)
  if (__builtin_expect(!resolved, 0)) goto look_up;
  made = o;
  by = RegisterCallWhole(st, o, o->fn, o->callForm, lends, r, t, rooms, spIo, pcIo);
  goto called;
text_call:  // (the kind is the record: its form is the text call; most of a scan's calls)
  if (__builtin_expect(!resolved, 0)) goto look_up;
  made = o;
  by = RegisterCall(st, o, o->fn, VM_CALL_TEXT_CALL, lends, r, t, rooms, spIo, pcIo);
  if (__builtin_expect(by == RegisterCalled::Quietly, 1)) {
    REG_NEXT();
  }
  goto called;
look_up: {  // any call, its built-in looked up again and its form chosen again
  const BuiltinFunction* const fn = Code_Function_Get(o->id);
  if (!fn || !fn->routine || !fn->runsNoCode || Machine().trace || ((o->argText & ~o->argCopied) && !fn->borrowsArguments))
    goto hand_over;
  made = o;
  by = RegisterCallWhole(st, o, fn, VM_CallFormOf(fn, o->argCount, o->argText != 0, true), lends, r, t, rooms, spIo,
                         pcIo);
}
called:
  if (__builtin_expect(by == RegisterCalled::Quietly, 1)) {
    REG_NEXT();
  }
  if (by == RegisterCalled::Handed) return RegisterStop::Handed;
  // (An error report may run anything.)
  resolved = f->builtinChanges == Core_BuiltinTable().changes && !Machine().trace;
  REG_NEXT();
// A loop carried whole. Its branches count as the instructions' would; where the pump is due at
// one, the run hands over at that branch (its truth value pushed), so the pump runs where it
// would. Every statement's end and every branch is where a later hand-over with no call since
// goes on: what came before is done.
local_now: {
  LOOP_ONLY();
  const ScriptValue* v = SlotValue(st, o->id);
  if (!IsReal(v)) goto hand_over;
  REG_SET(v->real);
}
loop_store: {
  LOOP_ONLY();
  ScriptValue* n = SlotValue(st, o->id);
  if (__builtin_expect(!ClaimReal(n), 0)) {  // the store itself needs the instructions
    FusedCell cell;
    if (o->op == VM_TYPE_INT) cell.i = static_cast<int32_t>(r[o->a]);
    else cell.d = r[o->a];
    *spIo = PushCell(*spIo, o->op, cell);
    *pcIo = o->next - 8;
    return RegisterStop::Handed;
  }
  n->real = r[o->a];
  made = nullptr;
  resume = o->next;
  REG_SET(n->real);  // the local's register
}
loop_drop:
  LOOP_ONLY();
  made = nullptr;
  resume = o->next;
  REG_NEXT();
branch_lt:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] < -VM_CompareEpsilon();
  BRANCH_ON();
branch_le:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] <= VM_CompareEpsilon();
  BRANCH_ON();
branch_eq: {
  LOOP_ONLY();
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  holds = -e < h && h < e;
  BRANCH_ON();
}
branch_ne: {
  LOOP_ONLY();
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  holds = h < -e || h > e;
  BRANCH_ON();
}
branch_ge:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] >= -VM_CompareEpsilon();
  BRANCH_ON();
branch_gt:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] > VM_CompareEpsilon();
  BRANCH_ON();
loop_branch:
  LOOP_ONLY();
  holds = r[o->a] != 0;
  BRANCH_ON();
branch_pump: {
  FusedCell cell;
  cell.i = holds;
  *spIo = PushCell(*spIo, VM_TYPE_BOOL, cell);
  *pcIo = o->next;
  return RegisterStop::Handed;
}
loop_jump:
  LOOP_ONLY();
  if (__builtin_expect((Machine().branches + 1) % VM_BRANCHES_PER_PUMP == 0, 0)) {
    *pcIo = o->next;
    return RegisterStop::Handed;
  }
  ++Machine().branches;
  made = nullptr;
  LOOP_GO();
done:
  *value = r[f->a];
  if (f->op2 == VM_REG_END_STORE) {
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) {  // the store itself needs the instructions
      FusedCell cell;
      if (f->op == VM_TYPE_INT) cell.i = static_cast<int32_t>(*value);
      else cell.d = *value;
      *spIo = PushCell(*spIo, f->op, cell);
      *pcIo = f->next - 8;
      return RegisterStop::Handed;
    }
    n->real = *value;
  }
  return RegisterStop::Done;
hand_over:
  if (!made) {
    if (resume < 0) return RegisterStop::Decode;
    *pcIo = resume;  // a loop's statement ended or it branched, with no call since
    return RegisterStop::Handed;
  }
  {
    char* text = made->textValue ? t[made->dst] : nullptr;
    *spIo = HandOverAfter(made, r, t, rooms, *spIo, text ? TextValue(text) : ScriptValue_Real(r[made->dst]));
  }
  *pcIo = made->next;
  return RegisterStop::Handed;
#undef REG_NEXT
#undef REG_SET
#undef BRANCH_ON
#undef LOOP_GO
#undef LOOP_ONLY
#undef ARGUMENTS
}

}  // namespace
