// Runs of plain instructions the machine carries out as one step: arithmetic on locals,
// arguments and constants stored to a local or left on the stack for the next instruction, a
// comparison feeding a conditional branch, and the plain branch.
// A run only ever stands for exactly what its instructions do; when an operand is not a plain
// real at run time the machine runs the instructions one by one instead.
#pragma once

#include "core/qv_assert.h"
#include "script/bytecode.h"
#include "script/script_state.h"

// Kinds the machine adds to those of the bytecode header (the kind bytes have room):
// - steps whose one value stays on the stack for the instruction after them, which no run
//   takes (a call, a return, a store elsewhere). op2 is the value's stack type. Short forms:
//   two operands and a real operator in a, b, ka, kb and op, as STORE2 has them; a lone local
//   or argument in a (op 0). Otherwise a is -1 and the steps say;
constexpr uint8_t VM_FUSED_PUSH = VM_FUSED_KINDS;
// - a call (of a built-in, a script or an extension; id in `dest`) with op2 arguments, the top
//   of the callValues values the run computes (all of them values): they are pushed as the
//   instructions would have pushed them, and the call is made at once; one value has the
//   short forms of a push;
constexpr uint8_t VM_FUSED_CALL = VM_FUSED_PUSH + 1;
// - a store to a local (dest) whose first op cells are the values on top of the stack, which
//   it pops: an operator over them starts the run;
constexpr uint8_t VM_FUSED_STACK_STORE = VM_FUSED_CALL + 1;
// - the same, pushing the value (op2: its stack type) for the instruction after it;
constexpr uint8_t VM_FUSED_STACK_PUSH = VM_FUSED_STACK_STORE + 1;
// - a call of one value, argument a plus the constant kb (op add; a step down adds -kb), in the
//   short form of a push: a script's recursion on its argument, say.
constexpr uint8_t VM_FUSED_CALL_AK = VM_FUSED_STACK_PUSH + 1;
// - a push of argument a alone (the lone-read short form of a push);
constexpr uint8_t VM_FUSED_PUSH_ARGUMENT = VM_FUSED_CALL_AK + 1;
// - a STACK_PUSH of the sum of the two values on top (stackOp add).
constexpr uint8_t VM_FUSED_STACK_ADD = VM_FUSED_PUSH_ARGUMENT + 1;
// - a CALL of a built-in whose arguments are all the values the run computes, made for its
//   effect (the next instruction drops its value, and next2 is the offset after the drop): a
//   stretch of runs makes it itself when the built-in runs no other code, and goes on.
constexpr uint8_t VM_FUSED_BUILTIN_CALL = VM_FUSED_STACK_ADD + 1;
// - an INSTANCE_STORE_ELEMENT1 of local a (`bx[i] = x`), without its operand's tests.
constexpr uint8_t VM_FUSED_INSTANCE_STORE_ELEMENT_L = VM_FUSED_BUILTIN_CALL + 1;
// - a STORE_ELEMENT2 of local a + local b (`g[i, j] = i + j`), without its operands' tests;
constexpr uint8_t VM_FUSED_STORE_ELEMENT2_ADD_LL = VM_FUSED_INSTANCE_STORE_ELEMENT_L + 1;
// - a STORE_OF_ELEMENT2 of local a + the element (`s += g[i, j]`), the same way.
constexpr uint8_t VM_FUSED_ELEMENT2_ADD_L = VM_FUSED_STORE_ELEMENT2_ADD_LL + 1;
// - a BUILTIN_CALL whose values are one read each (a local, an argument, a real constant, an
//   element of self's or other's array at an index a local holds: one step a value, from the
//   last argument to argument0), read straight into the arguments;
constexpr uint8_t VM_FUSED_BUILTIN_CALL_READS = VM_FUSED_ELEMENT2_ADD_L + 1;
// - a STORE_OF_INSTANCE_ELEMENT of the element alone (`x = bx[i]`).
constexpr uint8_t VM_FUSED_INSTANCE_ELEMENT_L = VM_FUSED_BUILTIN_CALL_READS + 1;
// - a STORE2 and a BRANCH_IF2 whose operand a, or b, or both, one read step gives (readA,
//   readB; its step is steps[0] for a, steps[1] for b): an element at an index a local holds, a
//   variable of self or other, or of the instance a local names (`a[i] < p`, `o.px + o.vx`).
constexpr uint8_t VM_FUSED_STORE2_READ = VM_FUSED_INSTANCE_ELEMENT_L + 1;
constexpr uint8_t VM_FUSED_BRANCH_IF2_READ = VM_FUSED_STORE2_READ + 1;
// - an INSTANCE_STORE whose value is two operands and a real operator, taken as STORE2_READ
//   takes them (a leaf, or one read step), into a variable of self or other, or of the
//   instance a local names (`o.px += o.vx`; not of a scope the steps compute).
constexpr uint8_t VM_FUSED_INSTANCE_STORE2 = VM_FUSED_BRANCH_IF2_READ + 1;
// - a STORE_ELEMENT at the index a local holds (indexSlot) whose value is two operands and a
//   real operator, taken the same way (`a[i] += 1`, `a[i] = b[i] * s`).
constexpr uint8_t VM_FUSED_ELEMENT_STORE2 = VM_FUSED_INSTANCE_STORE2 + 1;
// - a STORE to a built-in variable of self (dest: its position) through its plain-real write
//   (`builtin`), the setter's effects included (`x += 1`).
constexpr uint8_t VM_FUSED_BUILTIN_STORE = VM_FUSED_ELEMENT_STORE2 + 1;
// - a statement over locals, arguments, constants and the values of built-ins that run no other
//   code, in register form (regOps): a store of its value to a local (dest; op2
//   VM_REG_END_STORE), a conditional branch on it (VM_REG_END_BRANCH) or the drop of its last
//   call's value (VM_REG_END_DROP, next past the drop). Its value is in register a. When an
//   operand is not a plain real it hands over to the instructions: at its start, or after its
//   last call made, with the stack as they would have left it there.
constexpr uint8_t VM_FUSED_REGISTERS = VM_FUSED_BUILTIN_STORE + 1;
// - a loop whose test and every statement of its body register runs take, as one register run
//   that turns inside itself (regOps) and leaves only by a branch out or a hand-over.
constexpr uint8_t VM_FUSED_REGISTER_LOOP = VM_FUSED_REGISTERS + 1;
// - an entry into the translated form (VMVerifyInfo::translated) at a statement it takes whole.
constexpr uint8_t VM_FUSED_TRANSLATED = VM_FUSED_REGISTER_LOOP + 1;
// - a switch's chain of compares from its `dup` (switchTable): the value on top stays, and the
//   machine goes on where the chain would, counting its branches (src/script/vm_switch.h).
constexpr uint8_t VM_FUSED_SWITCH = VM_FUSED_TRANSLATED + 1;
constexpr int32_t VM_FUSED_ALL_KINDS = VM_FUSED_SWITCH + 1;
constexpr uint8_t VM_REG_END_STORE = 0, VM_REG_END_BRANCH = 1, VM_REG_END_DROP = 2;
// Registers a register run may use, and the most arguments (and values below them) of its calls.
constexpr int32_t VM_REG_MAX = 128;
constexpr int32_t VM_REG_MAX_ARGUMENTS = 8;

