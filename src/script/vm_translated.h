// The translated form of verified code: fixed instructions over registers, made once beside the
// bytecode and run by the machine's translated loop (vm_translated_run.h). The bytecode stays the
// reference: the plain loop takes over at any instruction's bytecode offset, with the value
// stack as the instructions would have left it there (docs/bytecode.md, "The one translated
// form").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/variable_list.h"

class VMBuffer;
struct BuiltinRealAccess;

// Registers: the code's locals first (its frame slots), then one per stack position, so the
// value at depth d lives in register locals + d. A stack register holds a plain real, or any
// value a built-in's call gave (which instructions reading it hand over with).
//
// Instructions. a is the register written (or tested), b and c the operands; K forms take c from
// the constant table; t is an instruction index. The J forms count the conditional branch they
// stand for (with the comparison whose only use it is), JN.. jumps unless the comparison holds
// (never rewritten as its opposite: a NaN compares as the instructions do).
#define VM_T_COMPARES(X) X(LT) X(LE) X(EQ) X(NE) X(GE) X(GT)
enum VMTOp : uint8_t {
  VM_T_HAND,   // the plain loop goes on at this instruction's offset
  VM_T_LOADK,  // a = k[c]
  VM_T_MOVE,   // a = b
  VM_T_NEG,    // a = -b
  VM_T_ADD,    // a = b + c
  VM_T_SUB,
  VM_T_MUL,
  VM_T_ARITH,  // a = b op c (op: the bytecode operator in `op`)
  VM_T_ADDK,   // a = b + k[c]
  VM_T_SUBK,
  VM_T_MULK,
  VM_T_ARITHK,
  // Elements of a local's array (b; of SET, a), at the index register c holds made an integer;
  // GET writes a, SET stores c.
  VM_T_GETELEM,  // a = local b [c]
  VM_T_SETELEM,  // local a [b] = c
  // 2-D elements of a local's array (b; of SET, a) at a row and a column register, each made an
  // integer. t holds two 16-bit operands (VM_TLow, VM_THigh): of GET the column and p, of SET p
  // and q. The OP forms take along the real operator (x: the bytecode operator) that computes
  // the value stored or takes the value read, so that `g[i, j] = i + j` and `s += g[i, j]` are
  // one instruction each, as they are one step of the runs.
#define VM_T_ELEMENT2_FORMS(E)                                          \
  VM_T_GET##E,        /* a = array [c, low] */                          \
      VM_T_GET##E##OP,  /* a = high op array [c, low] */                \
      VM_T_SET##E,      /* array [b, c] = high */                       \
      VM_T_SET##E##K,   /* array [b, c] = k[high] */                    \
      VM_T_SET##E##OP,  /* array [b, c] = low op high */                \
      VM_T_SET##E##OPK, /* array [b, c] = low op k[high] */
  VM_T_ELEMENT2_FORMS(ELEM2)
  VM_T_JMP,  // to t
#define VM_T_J(C) VM_T_J##C, VM_T_JN##C, VM_T_J##C##K, VM_T_JN##C##K,
  VM_T_COMPARES(VM_T_J)
#undef VM_T_J
  // a += k[b]; the plain branch back to the test; if a op c (a register, or k[c] in the K form),
  // holding as `op` says (1: the test's bf falls into the body), on to t, else on to the next.
#define VM_T_FOR(C) VM_T_FORSTEP_##C, VM_T_FORSTEP_##C##K,
  VM_T_COMPARES(VM_T_FOR)
#undef VM_T_FOR
  // Integers and truth values: a register holds one as the real it equals (a truth value 0 or
  // 1), and the stack type says how a hand-over writes it back.
  VM_T_INT,     // a = b op c over 32-bit integers, wrapping (x: the bytecode operator)
  VM_T_INTK,    // a = b op k[c]
  VM_T_INEG,    // a = -b over 32-bit integers, wrapping
  VM_T_NOT,     // a = not b (x: b's stack type)
  VM_T_TEST,    // a = whether b cmp c holds (x: the comparison)
  VM_T_TESTK,   // a = whether b cmp k[c] holds
  VM_T_TOINT,   // a = b made an integer (truncated, saturated; NaN 0)
  VM_T_TOBOOL,  // a = b made a truth value (x: b's stack type)
  VM_T_JTRUE,   // to t when a is not 0 (bt)
  VM_T_JFALSE,  // to t when a is 0 (bf)
  VM_T_ARG,     // a = argument slot b (0..15), a plain real
  // Arguments by index and writes to arguments: the script's argument values where it reads them
  // (its frame's, or the shared slots), plain reals over plain reals only.
  VM_T_SETARG,     // argument slot b = c
  VM_T_GETARGELEM,   // a = argument[c]
  VM_T_SETARGELEM,   // argument[b] = c
  // Variables other than locals: v is an entry of `variables` (the variable, how the code names
  // it, where it was found last); plain reals only. GET writes a, SET stores c; the ELEM forms
  // take one element of the variable's array at the index register (of GET, c; of SET, b).
  VM_T_GETSELF,      // a = v (of self; a bare name, which a declared global takes over)
  VM_T_SETSELF,      // v = c
  VM_T_GETGLOBAL,    // a = global.v
  VM_T_SETGLOBAL,
  VM_T_GETBUILTIN,   // a = v (a built-in variable of self through its plain-real read)
  VM_T_SETBUILTIN,   // v = c (... its plain-real write)
  VM_T_GETSELFELEM,  // a = v [c]
  VM_T_SETSELFELEM,  // v [b] = c
  // The 2-D elements of such a variable's array, as those of a local's (the variable in place
  // of the local).
  VM_T_ELEMENT2_FORMS(SELFELEM2)
  VM_T_GETOTHER,     // a = other.v
  VM_T_SETOTHER,     // other.v = c
  // The instance an integer register names (a local holding an id, an id computed): of GET, c;
  // of SET, b. Instances by id only: every other scope computed at run time (self, other, all,
  // noone, an object index) is the plain loop's.
  VM_T_GETINST,      // a = (c).v
  VM_T_SETINST,      // (b).v = c
  // A write taking along the real operator that computed its value (x: the bytecode operator;
  // t holds its operands, as a 2-D element's: low op high), so that `hp += rate` and
  // `a.hp = a.hp + a.rate` store with one instruction after their reads. SETSELFOP takes the
  // entries of SETSELF and SETGLOBAL.
  VM_T_SETSELFOP,    // v = low op high
  VM_T_SETSELFOPK,   // v = low op k[high]
  VM_T_SETINSTOP,    // (b).v = low op high
  VM_T_SETINSTOPK,   // (b).v = low op k[high]
  // One element of the array of the instance an integer register names (the register in t's low
  // half; the entry's scope names it too), at the index register (of GET, c; of SET, b), as the
  // ELEM forms of self's: `o.a[i]`, `ids[k].a[0]`. The same instances only as GETINST's.
  VM_T_GETINSTELEM,  // a = (low).v [c]
  VM_T_SETINSTELEM,  // (low).v [b] = c
  // The instance the code names by id itself (`(100005).x`): the id is the entry's scope.
  VM_T_GETBYID,      // a = (scope).v
  VM_T_SETBYID,      // (scope).v = c
  // A built-in variable of another instance through its plain-real read (write), as GETBUILTIN's
  // of self: of the instance by id a register names (of GET, c; of SET, b), and of other.
  VM_T_GETINSTBUILTIN,   // a = (c).v
  VM_T_SETINSTBUILTIN,   // (b).v = c
  VM_T_GETOTHERBUILTIN,  // a = other.v
  VM_T_SETOTHERBUILTIN,  // other.v = c
  // Calls of built-ins: the call record b (VMTranslated::calls) names the built-in and its form;
  // the c arguments are registers a .. a + c - 1, argument0 in the last (the top of the stack).
  // CALLB writes the value to a; CALLBZ drops it (the call and the drop after it).
  VM_T_CALLB,
  VM_T_CALLBZ,
  // The calls a register run makes in its own code, made in the loop, their arguments read where
  // they lie (the record's `operands`: locals or stack registers): CALLBF a real form's (one
  // argument) into a; CALLBE one element's access of a list or a grid (a built-in whose real call
  // is one: its BuiltinElementAccess) reading the element into a, CALLBW writing the value (the
  // last argument) over it and giving 0 into a, or with x VM_T_DROPS nothing (the drop after it
  // taken, as CALLBZ). An argument that is no plain real, an element the real call would decline,
  // a record no longer current or a trace hand over at the call, which the plain loop makes.
  VM_T_CALLBF,
  VM_T_CALLBE,
  VM_T_CALLBW,
  // A switch's chain of compares (the generator's dup; push; seq; bt per case, then b): the
  // value in register a (of stack type x) looked up in switch b (VMTranslated::switches), on to
  // its clause or the fall with the value still in a, counting the branches the chain would.
  VM_T_SWITCH,
  // A script's call: record b (VMTranslated::scriptCalls), the c arguments in registers a ..
  // a + c - 1 as CALLB's; the value into a. A script whose value its runs compute without a frame
  // (a value script) is computed here; any other call makes the script's frame as the plain loop's
  // call does and goes on in the callee's form at its start (or hands over), and the callee's
  // return comes back at the range past the call.
  VM_T_CALLS,
  // A script's return of register a: to the caller, as the plain loop's `ret` returns, and on in
  // the caller's form past its call (or the plain loop's there). The outermost code's is the
  // plain loop's.
  VM_T_RET,
  // Two real operators, the value of the first (never stored) an operand of the second: a = (b x
  // c) op d, or d op (b x c) (VM_TChain: d, op and the flags in t). `acc * k + 1.5` and
  // `s += i mod 7` are one instruction each, their middle value through no register. CHAINK takes
  // c from the constant table.
  VM_T_CHAIN,
  VM_T_CHAINK,
  // A with statement, its frames kept as the plain loop's pushenv and popenv keep them. WITHBEGIN
  // opens one over the instances the integer register a names (self the first), or goes to t (the
  // WITHNEXT) when there is none, counting the branch; WITHNEXT makes the next instance self and
  // goes to t (the body) counting the branch, or closes the frame; WITHEND closes it (a break's).
  VM_T_WITHBEGIN,
  VM_T_WITHNEXT,
  VM_T_WITHEND,
  VM_T_OPS,
};

