// Fused runs: stretches of runs carried out without the value stack.
//
// Part of the machine's one unit: vm.cpp includes its parts in order (frames, fast paths,
// built-in calls, register runs, fused runs, stack runs) and then holds the loop, so that the
// compiler sees them together, as one file, and inlines and lays out the loop as it did.
#pragma once

#include "script/vm_register_runs.h"

namespace {

enum class FusedStop { Decode, End, Check, Called, Handed };

// Runs fused runs from pc while they apply. Stops at an instruction that is not fused or whose
// operands need the general path (Decode), at the end of the code (End), after the message
// pump ran (Check: break requests and breakpoints may have changed), or after a built-in call
// run whose value the machine's loop must see to (Called: the value is in *called, the pc at
// the run), or after a register run handed its values to the stack (Handed: *spIo and the pc
// are where the instructions go on).
__attribute__((noinline)) FusedStop RunFused(VMState* st, const VMFusedOp* fops, int32_t* pcIo,
                                             ScriptValue* called, uint8_t** spIo) {
  FusedStop stop;
  FusedCell cells[8];
  double element2Value;  // what a STORE_ELEMENT2 kind writes
  double elementValue;   // what a 1-D element store writes, and where
  int32_t elementIndex;
  // The branch count stays in a register while runs go on; the pump and the caller see it stored.
  uint64_t branches = Machine().branches;
#define PUMP()               \
  Machine().branches = branches;     \
  Pump(st);                  \
  branches = Machine().branches
  // Runs go from one to the next by the pointers they hold: the address of the next run is one
  // load away, not a load and a computation, and that chain runs through every run of a loop.
#define OFFSET_OF(OP) (static_cast<int32_t>((OP) - fops) * 4)
// Counts a branch. At every 4096th the pump runs, seeing the code at AT, and the stretch stops
// there: the caller looks at the flags before it goes on at the run RESUME.
#define COUNT_BRANCH(AT, RESUME)                                                     \
  if (__builtin_expect((++branches % VM_BRANCHES_PER_PUMP) == 0, 0) && Machine().hooks.pumpMessages) {     \
    st->pc = (AT);                                                                   \
    PUMP();                                                                          \
    f = (RESUME);                                                                    \
    stop = FusedStop::Check;                                                         \
    goto out;                                                                        \
  }
  // After a store: on to the next run, through the branch the store absorbed.
  // (Each way has its own jump: joined, the count would take a register copy on both.)
#define STORED()                                                                     \
  if (f->jumpFrom >= 0) {                                                            \
    COUNT_BRANCH(f->jumpFrom, f->nextOp)                                             \
    GO(f->nextOp);                                                                   \
  }                                                                                  \
  GO(f->nextOp)
// Continues at the run NEXT, or at the op's target when the bool TAKE is set; every branch counts
// towards the message pump, which sees the code just past the branch.
#define BRANCH_FROM(NEXT, TAKE)                                                      \
  COUNT_BRANCH(OFFSET_OF(NEXT), (TAKE) ? f->targetOp : (NEXT))                       \
  if (TAKE) {                                                                        \
    const VMFusedOp* to = f->targetOp;                                               \
    KEEP_BRANCH(to);                                                                 \
    GO(to);                                                                          \
  }                                                                                  \
  GO(NEXT)
  // Threaded: every handler jumps straight to the next one's, each from its own branch.
  static void* const kHandlers[] = {
      &&decode, &&F_STORE, &&F_STORE_ELEMENT, &&F_BRANCH_IF, &&F_BRANCH, &&F_END, &&F_STORE2,
      &&F_BRANCH_IF2, &&F_STORE3, &&F_ARITH_LL_ADD, &&F_ARITH_LL_SUB, &&F_ARITH_LL_MUL,
      &&F_ARITH_LK_ADD, &&F_ARITH_LK_SUB, &&F_ARITH_LK_MUL, &&F_COMPARE_LL_SLT, &&F_COMPARE_LL_SLE,
      &&F_COMPARE_LL_SEQ, &&F_COMPARE_LL_SNE, &&F_COMPARE_LL_SGE, &&F_COMPARE_LL_SGT,
      &&F_COMPARE_LK_SLT, &&F_COMPARE_LK_SLE, &&F_COMPARE_LK_SEQ, &&F_COMPARE_LK_SNE,
      &&F_COMPARE_LK_SGE, &&F_COMPARE_LK_SGT, &&F_LOOP_STEP_SLT, &&F_LOOP_STEP_SLE,
      &&F_LOOP_STEP_SEQ, &&F_LOOP_STEP_SNE, &&F_LOOP_STEP_SGE, &&F_LOOP_STEP_SGT,
      &&F_LOOP_STEP_LL_SLT, &&F_LOOP_STEP_LL_SLE, &&F_LOOP_STEP_LL_SEQ, &&F_LOOP_STEP_LL_SNE,
      &&F_LOOP_STEP_LL_SGE, &&F_LOOP_STEP_LL_SGT, &&F_STORE_ELEMENT2, &&F_STORE_OF_ELEMENT2,
      &&F_STORE_L_LK, &&F_STORE_LL_K, &&F_INSTANCE_STORE, &&F_INSTANCE_STORE_ELEMENT,
      &&F_INSTANCE_STORE_ELEMENT1, &&F_STORE_OF_INSTANCE_ELEMENT, &&F_WITH_STEP,
      &&F_COMPARE_AK_SLT, &&F_COMPARE_AK_SLE, &&F_COMPARE_AK_SEQ, &&F_COMPARE_AK_SNE,
      &&F_COMPARE_AK_SGE, &&F_COMPARE_AK_SGT, &&F_INSTANCE_ELEMENT_ADD_L, &&F_INSTANCE_STORE_ACC,
      // A push, a call and a store or push of stack values need the value stack: the
      // machine's loop runs them.
      &&decode, &&decode, &&decode, &&decode, &&decode, &&decode, &&decode, &&F_BUILTIN_CALL,
      &&F_INSTANCE_STORE_ELEMENT_L, &&F_STORE_ELEMENT2_ADD_LL, &&F_ELEMENT2_ADD_L,
      &&F_BUILTIN_CALL_READS, &&F_INSTANCE_ELEMENT_L, &&F_STORE2_READ, &&F_BRANCH_IF2_READ,
      &&F_INSTANCE_STORE2, &&F_ELEMENT_STORE2, &&F_BUILTIN_STORE, &&F_REGISTERS,
      &&F_REGISTER_LOOP,
      // The translated form and a switch's chain are the machine's loop's (a switch reads the
      // value on the stack).
      &&decode, &&decode};
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_FUSED_ALL_KINDS);
  const VMFusedOp* f = fops + (*pcIo >> 2);
// (One statement: `if (c) GO(x);` jumps only when c holds.)
#define GO(OP)                 \
  do {                         \
    f = (OP);                  \
    goto* kHandlers[f->kind];  \
  } while (0)
  goto* kHandlers[f->kind];
  F_STORE: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = f->resultInt ? cells[0].i : cells[0].d;
    STORED();
  }
  F_STORE_ELEMENT: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    elementValue = f->resultInt ? cells[0].i : cells[0].d;
    elementIndex = cells[1].i;
    if (f->indexSlot < 0) goto store_element;
    goto store_element_at_local;
  }
  F_ELEMENT_STORE2: {
    double x, y;
    if (!ReadOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &elementValue)) goto decode;
    goto store_element_at_local;
  }
  store_element_at_local: {  // the index a local holds, read here rather than by steps
    const ScriptValue* i = SlotValue(st, f->indexSlot);
    if (!IsReal(i)) goto decode;
    elementIndex = qv::TruncToInt32(i->real);
    goto store_element;
  }
  store_element: {  // the value and the index are known: the element of a STORE_ELEMENT kind
    if (FastElementWrite(SlotValue(st, f->dest), elementIndex, elementValue)) {
      STORED();
    }
    const ScriptValue v = ScriptValue_Real(elementValue);
    LocalSet(st->locals + f->dest, elementIndex, &v);
    STORED();
  }
  F_INSTANCE_STORE: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    ScriptValue* n = StoredVariable(st, f, cells);
    if (!n) goto decode;
    n->real = f->resultInt ? cells[0].i : cells[0].d;
    STORED();
  }
  F_INSTANCE_STORE2: {
    double x, y, r;
    if (!ReadOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) goto decode;
    ScriptValue* n = StoredVariable(st, f, nullptr);
    if (!n) goto decode;
    n->real = r;
    STORED();
  }
  F_INSTANCE_STORE_ACC: {
    double r;
    if (!Accumulate(st, f->steps, f->stepCount, &r)) goto decode;
    ScriptValue* n = InstanceStores_Named(st, f->scope, f->dest, f->site);
    if (!n || !IsReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_BUILTIN_STORE: {
    if (!BuiltinStore(st, f, cells)) goto decode;
    STORED();
  }
  F_INSTANCE_STORE_ELEMENT: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    const double d = f->resultInt ? cells[0].i : cells[0].d;
    if (!FastElementWrite(InstanceStores_Named(st, f->scope, f->dest, f->site), cells[1].i, d))
      goto decode;
    STORED();
  }
#define INSTANCE_STORE_ELEMENT1(KIND, VALUE)                                                \
  KIND: {                                                                                   \
    const double* a = VALUE;                                                                \
    const ScriptValue* index = SlotValue(st, f->indexSlot);                             \
    if (!a || !IsReal(index)) goto decode;                                                  \
    auto id = [&] { return f->dest; };                                                      \
    uint32_t row, column;                                                                   \
    /* A 1-D index writes row 0 with the row known, as InstanceElementAt reads it. */       \
    if (qv::TruncToIndex(index->real, ARRAY_ROW_STRIDE, &column)) {                         \
      if (!FastItemWrite(RunVariable(st, f, id), 0, column, *a)) goto decode;               \
    } else if (!UnpackTruncated(column, &row, &column) ||                                   \
               !FastItemWrite(RunVariable(st, f, id), row, column, *a)) {                   \
      goto decode;                                                                          \
    }                                                                                       \
    STORED();                                                                               \
  }
  INSTANCE_STORE_ELEMENT1(F_INSTANCE_STORE_ELEMENT1, ShortOperand(st, f->argA, f->a, &f->ka))
  INSTANCE_STORE_ELEMENT1(F_INSTANCE_STORE_ELEMENT_L,
                          IsReal(SlotValue(st, f->a)) ? &SlotValue(st, f->a)->real : nullptr)
#undef INSTANCE_STORE_ELEMENT1
  F_INSTANCE_ELEMENT_ADD_L: {
    double r;
    if (!RunElementRead(st, f, &r)) goto decode;
    const ScriptValue* b = SlotValue(st, f->b);
    ScriptValue* n = SlotValue(st, f->dest);
    if (!IsReal(b) || !ClaimReal(n)) goto decode;
    n->real = r + b->real;
    STORED();
  }
  F_INSTANCE_ELEMENT_L: {
    double r;
    if (!RunElementRead(st, f, &r)) goto decode;
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_STORE_OF_INSTANCE_ELEMENT: {
    double r;
    if (!RunElementRead(st, f, &r)) goto decode;
    if (f->op) {
      const double* b = ShortOperand(st, f->argB, f->b, &f->kb);
      if (!b || !RealOp(f->op, r, *b, &r)) goto decode;
    }
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_BUILTIN_CALL: {
    // Made here when the built-in runs no other code (else the machine's loop makes the call, as
    // it would the instructions'); a real value is dropped, any other is the machine's loop's.
    Machine().branches = branches;  // an error report may run other code, which counts its branches
    const BuiltinCall made = CallWithValues(st, f, called);
    branches = Machine().branches;
    if (__builtin_expect(made == BuiltinCall::Dropped, 1)) {
      GO(f->next2Op);
    }
    if (made == BuiltinCall::NotMade) goto decode;
    stop = FusedStop::Called;
    goto out;
  }
  F_BUILTIN_CALL_READS: {
    const VMCallee c = StretchCallee(f);
    if (!c.fn) goto decode;
    // Each step reads one argument, the last first: straight into its slot.
    double args[8];
    const VMFusedStep* s = f->steps;
    for (double* arg = args + f->op2; arg-- != args; ++s)
      if (!ReadStep(st, *s, arg)) goto decode;
    Machine().branches = branches;  // an error report may run other code, which counts its branches
    const BuiltinCall made = CallBuiltinWithReals(st, f, c, args, called);
    branches = Machine().branches;
    if (__builtin_expect(made == BuiltinCall::Dropped, 1)) {
      GO(f->next2Op);
    }
    stop = FusedStop::Called;
    goto out;
  }
  F_REGISTERS: {
    Machine().branches = branches;  // an error report may run other code, which counts its branches
    double value;
    int32_t handedAt;
    const RegisterStop made = RunRegisters<false>(st, f, spIo, &handedAt, &value);
    branches = Machine().branches;
    if (__builtin_expect(made != RegisterStop::Done, 0)) {
      if (made == RegisterStop::Decode) goto decode;
      f = fops + (handedAt >> 2);
      stop = FusedStop::Handed;
      goto out;
    }
    if (f->op2 == VM_REG_END_BRANCH) {
      BRANCH_FROM(f->nextOp, TestTaken(f, value != 0));
    }
    GO(f->nextOp);
  }
  F_REGISTER_LOOP: {  // leaves the loop by a branch (Went), or hands it over
    Machine().branches = branches;
    double value;
    int32_t at;
    const RegisterStop made = RunRegisters<true>(st, f, spIo, &at, &value);
    branches = Machine().branches;
    if (__builtin_expect(made == RegisterStop::Went, 1)) GO(fops + (at >> 2));
    if (made == RegisterStop::Decode) goto decode;
    f = fops + (at >> 2);
    stop = FusedStop::Handed;
    goto out;
  }
  F_BRANCH_IF: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    const bool take = TestTaken(f, cells[0].i != 0);
    BRANCH_FROM(f->nextOp, take);
  }
  F_BRANCH:
    BRANCH_FROM(f->nextOp, true);
  F_WITH_STEP:
    if (!WithStep(st)) goto decode;
    BRANCH_FROM(f->nextOp, true);
  // The two-operand forms, with operands a local, an argument or a constant (ShortOperands) or
  // read by their step as well (ReadOperands).
#define TWO_OPERANDS(STORE, TEST, OPERANDS)                                 \
  STORE: {                                                                  \
    double x, y, r;                                                         \
    if (!OPERANDS(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) goto decode;  \
    ScriptValue* n = SlotValue(st, f->dest);                                \
    if (!ClaimReal(n)) goto decode;                                         \
    n->real = r;                                                            \
    STORED();                                                               \
  }                                                                         \
  TEST: {                                                                   \
    double x, y;                                                            \
    if (!OPERANDS(st, f, &x, &y)) goto decode;                              \
    const bool take = TestTaken(f, VM_CompareHolds(f->op, x - y));          \
    BRANCH_FROM(f->nextOp, take);                                           \
  }
  TWO_OPERANDS(F_STORE2, F_BRANCH_IF2, ShortOperands)
  TWO_OPERANDS(F_STORE2_READ, F_BRANCH_IF2_READ, ReadOperands)
#undef TWO_OPERANDS
  F_STORE3: {
    const VMFusedStep* s = f->steps;
    double x, y, z, t, r;
    if (!LeafValue(st, s[0], &x) || !LeafValue(st, s[1], &y)) goto decode;
    if (f->op) {  // x op (y op z)
      if (!LeafValue(st, s[2], &z) || !RealOp(s[3].op, y, z, &t) ||
          !RealOp(s[4].op, x, t, &r))
        goto decode;
    } else {  // (x op y) op z
      if (!RealOp(s[2].op, x, y, &t) || !LeafValue(st, s[3], &z) ||
          !RealOp(s[4].op, t, z, &r))
        goto decode;
    }
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_STORE_ELEMENT2: {
    double x, y;
    if (!ShortOperands(st, f, &x, &y)) goto decode;
    element2Value = x;
    if (f->op && !RealOp(f->op, x, y, &element2Value)) goto decode;
    goto store_element2;
  }
  F_STORE_ELEMENT2_ADD_LL: {
    const ScriptValue* na = SlotValue(st, f->a);
    const ScriptValue* nb = SlotValue(st, f->b);
    if (!IsReal(na) || !IsReal(nb)) goto decode;
    element2Value = na->real + nb->real;
    goto store_element2;
  }
  store_element2: {  // the value is computed: the element of a STORE_ELEMENT2 kind
    uint32_t row, column;
    if (Cell2(st, f->row, f->column, &row, &column)) {
      if (FastItemWrite(SlotValue(st, f->dest), row, column, element2Value)) {
        STORED();
      }
    }
    int32_t index;
    if (!Index2(st, f->row, f->column, &index)) goto decode;
    if (FastElementWrite(SlotValue(st, f->dest), index, element2Value)) {
      STORED();
    }
    const ScriptValue v = ScriptValue_Real(element2Value);
    LocalSet(st->locals + f->dest, index, &v);
    STORED();
  }
  F_ELEMENT2_ADD_L: {
    uint32_t row, column;
    double element;
    if (!Cell2(st, f->row, f->column, &row, &column) ||
        !FastItemRead(SlotValue(st, f->b), row, column, &element))
      goto decode;
    ScriptValue* na = SlotValue(st, f->a);
    // s += g[i, j] stores into the local it has just read
    ScriptValue* n = f->dest == f->a ? na : SlotValue(st, f->dest);
    if (!IsReal(na) || !ClaimReal(n)) goto decode;
    n->real = na->real + element;
    STORED();
  }
  F_STORE_OF_ELEMENT2: {
    uint32_t row, column;
    double element;
    if (!Cell2(st, f->row, f->column, &row, &column) ||
        !FastItemRead(SlotValue(st, f->b), row, column, &element))
      goto decode;
    double r = element;
    if (f->op) {
      const double* a = ShortOperand(st, f->argA, f->a, &f->ka);
      if (!a || !RealOp(f->op, *a, element, &r)) goto decode;
    }
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
#define STORE_LLK(KIND, EXPR)                                                     \
  KIND: {                                                                         \
    const ScriptValue* na = SlotValue(st, f->a);                                  \
    const ScriptValue* nb = SlotValue(st, f->b);                                  \
    if (!IsReal(na) || !IsReal(nb)) goto decode;                                  \
    const double a = na->real, b = nb->real;                                      \
    double t, r;                                                                  \
    if (!(EXPR)) goto decode;                                                     \
    ScriptValue* n = SlotValue(st, f->dest);                                      \
    if (!ClaimReal(n)) goto decode;                                               \
    n->real = r;                                                                  \
    STORED();                                                                     \
  }
  STORE_LLK(F_STORE_L_LK, RealOp(f->op, b, f->kb, &t) && RealOp(f->op2, a, t, &r))
  STORE_LLK(F_STORE_LL_K, RealOp(f->op, a, b, &t) && RealOp(f->op2, t, f->kb, &r))
#undef STORE_LLK
  F_END: stop = FusedStop::End; goto out;
#define OPERANDS(LOCAL_B)                                                         \
  ScriptValue* na = SlotValue(st, f->a);                                          \
  if (!IsReal(na)) goto decode;                                                   \
  double x = na->real;                                                            \
  double y = f->kb;                                                               \
  if (LOCAL_B) {                                                                  \
    const ScriptValue* nb = SlotValue(st, f->b);                                  \
    if (!IsReal(nb)) goto decode;                                                 \
    y = nb->real;                                                                 \
  }
#define ARITH(KIND, LOCAL_B, EXPR)                                                \
  KIND: {                                                                         \
    OPERANDS(LOCAL_B)                                                             \
    /* a op= b stores into the local it has just read */                         \
    ScriptValue* n = f->dest == f->a ? na : SlotValue(st, f->dest);              \
    if (!ClaimReal(n)) goto decode;                                              \
    n->real = EXPR;                                                               \
    STORED();                                                                     \
  }
  ARITH(F_ARITH_LL_ADD, true, x + y)
  ARITH(F_ARITH_LL_SUB, true, x - y)
  ARITH(F_ARITH_LL_MUL, true, x * y)
  ARITH(F_ARITH_LK_ADD, false, x + y)
  ARITH(F_ARITH_LK_SUB, false, x - y)
  ARITH(F_ARITH_LK_MUL, false, x * y)
#define COMPARE(KIND, LOCAL_B, OP)                                                \
  KIND: {                                                                         \
    OPERANDS(LOCAL_B)                                                             \
    const bool take = TestTaken(f, VM_CompareHolds(OP, x - y));                   \
    BRANCH_FROM(f->nextOp, take);                                                 \
  }
  COMPARE(F_COMPARE_LL_SLT, true, OP_SLT)
  COMPARE(F_COMPARE_LL_SLE, true, OP_SLE)
  COMPARE(F_COMPARE_LL_SEQ, true, OP_SEQ)
  COMPARE(F_COMPARE_LL_SNE, true, OP_SNE)
  COMPARE(F_COMPARE_LL_SGE, true, OP_SGE)
  COMPARE(F_COMPARE_LL_SGT, true, OP_SGT)
  COMPARE(F_COMPARE_LK_SLT, false, OP_SLT)
  COMPARE(F_COMPARE_LK_SLE, false, OP_SLE)
  COMPARE(F_COMPARE_LK_SEQ, false, OP_SEQ)
  COMPARE(F_COMPARE_LK_SNE, false, OP_SNE)
  COMPARE(F_COMPARE_LK_SGE, false, OP_SGE)
  COMPARE(F_COMPARE_LK_SGT, false, OP_SGT)
#define ARGUMENT_COMPARE(KIND, OP)                                                \
  KIND: {                                                                         \
    bool take;                                                                    \
    if (!ArgumentTestTakes<OP>(st, f, &take)) goto decode;                        \
    BRANCH_FROM(f->nextOp, take);                                                 \
  }
  ARGUMENT_COMPARE(F_COMPARE_AK_SLT, OP_SLT)
  ARGUMENT_COMPARE(F_COMPARE_AK_SLE, OP_SLE)
  ARGUMENT_COMPARE(F_COMPARE_AK_SEQ, OP_SEQ)
  ARGUMENT_COMPARE(F_COMPARE_AK_SNE, OP_SNE)
  ARGUMENT_COMPARE(F_COMPARE_AK_SGE, OP_SGE)
  ARGUMENT_COMPARE(F_COMPARE_AK_SGT, OP_SGT)
#define LOOP_STEP(KIND, LOCAL_BOUND, OP)                                              \
  KIND: {                                                                            \
    ScriptValue* n = SlotValue(st, f->a);                                            \
    if (!IsReal(n)) goto decode;                                                     \
    double bound = f->ka;                                                            \
    if (LOCAL_BOUND) { /* read before anything changes */                            \
      const ScriptValue* nb = SlotValue(st, f->b);                                   \
      if (!IsReal(nb)) goto decode;                                                  \
      bound = nb->real;                                                              \
    }                                                                                \
    const double x = n->real + f->kb;                                                \
    n->real = x;                                                                     \
    const bool take = TestTaken(f, VM_CompareHolds(OP, x - bound));                  \
    /* Both branches counted at once, unless the pump is due at one of them. */      \
    if (__builtin_expect(((branches + 2) % VM_BRANCHES_PER_PUMP) >= 2, 1)) {          \
      branches += 2;                                                                 \
      if (take) {                                                                    \
        const VMFusedOp* to = f->targetOp;                                           \
        KEEP_BRANCH(to);                                                             \
        GO(to);                                                                      \
      }                                                                              \
      GO(f->next2Op);                                                                \
    }                                                                                \
    /* The plain branch back to the comparison. */                                   \
    COUNT_BRANCH(f->jumpFrom, f->nextOp)                                             \
    /* The comparison: the pump may have changed nothing, so the local still holds x. */ \
    BRANCH_FROM(f->next2Op, take);                                                   \
  }
  LOOP_STEP(F_LOOP_STEP_SLT, false, OP_SLT)
  LOOP_STEP(F_LOOP_STEP_SLE, false, OP_SLE)
  LOOP_STEP(F_LOOP_STEP_SEQ, false, OP_SEQ)
  LOOP_STEP(F_LOOP_STEP_SNE, false, OP_SNE)
  LOOP_STEP(F_LOOP_STEP_SGE, false, OP_SGE)
  LOOP_STEP(F_LOOP_STEP_SGT, false, OP_SGT)
  LOOP_STEP(F_LOOP_STEP_LL_SLT, true, OP_SLT)
  LOOP_STEP(F_LOOP_STEP_LL_SLE, true, OP_SLE)
  LOOP_STEP(F_LOOP_STEP_LL_SEQ, true, OP_SEQ)
  LOOP_STEP(F_LOOP_STEP_LL_SNE, true, OP_SNE)
  LOOP_STEP(F_LOOP_STEP_LL_SGE, true, OP_SGE)
  LOOP_STEP(F_LOOP_STEP_LL_SGT, true, OP_SGT)
#undef LOOP_STEP
#undef ARGUMENT_COMPARE
#undef COMPARE
#undef ARITH
#undef OPERANDS
decode:
  stop = FusedStop::Decode;
out:
  Machine().branches = branches;
  *pcIo = OFFSET_OF(f);
  return stop;
#undef OFFSET_OF
#undef STORED
#undef GO
#undef PUMP
#undef BRANCH_FROM
#undef COUNT_BRANCH
}

}  // namespace
