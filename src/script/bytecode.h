// The bytecode of the virtual machine: the instruction word, the type and opcode vocabulary,
// the holder of a code buffer (VMBuffer), disassembly, line information and the verifier that
// every buffer passes before it runs. The layout is fixed in docs/bytecode.md.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/builtin_table.h"
#include "core/variable_list.h"
#include "script/vm_translated.h"

struct tagIConsole;

// Operand and value types (the nibbles of the type byte).
enum VMType : uint8_t {
  VM_TYPE_DOUBLE = 0,  // .d
  VM_TYPE_FLOAT = 1,   // .f
  VM_TYPE_INT = 2,     // .i
  VM_TYPE_LONG = 3,    // .l
  VM_TYPE_BOOL = 4,    // .b
  VM_TYPE_VAR = 5,     // .v  a ScriptValue
  VM_TYPE_STRING = 6,  // .s  an owned text
  VM_TYPE_IMM = 15,    // .e
};

enum VMOpcode : uint8_t {
  OP_CONV = 3,
  OP_MUL = 4,
  OP_DIV = 5,
  OP_REM = 6,
  OP_MOD = 7,
  OP_ADD = 8,
  OP_SUB = 9,
  OP_AND = 10,
  OP_OR = 11,
  OP_XOR = 12,
  OP_NEG = 13,
  OP_NOT = 14,
  OP_SHL = 15,
  OP_SHR = 16,
  OP_SLT = 17,
  OP_SLE = 18,
  OP_SEQ = 19,
  OP_SNE = 20,
  OP_SGE = 21,
  OP_SGT = 22,
  OP_POP = 65,
  OP_DUP = 130,
  OP_RET = 157,
  OP_EXIT = 158,
  OP_POPZ = 159,
  OP_B = 183,
  OP_BT = 184,
  OP_BF = 185,
  OP_PUSHENV = 187,
  OP_POPENV = 188,
  OP_PUSH = 192,
  OP_CALL = 218,
  OP_BREAK = 255,
};

// Variable reference bits (operand of push.v and pop).
constexpr uint32_t VARREF_ID_MASK = 0x1FFFFFFFu;
constexpr uint32_t VARREF_SCOPE_IMMEDIATE = 1u << 29;
constexpr uint32_t VARREF_INSTANCE_ID = 1u << 30;
constexpr uint32_t VARREF_NO_INDEX = 1u << 31;

// Whether a push.v or pop may name a local of the running code: its scope is local, or taken
// from the stack (where it may turn out local when the instruction runs).
inline bool VM_RefMayBeLocal(uint32_t word, uint32_t ref) {
  if (!(ref & VARREF_SCOPE_IMMEDIATE)) return true;
  return !(ref & VARREF_INSTANCE_ID) && static_cast<int16_t>(word & 0xFFFF) == TARGET_LOCAL;
}

constexpr uint32_t VM_WORD_LEAVE_WITH = 0xBCF00000u;  // popenv that leaves the with at once
constexpr uint32_t VM_WORD_BREAKPOINT = 0xFFFF0000u;
constexpr uint32_t VM_WORD_PENDING_BREAK = 0xFF0F0000u;
constexpr int32_t VM_BREAK_INDEX_CHECK = 0xFFFF;  // break immediate as an unsigned 16-bit code