// The instruction groups' bounds, so that a test of one group never takes another's.
inline bool VM_TIsCompareJump(uint8_t op) { return op >= VM_T_JLT && op <= VM_T_JNGTK; }
inline bool VM_TIsForStep(uint8_t op) { return op >= VM_T_FORSTEP_LT && op <= VM_T_FORSTEP_GTK; }
inline bool VM_TIsTruthJump(uint8_t op) { return op == VM_T_JTRUE || op == VM_T_JFALSE; }
inline bool VM_TIsVariable(uint8_t op) { return op >= VM_T_GETSELF && op <= VM_T_SETOTHERBUILTIN; }
// The variable writes that take an operator along, and whether one takes its right operand from
// the constant table.
inline bool VM_TIsVariableOp(uint8_t op) { return op >= VM_T_SETSELFOP && op <= VM_T_SETINSTOPK; }
inline bool VM_TIsVariableOpK(uint8_t op) { return op == VM_T_SETSELFOPK || op == VM_T_SETINSTOPK; }
// Whether a variable instruction reads the variable (into a), or writes it.
inline bool VM_TIsVariableRead(uint8_t op) { return !VM_TIsVariableOp(op) && (op - VM_T_GETSELF) % 2 == 0; }
// The 2-D element forms, in VM_T_ELEMENT2_FORMS's order, and the form of an instruction (-1:
// none). Of a family, the local's array and the variable's.
enum VMTElement2Form { VM_T_E2_GET, VM_T_E2_GETOP, VM_T_E2_SET, VM_T_E2_SETK, VM_T_E2_SETOP, VM_T_E2_SETOPK };
inline int VM_TElement2Form(uint8_t op) {
  if (op >= VM_T_GETELEM2 && op <= VM_T_SETELEM2OPK) return op - VM_T_GETELEM2;
  if (op >= VM_T_GETSELFELEM2 && op <= VM_T_SETSELFELEM2OPK) return op - VM_T_GETSELFELEM2;
  return -1;
}
inline bool VM_TIsElement2(uint8_t op) { return VM_TElement2Form(op) >= 0; }
inline bool VM_TIsArgumentWrite(uint8_t op) { return op >= VM_T_SETARG && op <= VM_T_SETARGELEM; }
inline bool VM_TIsCall(uint8_t op) { return op >= VM_T_CALLB && op <= VM_T_CALLBW; }
// A call instruction whose value the drop after it takes (CALLBZ, or a CALLBW with VM_T_DROPS).
constexpr uint8_t VM_T_DROPS = 1;
inline bool VM_TCallDrops(uint8_t op, uint8_t x) { return op == VM_T_CALLBZ || (op == VM_T_CALLBW && x == VM_T_DROPS); }
// Whether an instruction branches (to t) and counts its branch.
inline bool VM_TIsBranch(uint8_t op) {
  return op == VM_T_JMP || VM_TIsCompareJump(op) || VM_TIsForStep(op) || VM_TIsTruthJump(op) ||
         op == VM_T_WITHBEGIN || op == VM_T_WITHNEXT;
}