// The form (VMCallForm) a call site calls built-in fn with argc arguments by: its fastest form
// the site can give arguments to and take a value from. `textArguments`: an argument may be a
// text (never given to the real form); `textValues`: the site passes texts and takes a text call's
// text (a register run). The one place the choice is made.
inline uint8_t VM_CallFormOf(const BuiltinFunction* fn, int32_t argc, bool textArguments, bool textValues) {
  if (!fn) return VM_CALL_ROUTINE;
  if (argc == 1 && fn->realForm && !textArguments) return VM_CALL_REAL_FORM;
  if (textValues && fn->textCall) return VM_CALL_TEXT_CALL;
  if (fn->realCall) return VM_CALL_REAL_CALL;
  return VM_CALL_ROUTINE;
}

// Whether a stretch of runs takes runs of the kind: the header's and the machine's that need no
// value stack (the built-in call and every kind after it up to the register loop). The others
// are the machine's loop's.
inline bool VM_StretchTakes(uint8_t kind) {
  return kind < VM_FUSED_KINDS || (kind >= VM_FUSED_BUILTIN_CALL && kind <= VM_FUSED_REGISTER_LOOP);
}

// Whether a run calls a built-in that runs no other code, for its effect (a stretch makes the
// call; else the machine's loop does, as for any call run).
inline bool VM_BuiltinCallRun(uint8_t kind) {
  return kind == VM_FUSED_BUILTIN_CALL || kind == VM_FUSED_BUILTIN_CALL_READS;
}
// - argument0..argument15 read without an index (id: its argument slot, 0..15), taken straight
//   from that slot when it holds a plain real;
constexpr uint8_t VM_STEP_ARGUMENT = VM_STEP_INDEX2 + 1;
// - the negation of a real;
constexpr uint8_t VM_STEP_NEG = VM_STEP_ARGUMENT + 1;
// - a user variable (id) of self or other holding a real, read plain; id2 is the scope the
//   instruction names (self, other, or built-in, which a declared global takes over);
constexpr uint8_t VM_STEP_INSTANCE = VM_STEP_NEG + 1;
// - an element of one: pops the index (the scope push has no step).
constexpr uint8_t VM_STEP_INSTANCE_ELEMENT = VM_STEP_INSTANCE + 1;
// - a user variable (id) of the instance a computed scope names (`inst.name`): pops the scope.
constexpr uint8_t VM_STEP_TARGET = VM_STEP_INSTANCE_ELEMENT + 1;
// - the same where a local (slot id) holding the instance's id names it: the local, its
//   conversion to an integer and the variable in one step (id2: the variable).
constexpr uint8_t VM_STEP_LOCAL_TARGET = VM_STEP_TARGET + 1;
// - an element of a user variable of self or other (as VM_STEP_INSTANCE) at the index the
//   local indexSlot holds, made an integer: the local, its conversion and the element in one;
//   also as an operand a or b of a two-operand run (argA or argB says so).
constexpr uint8_t VM_STEP_INSTANCE_ELEMENT_AT = VM_STEP_LOCAL_TARGET + 1;
// - a real operator over the real on top and the constant k (its right operand): add (a step
//   down adds -k), multiply, `mod` by a whole k within 32 bits other than 0 and -1 (id: k as an
//   integer), and any other (op), in runs their steps evaluate.
constexpr uint8_t VM_STEP_ADD_K = VM_STEP_INSTANCE_ELEMENT_AT + 1;
constexpr uint8_t VM_STEP_MUL_K = VM_STEP_ADD_K + 1;
constexpr uint8_t VM_STEP_MOD_K = VM_STEP_MUL_K + 1;
constexpr uint8_t VM_STEP_OP_K = VM_STEP_MOD_K + 1;
// - a value's truth (a real beyond 0.5 either way), and the negation of a truth value.
constexpr uint8_t VM_STEP_TO_BOOL = VM_STEP_OP_K + 1;
constexpr uint8_t VM_STEP_NOT = VM_STEP_TO_BOOL + 1;
// - an element of a local (id) at the index the local indexSlot holds, made an integer: the
//   index's local, its conversion and the element in one step.
constexpr uint8_t VM_STEP_ELEMENT_AT = VM_STEP_NOT + 1;
// - a built-in variable of self (id: its position) without an index, read through its
//   plain-real read (`builtin`).
constexpr uint8_t VM_STEP_BUILTIN = VM_STEP_ELEMENT_AT + 1;
// - a real operator (op) over the real on top and a local (slot id) or an argument (slot id)
//   holding a plain real, its right operand: the read and the operator in one step.
constexpr uint8_t VM_STEP_LOCAL_OP = VM_STEP_BUILTIN + 1;
constexpr uint8_t VM_STEP_ARGUMENT_OP = VM_STEP_LOCAL_OP + 1;