// Word fields.
inline uint8_t VM_WordOpcode(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t VM_WordLowType(uint32_t w) { return (w >> 16) & 0xF; }
inline uint8_t VM_WordHighType(uint32_t w) { return (w >> 20) & 0xF; }
inline int32_t VM_WordImmediate(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int32_t VM_WordBranchOffset(uint32_t w) {  // signed 24-bit, in words
  return static_cast<int32_t>(w << 8) >> 8;
}
inline bool VM_IsBranchOpcode(uint8_t op) {
  return op == OP_B || op == OP_BT || op == OP_BF || op == OP_PUSHENV || op == OP_POPENV;
}
// The arithmetic and bitwise operators (not neg and not), and the comparisons.
inline bool VM_IsArithmeticOpcode(uint8_t op) {
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_REM: case OP_MOD:
    case OP_AND: case OP_OR: case OP_XOR: case OP_SHL: case OP_SHR:
      return true;
    default:
      return false;
  }
}
inline bool VM_IsComparisonOpcode(uint8_t op) { return op >= OP_SLT && op <= OP_SGT; }
inline uint32_t VM_MakeWord(uint8_t op, uint8_t low, uint8_t high = 0, int32_t imm = 0) {
  return uint32_t(op) << 24 | uint32_t(high & 0xF) << 20 | uint32_t(low & 0xF) << 16 |
         (uint32_t(imm) & 0xFFFF);
}
inline uint32_t VM_MakeBranch(uint8_t op, int32_t wordOffset) {
  return uint32_t(op) << 24 | (uint32_t(wordOffset) & 0xFFFFFF);
}

// Operand size in the code for the low nibble of a type byte (8, 4 or 0).
int32_t VM_OperandSize(uint8_t typeByte);
// Size of a value of the type on the value stack (every slot is 8-byte aligned; 0 for none).
inline constexpr int32_t kVMSlotSizes[16] = {8, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8};
inline int32_t VM_SlotSize(uint8_t type) { return kVMSlotSizes[type & 0xF]; }
const char* VM_OpcodeName(uint8_t opcode);
const char* VM_TypeSuffix(uint8_t type);
// The type a binary operator leaves (.b for comparisons); 0xFF when the pair can never work.
// The code generator records exactly what the machine will push.
uint8_t VM_BinaryResultType(uint8_t opcode, uint8_t left, uint8_t right);

struct VMVerifyInfo;
struct BuiltinRealAccess;
struct VMSwitchTable;

// A run of plain instructions the machine may carry out as one step (made by VM_FuseCode from
// verified code): an expression over plain locals and constants evaluated without the value
// stack, ending in a store to a local (or an element of one) or a conditional branch; or the
// plain branch.
enum VMFusedKind : uint8_t {
  VM_FUSED_NONE = 0,
  VM_FUSED_STORE,    // steps; pop.v.x local
  VM_FUSED_STORE_ELEMENT,  // steps leaving value and index (scope local); pop.v.x local[index]
  VM_FUSED_BRANCH_IF,  // steps ending in a comparison; bt/bf
  VM_FUSED_BRANCH,   // b
  VM_FUSED_END,      // the end of the code
  // Two-operand forms of STORE and BRANCH_IF (a op b), without the steps.
  VM_FUSED_STORE2,
  VM_FUSED_BRANCH_IF2,
  // STORE of three operands and two real operators, read from its steps: op 1 for
  // a op (b op c), op 0 for (a op b) op c.
  VM_FUSED_STORE3,
  // STORE2 and BRANCH_IF2 over local a and local b (LL) or local a and constant kb (LK), with
  // the operator in the kind: add, sub, mul; slt, sle, seq, sne, sge, sgt.
  VM_FUSED_ARITH_LL,
  VM_FUSED_ARITH_LK = VM_FUSED_ARITH_LL + 3,
  VM_FUSED_COMPARE_LL = VM_FUSED_ARITH_LK + 3,
  VM_FUSED_COMPARE_LK = VM_FUSED_COMPARE_LL + 6,
  // A loop step: local a = a + kb (a step down adds -kb), through the plain branch after it,
  // into the comparison (op2, also in the kind as for COMPARE) of a with the constant ka and its
  // bt/bf (branchOp, to target or next2).
  VM_FUSED_LOOP_STEP = VM_FUSED_COMPARE_LK + 6,
  // The same against local b (not a).
  VM_FUSED_LOOP_STEP_LL = VM_FUSED_LOOP_STEP + 6,
  // A 2-D element of local dest, at the row and column locals, written with a or ka, or with
  // a op b when op is set (STORE_ELEMENT without the steps).
  VM_FUSED_STORE_ELEMENT2 = VM_FUSED_LOOP_STEP_LL + 6,
  // Local dest = a op (the 2-D element of local b at the row and column locals), or that
  // element alone when op is 0 (STORE without the steps).
  VM_FUSED_STORE_OF_ELEMENT2,
  // STORE3 over locals a and b and the constant kb, inner operator op and outer op2:
  // a op2 (b op kb), and (a op b) op2 kb.
  VM_FUSED_STORE_L_LK,
  VM_FUSED_STORE_LL_K,
  // STORE and STORE_ELEMENT to a user variable of self or other (dest: its id; scope: self,
  // other or built-in, as the instruction names it). A STORE of scope 0 takes the scope its
  // steps leave after the value (`inst.name = ...`).
  VM_FUSED_INSTANCE_STORE,
  VM_FUSED_INSTANCE_STORE_ELEMENT,
  // INSTANCE_STORE_ELEMENT of a or ka at the element the local `indexSlot` indexes, without
  // steps.
  VM_FUSED_INSTANCE_STORE_ELEMENT1,
  // Local dest = the element of an instance's variable its one step reads at an index a local
  // holds (VM_STEP_INSTANCE_ELEMENT_AT), or that element op b when op is set.
  VM_FUSED_STORE_OF_INSTANCE_ELEMENT,
  // popenv of a with statement: on to the with's next instance, into its body at target; the
  // instruction itself runs when the with ends.
  VM_FUSED_WITH_STEP,
  // BRANCH_IF2 over argument a and the constant kb, with the comparison in the kind as for
  // COMPARE (a script's `if (argument0 < 2)`).
  VM_FUSED_COMPARE_AK,
  // STORE_OF_INSTANCE_ELEMENT of that element plus local b (`x = bx[i] + vx`), the common
  // shape, without its operand's tests.
  VM_FUSED_INSTANCE_ELEMENT_ADD_L = VM_FUSED_COMPARE_AK + 6,
  // INSTANCE_STORE (of a real, to self's or other's variable as the code names it) whose steps
  // each take the value so far: a read, then operators with a constant and reads each with the
  // real operator after it (`v = (v * 3 + 1) mod 1000`, `other.total += v`). The value stays in
  // a register from step to step.
  VM_FUSED_INSTANCE_STORE_ACC,
  VM_FUSED_KINDS,
};
enum VMFusedStepKind : uint8_t {
  VM_STEP_LOCAL,    // push a local holding a real
  VM_STEP_REAL,     // push a real constant
  VM_STEP_INT,      // push an integer constant
  VM_STEP_ELEMENT,  // pop an index, push that element of a local holding a real (the scope push
                    // of the instructions, always local, has no step)
  VM_STEP_REAL_OP,  // a real arithmetic or bitwise operator (integer operands widened)
  VM_STEP_INT_OP,   // an integer operator other than div, wrapping
  VM_STEP_TO_INT,   // a real to an integer (saturating)
  VM_STEP_COMPARE,  // comparison of two numbers
  VM_STEP_INDEX2,   // push the 2-D element index of two locals holding reals: row id, column id2
};
struct VMFusedStep {
  uint8_t kind;
  uint8_t op;       // opcode of an operator
  bool leftInt;     // operands of an operator held as integers
  bool rightInt;
  int32_t id;       // a local's frame slot; an argument's slot; integer constant
  int32_t id2;      // the frame slot of the second local of an index
  int32_t indexSlot;  // the frame slot of the local holding an index the step reads itself
  double k;         // real constant
  // Of an instance variable's read: where it was found last (shared, VMVerifyInfo::sites).
  InstanceSite* site = nullptr;
  // Of a built-in variable's read: its plain-real forms (its record in the built-in table).
  const BuiltinRealAccess* builtin = nullptr;
};
// The operations of a register run (VM_FUSED_REGISTERS): each names the registers it reads
// (a, b) and the one it writes (dst), so no value goes through the stack. Registers hold plain
// reals (integers and truth values held exactly, as the instructions' cells would hold them).
enum VMRegKind : uint8_t {
  VM_REG_LOCAL,     // dst = the local at frame slot id, which must hold a plain real
  VM_REG_ARGUMENT,  // dst = argument slot id, which must hold a plain real
  VM_REG_CONST,     // dst = k
  VM_REG_REAL_OP,   // dst = a op b, a real arithmetic or bitwise operator
  VM_REG_INT_OP,    // dst = a op b on integers, wrapping (not div)
  VM_REG_COMPARE,   // dst = a op b, 1 or 0
  VM_REG_TO_INT,    // dst = a made an integer (saturating)
  VM_REG_TO_BOOL,   // dst = a's truth (beyond 0.5 either way)
  VM_REG_NOT,       // dst = !a, of a truth value
  VM_REG_NEG,       // dst = -a
  VM_REG_CALL,      // dst = built-in id of argCount arguments (registers args, argument0 first)
  // The common forms of the above, told apart when the run is made so that each runs without
  // a second choice: a real operator that never needs the general path, each comparison, and a
  // call of a built-in with a real call (fn->realCall, as CALL when that declines).
  VM_REG_ADD,
  VM_REG_SUB,
  VM_REG_MUL,
  VM_REG_LT,
  VM_REG_LE,
  VM_REG_EQ,
  VM_REG_NE,
  VM_REG_GE,
  VM_REG_GT,
  VM_REG_REAL_CALL,
  // A loop the run carries whole, from its test to the branch back: a local it stores, read
  // where the code reads it (id: its frame slot); a store of a to it (op: the value's stack
  // type; next: the offset after the store); the drop of a call's value (next: the offset after
  // it); a conditional branch on a (op: OP_BT or OP_BF) and a plain branch, to the offset id (to:
  // the operation there, VM_REG_OUT outside the loop; next: the branch's own offset).
  VM_REG_LOCAL_NOW,
  VM_REG_STORE,
  VM_REG_DROP,
  VM_REG_BRANCH,
  VM_REG_JUMP,
  // A comparison of a and b whose one use is the conditional branch after it, taken with it
  // (the comparison in the kind, as for VM_REG_LT..VM_REG_GT).
  VM_REG_BRANCH_LT,
  VM_REG_BRANCH_LE,
  VM_REG_BRANCH_EQ,
  VM_REG_BRANCH_NE,
  VM_REG_BRANCH_GE,
  VM_REG_BRANCH_GT,
  // Texts: a local lent to the built-ins that only read their arguments, which may hold a text
  // (it is then lent, never freed); and a call with such an argument, or whose value may stay a
  // text for the next call to read, or with a text held below its arguments (argText,
  // textValue, liveText say which), as CALL otherwise. Once the run is made, TEXT_CALL is a call
  // by its text call (callForm), and CALL any call by another form that is no kind of its own
  // (the routine; or, with texts, the real form or real call), made through the general call.
  VM_REG_LOCAL_TEXT,
  VM_REG_TEXT_CALL,
  // A CALL of a built-in whose real call is one element's access (BuiltinElementAccess), of
  // exactly the arguments that access takes: the element is found in line and read when it holds
  // a plain real, or written over one; anything else makes the call as REAL_CALL does.
  VM_REG_ELEMENT_READ,
  VM_REG_ELEMENT_WRITE,
  // A CALL of a pure maths built-in of one real, by its real form.
  VM_REG_REAL_FORM,
  VM_REG_END,  // after every run's last operation: the run's end
  VM_REG_KINDS,
};
constexpr uint8_t VM_REG_OUT = 0xFF;  // (a run has fewer operations)
// The form a call site makes its built-in's calls by, chosen once when the machine prepares the
// code (VM_CallFormOf) and read by VM_CallBuiltin, which goes to the routine when a faster form
// declines.
enum VMCallForm : uint8_t {
  VM_CALL_ROUTINE,    // the routine, given values
  VM_CALL_REAL_FORM,  // realForm: one real in, a real out (the argument must be a real)
  VM_CALL_REAL_CALL,  // realCall: reals in (every argument a real), may decline
  VM_CALL_TEXT_CALL,  // textCall: reals and texts in, may decline (then the real call if no text is in)
};
struct VMRegOp {
  uint8_t kind = VM_REG_CONST;
  uint8_t op = 0;
  uint8_t dst = 0, a = 0, b = 0;
  // Of a call: its arguments, and the values the instructions would hold on the stack below
  // them (bottom first, with their stack types), pushed with its value when the run must hand
  // over to the instructions after the call.
  uint8_t argCount = 0, liveCount = 0;
  uint8_t to = VM_REG_OUT;  // of a branch in a loop: see VM_REG_BRANCH
  int32_t id = 0;
  int32_t next = 0;  // of a call: the offset after it
  double k = 0;
  // Of a call: the built-in's record, resolved when the run was made (valid while the table's
  // change count is the run's builtinChanges).
  const BuiltinFunction* fn = nullptr;
  uint8_t callForm = VM_CALL_ROUTINE;  // of a call: how fn is called (VMCallForm), chosen with fn
  uint8_t args[8] = {};
  uint8_t live[8] = {};
  uint8_t liveType[8] = {};
  // Of a TEXT_CALL, by bit: the arguments that may be texts, those of them the run made (freed
  // once the call has read them), those that are locals' texts given to a built-in that keeps
  // its arguments (given copies), and the values below the arguments that may be texts; and
  // whether its own value may stay a text (a call that only reads it takes it next).
  uint8_t argText = 0, argOwned = 0, argCopied = 0, liveText = 0;
  bool textValue = false;
};

struct VMFusedOp {
  uint8_t kind = VM_FUSED_NONE;
  uint8_t branchOp = 0;  // OP_BT or OP_BF
  bool branchIfFalse = false;  // branchOp is not OP_BT: the test's outcome, flipped, says
  bool resultInt = false;  // the stored value is held as an integer
  uint8_t stepCount = 0;
  bool returns = false;    // a pushed value that `ret.v` hands back next, done by the run
  uint8_t callValues = 0;  // of a call run: the values it pushes (its arguments are the top)
  // The two-operand forms: the operator (and of a loop step, the comparison's operator).
  uint8_t op = 0;
  uint8_t op2 = 0;
  // Operand a or b is argument0..argument15 (its argument slot), not a local.
  bool argA = false, argB = false;
  // Operand a or b is read by its step (the _READ forms), not a local, argument or constant.
  bool readA = false, readB = false;
  // A run over the two values on top of the stack whose one step is a real operator over them:
  // that operator (else 0).
  uint8_t stackOp = 0;
  // Of a store to an instance's variable, and of a read of an element of one (copied from its
  // step): the scope the instruction names.
  int8_t scope = 0;
  // Of those element runs: the variable is other's, not self's.
  bool otherInstance = false;
  // Of the same: where it was found last (shared, VMVerifyInfo::sites).
  InstanceSite* site = nullptr;
  // Of a store to a built-in variable: its plain-real forms.
  const BuiltinRealAccess* builtin = nullptr;
  // Of a store to `inst.name` where a local holds inst: that local's frame slot (else -1, and
  // the steps leave the scope after the value).
  int32_t scopeSlot = -1;
  // The 1-D element forms: the frame slot of the local holding the index.
  int32_t indexSlot = -1;
  int32_t firstStep = 0;
  // Its first step (VMVerifyInfo::fusedSteps[firstStep]), for the machine to reach without the
  // code's step table.
  // Of a register run instead: its operations (VMVerifyInfo::regOps[firstStep], stepCount of
  // them).
  // Of a switch's chain: its table (VMVerifyInfo::switches[firstStep]).
  union {
    const VMFusedStep* steps = nullptr;
    const VMRegOp* regOps;
    const VMSwitchTable* switchTable;
  };
  int32_t next = 0;      // offset after the run
  int32_t target = 0;    // branch target
  int32_t dest = -1;     // frame slot of the local written; of a call, the function id
  // A store followed by a plain branch takes the branch too: `next` is then the branch's
  // target and this the offset after the branch word (where the message pump sees the code).
  int32_t jumpFrom = -1;
  // The two-operand forms: the frame slots of locals a and b (-1: the constants ka, kb).
  int32_t a = -1, b = -1;
  // The 2-D element forms: the frame slots of the locals that index the row and the column.
  int32_t row = -1, column = -1;
  // A loop step: where the comparison at `next` goes on when its branch is not taken. A call
  // run whose value is dropped: the offset past the drop.
  int32_t next2 = 0;
  // Of any instruction that names a variable the running code may hold as a local (a push.v or
  // pop of local scope, or of a scope taken from the stack): that local's frame slot, else -1.
  // Kept here, whatever the run, because the dispatch has just read this entry.
  int32_t localSlot = -1;
  // Of a push of a plain local or of a constant text (with its conversion to a value) whose
  // value goes unchanged into an argument of a built-in that only reads its arguments, and of
  // that call: the push lends the text rather than copying it, and the call hands it back
  // rather than freeing it.
  bool lent = false;
  // Of a call whose value the next instruction drops (`popz.v`): a real value is dropped at
  // the call.
  bool dropped = false;
  // Of a call run whose every value is one plain read (a local, an argument, a
  // real constant, an element at a local index): the reads go straight into their stack slots.
  bool readsValues = false;
  // Of a call run of a script (script set) whose arguments are all values the run computes.
  bool computesArguments = false;
  // Of a register run: how many of its first operations read locals (all its reads of locals,
  // which nothing in the run can change).
  uint8_t regLocals = 0;
  // Of a call run of a script with at most 16 arguments: the script's index (else -1).
  int32_t script = -1;
  // Of a built-in call run: its record, resolved when the run was made; and of that and of a
  // register run, the built-in table's change count then (Core_BuiltinTable().changes). A record
  // resolved under another count is looked up again.
  const BuiltinFunction* function = nullptr;
  uint32_t builtinChanges = 0;
  // Of a call run of a built-in: how `function` is called (VMCallForm), chosen with it.
  uint8_t callForm = VM_CALL_ROUTINE;
  // Of a call instruction of a built-in: its record, the table's change count then and the form
  // the instruction calls it by, for the machine's loop (apart from the run fields above: a run
  // may start at the call).
  uint8_t siteForm = VM_CALL_ROUTINE;
  uint32_t siteChanges = 0;
  const BuiltinFunction* siteFunction = nullptr;
  double ka = 0, kb = 0;
  // The runs at next, target and next2, for a stretch of runs to go from one to the next
  // without working out where each starts.
  const VMFusedOp* nextOp = nullptr;
  const VMFusedOp* targetOp = nullptr;
  const VMFusedOp* next2Op = nullptr;
};

// One code buffer: bytecode or line information. The bytes are writable because breakpoints
// patch instruction words in place. String operands are string numbers into `strings`.
class VMBuffer {
 public:
  VMBuffer() = default;
  // Wraps bytes that someone else owns (loaded game data); they must outlive the buffer.
  VMBuffer(uint8_t* bytes, int32_t byteCount) : length(bytes ? byteCount : 0), data(bytes) {}
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;

  int32_t length = 0;
  uint8_t* data = nullptr;
  bool ownsData = false;           // data is a tracked block freed with the buffer
  // Texts of string operands by number (the game data's string table, or a pool of owned
  // texts, core/text_block.h, for generated code).
  const char* const* strings = nullptr;
  int32_t stringCount = 0;
  bool ownsStrings = false;        // strings and every text in it are tracked blocks or texts
  std::unique_ptr<VMVerifyInfo> verified;  // set by VM_Verify; the VM runs only verified code

  uint32_t Word(int32_t offset) const;
  // Takes ownership of a pool of tracked texts (generated code).
  void AdoptStrings(char** texts, int32_t count);
};

// What the verifier learns about a buffer: the type stack before each instruction, so that
// `exit`, the end of code and errors release exactly the slots they discard.
struct VMVerifyInfo {
  std::vector<int32_t> shapeAtWord;     // per word offset/4 (and one past the end); -1 unreached
  std::vector<std::vector<uint8_t>> shapes;  // interned type stacks, bottom first
  int32_t maxStackBytes = 0;
  // The code's locals by frame slot: the variable id of each name an instruction may read or
  // write as a local. A run of the code gets that many slots; ids are sorted, so a slot is
  // found by id with a binary search.
  std::vector<int32_t> localIds;
  int32_t LocalSlotOf(int32_t id) const;
  // Fused runs by word offset/4 (and one past the end); filled on first run.
  std::vector<VMFusedOp> fused;
  std::vector<VMFusedStep> fusedSteps;
  std::vector<VMRegOp> regOps;
  std::vector<std::shared_ptr<const VMSwitchTable>> switches;
  // Where the runs' instance variables were found last: one site for each variable and way of
  // naming it (a bare name, self., other.), which every access so named shares, and one for
  // each access through a computed scope.
  std::vector<InstanceSite> sites;
  // The translated form, made with the runs.
  VMTranslated translated;
  uint32_t fusedArgumentTable = 0;  // the argument table the runs were made under
  bool runsChecked = false;  // test builds: VM_CheckRuns has passed over the runs
  // Inline: the machine asks on every return.
  const std::vector<uint8_t>* ShapeAt(int32_t offset) const {
    if (offset < 0 || (offset & 3)) return nullptr;
    const size_t i = static_cast<size_t>(offset) / 4;
    if (i >= shapeAtWord.size() || shapeAtWord[i] < 0) return nullptr;
    return &shapes[static_cast<size_t>(shapeAtWord[i])];
  }
};

// Limits the verifier checks variable ids and function ids against; -1 leaves one unchecked.
struct VMVerifyLimits {
  int32_t builtinVariableCount = -1;
  int32_t userVariableCount = -1;
  int32_t builtinFunctionCount = -1;
  int32_t scriptCount = -1;
};

// Checks every instruction (opcodes, operands inside the buffer, branch targets on words of
// this buffer, string numbers, variable and function ids, a consistent type stack along every
// path) and records the stack shapes. Returns false with a message on the first fault; the
// buffer is then left unverified and will not run. Limits default to the live tables.
bool VM_Verify(VMBuffer* code, char* error, int32_t errorSize);
bool VM_VerifyWithLimits(VMBuffer* code, const VMVerifyLimits& limits, char* error,
                         int32_t errorSize);
// Limits taken from the live variable, function and script tables.
VMVerifyLimits VM_CurrentLimits();

// Bytecode of the game data (a CODE entry): a writable copy of the bytes with the game's string
// table, verified. Null with a message when the bytes are not acceptable bytecode; the caller
// keeps the string table alive for the life of the buffer.
VMBuffer* VM_LoadBytecode(const uint8_t* bytes, int32_t length, const char* const* strings,
                          int32_t stringCount, char* error, int32_t errorSize);

// Disassembly.
int32_t VM_DisassembleInstruction(const VMBuffer* code, int32_t offset, tagIConsole* console);
void VM_Disassemble(const VMBuffer* code, tagIConsole* console);

// Line information: pairs {code offset, source position} in ascending code offset.
struct VMLinePair {
  int32_t codeOffset;
  int32_t sourcePosition;
};
const VMLinePair* VM_FindLineEntry(const VMBuffer* lines, int32_t codeOffset);
const char* VM_SourceLineText(const VMLinePair* pair, const char* text);
// A "#line" directive's file name is returned in *outName as a tracked block the caller frees.
int32_t VM_SourceLineNumber(const VMLinePair* pair, const char* text, char** outName);