// A HAND whose x is VM_T_LEAVES hands over only where the code is left (a `ret`, an `exit`, its
// end): control never comes back to the form from there, so a loop holding one may be the form's.
constexpr uint8_t VM_T_LEAVES = 1;

struct VMTInstr {
  uint8_t op = VM_T_HAND;
  uint8_t x = 0;  // of ARITH: the bytecode operator; of FORSTEP: whether the comparison holding goes to t
  uint16_t a = 0, b = 0, c = 0;
  int32_t t = 0;
};

// The two 16-bit operands a 2-D element instruction keeps in t (it branches nowhere).
inline uint16_t VM_TLow(const VMTInstr& in) { return static_cast<uint16_t>(static_cast<uint32_t>(in.t) & 0xFFFF); }
inline uint16_t VM_THigh(const VMTInstr& in) { return static_cast<uint16_t>(static_cast<uint32_t>(in.t) >> 16); }
inline int32_t VM_TPair(uint16_t low, uint16_t high) {
  return static_cast<int32_t>(uint32_t{low} | (uint32_t{high} << 16));
}

// A CHAIN's t: d (a register, or a constant with VM_T_CHAIN_CONSTANT), the second operator, and
// with VM_T_CHAIN_RIGHT the first's value as its right operand (d op (b x c)).
enum : uint32_t { VM_T_CHAIN_CONSTANT = 1u << 24, VM_T_CHAIN_RIGHT = 1u << 25 };
inline int32_t VM_TChain(uint16_t d, uint8_t op, uint32_t flags) {
  return static_cast<int32_t>(uint32_t{d} | (uint32_t{op} << 16) | flags);
}
inline uint8_t VM_TChainOp(const VMTInstr& in) { return static_cast<uint8_t>(static_cast<uint32_t>(in.t) >> 16); }