// The argument slot a built-in variable id reads (0..15), or -1. Kept by the machine.
int32_t VM_ArgumentSlotOf(int32_t id);
// The built-in variable id of the argument array (`argument[k]`), or -1. Kept by the machine.
int32_t VM_ArgumentArrayId();


// The fused runs of verified code by word (len / 4 + 1 entries), built on first use.
const VMFusedOp* VM_FuseCode(VMBuffer* code);

// Test builds: asserts the invariants the machine relies on when it runs the runs of verified
// code (frame slots, registers, branch targets, the operators the kinds name); once per table.
void VM_CheckRuns(const VMBuffer* code);

inline const VMFusedOp* VM_FusedOps(VMBuffer* code) {
  const VMVerifyInfo& v = *code->verified;
#if QV_ASSERTS_ON
  const VMFusedOp* runs = v.fused.empty() || v.fusedArgumentTable != Script_State().vm.argumentTable
                              ? VM_FuseCode(code)
                              : v.fused.data();
  if (!v.runsChecked) {
    VM_CheckRuns(code);
    code->verified->runsChecked = true;
  }
  return runs;
#else
  return v.fused.empty() || v.fusedArgumentTable != Script_State().vm.argumentTable ? VM_FuseCode(code)
                                                                       : v.fused.data();
#endif
}