// One stack position at an instruction's start, for the hand-over: in its register, or a push not
// made yet (its register holds nothing): a local's, a constant's, or an element index made from
// registers (a register made an integer; a row register times the row stride; a row and a
// column register, row * stride + column).
enum VMTSlotKind : uint8_t {
  VM_T_IN_REGISTER,
  VM_T_LOCAL_PUSH,
  VM_T_CONSTANT_PUSH,
  VM_T_INDEX_PUSH,
  VM_T_ROW_PUSH,
  VM_T_CELL_PUSH,
};

struct VMTSlot {
  uint8_t kind = VM_T_IN_REGISTER;
  uint8_t type = 0;    // its stack type
  uint16_t index = 0;  // the register, the local's frame slot, the constant, the index's (row's) register
  uint16_t column = 0;  // of a cell: the column's register
  int32_t pushedAt = 0;  // the (first) push's offset
  bool anyValue = false;  // in a register a call wrote: it may hold any value
};

// What the slow paths of an instruction need, apart from it so the loop's array stays dense.
struct VMTSite {
  int32_t offset = 0;  // the first bytecode instruction it stands for
  // Of a branch: the offset past the branch word (what the pump sees); of FORSTEP, past its plain
  // branch, and `after2` past the test's.
  int32_t after = 0, after2 = 0;
  int32_t firstSlot = 0;  // its stack at `offset`: slots[firstSlot .. firstSlot + slotCount)
  int32_t slotCount = 0;
};

// A variable the variable instructions name: a user variable of the store `scope` reaches (self,
// the bare name, global, other; a computed scope: the instance a register names; an instance the
// code names by id: the id), with the node found last, or a built-in variable's plain-real access.
// One entry for each variable and scope in the code (of a computed scope, each register it is read
// from: `a.hp` and `b.hp` keep their nodes apart), which its reads and writes share. (The register is in the scope: an entry of 40 bytes is
// indexed in one instruction less than one of 48.)
constexpr int32_t VM_T_COMPUTED_SCOPE = INT32_MIN;
inline int32_t VM_TComputedScope(int32_t reg) { return VM_T_COMPUTED_SCOPE + reg; }
inline bool VM_TIsComputedScope(int32_t scope) {
  return scope >= VM_T_COMPUTED_SCOPE && scope <= VM_T_COMPUTED_SCOPE + 0xFFFF;
}
inline int32_t VM_TScopeRegister(int32_t scope) { return scope - VM_T_COMPUTED_SCOPE; }
struct VMTVariable {
  int32_t scope = 0;
  int32_t id = 0;
  InstanceSite site;
  const BuiltinRealAccess* builtin = nullptr;
};

struct BuiltinFunction;

// A built-in's call: the record and form chosen at translation (valid while the built-in table's
// change count is `changes`), and the stack after the call, its value on top, where the plain
// loop goes on when the call stopped the code or asked for a break.
struct VMTCall {
  const BuiltinFunction* fn = nullptr;
  uint32_t changes = 0;
  int32_t id = 0;
  uint8_t form = 0;  // VMCallForm
  int32_t next = 0;  // the offset past the call instruction
  VMTSite after;     // at `next`
  // Of a call reading its arguments where they lie (VM_TReadsInPlace): argument k's register.
  uint16_t operands[4] = {};
};
// The call instructions reading their arguments where they lie.
inline bool VM_TReadsInPlace(uint8_t op) { return op >= VM_T_CALLBF && op <= VM_T_CALLBW; }

struct VMSwitchTable;
struct VMFusedOp;

// A switch: the table the chain was recognised as (searched by VM_SwitchLookup), and where each
// of its cases goes, then the fall: instruction indices.
struct VMTSwitch {
  std::shared_ptr<const VMSwitchTable> table;
  std::vector<int32_t> targets;  // by case, the fall last
};

// A script's call: the script's index, and the bytes the stack holds at the call instruction (the
// arguments on top), which the room a call needs is measured from. (The CALLS's site is the call
// instruction's, where the plain loop makes a call the form does not.)
struct VMTScriptCall {
  int32_t script = 0;
  int32_t stackBytes = 0;
  int32_t next = 0;  // the offset past the call
  // What the call found of its script (VMScriptCacheEntry), kept while the script table counts no
  // change (`changes`, the script cache's own check: a script replaced, compiled anew or a trace
  // turned on or off counts one); kept only once the machine has found the script's code
  // runnable, when these are set for good. (Mutable: filled as the code runs.)
  struct Kept {
    uint64_t changes = UINT64_MAX;  // none yet
    const VMFusedOp* valueRun = nullptr;
    const VMFusedOp* valueStores = nullptr;
    int32_t localCount = 0;
    int32_t plainCallRoom = INT32_MAX;
  };
  mutable Kept kept;
};

struct VMTranslated {
  std::vector<VMTInstr> code;
  std::vector<VMTSite> sites;  // one per instruction
  std::vector<double> k;
  std::vector<VMTSlot> slots;
  // (Mutable: the sites are filled as the code runs.)
  mutable std::vector<VMTVariable> variables;
  std::vector<VMTCall> calls;
  std::vector<VMTSwitch> switches;
  std::vector<VMTScriptCall> scriptCalls;
  // By word offset / 4: the instruction an entry from the plain loop starts at, or -1. Only
  // offsets with an empty stack whose statement translates without a hand-over are entries, and
  // offsets just past a script call in a loop (entries with a stack: the plain loop comes back
  // there when it made the call), whose stack the entry takes into its registers.
  std::vector<int32_t> entry;
  // By word offset / 4: the instruction a script's return to that offset (past a CALLS) goes on
  // at in the form, its stack taken into its registers as at an entry with a stack; or -1.
  std::vector<int32_t> resume;
  // The instruction the code starts at when the form calls it (offset 0), or -1 where it hands
  // over there.
  int32_t start = -1;
  int32_t locals = 0;
  int32_t registers = 0;  // locals and stack positions
};

// Translates verified code (buffer->verified set).
void VM_Translate(const VMBuffer* code, VMTranslated* out);
// One line per instruction: index, instruction, the bytecode offsets it stands for.
std::string VM_DisassembleTranslated(const VMTranslated& t);
const char* VM_TranslatedOpName(uint8_t op);
