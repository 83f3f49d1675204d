// The translation of verified code into the translated form (vm_translated.h).
//
// One walk over the instructions in order, keeping what each stack position holds: a register,
// or a push of a local or a constant not made yet (its operator reads the local or the constant
// directly). A push is made into its register before anything with an effect (a store, a
// branch) and where paths meet, so that between a push not made and its use only pure
// arithmetic runs: a hand-over may then go back to the push and let the plain loop read the
// local itself. What the form does not take becomes a hand-over to the plain loop.
#include "script/vm_translated.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/real_convert.h"
#include "core/builtin_table.h"
#include "core/builtin_table_state.h"
#include "core/variables.h"
#include "platform/test_seams.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_switch.h"

namespace {

constexpr int32_t kMaxStack = 64;  // stack registers a code may have; deeper code is not translated
constexpr int32_t kNoInstruction = -1;
// Sparse numeric cases a switch needs for its sorted search to cost less than their compares.
constexpr size_t kSwitchSortedCases = 8;

uint32_t Operand(const VMBuffer* c, int32_t o) {
  uint32_t w;
  std::memcpy(&w, c->data + o, 4);
  return w;
}

int32_t InstructionSize(uint32_t w) {
  const uint8_t op = VM_WordOpcode(w);
  return 4 + ((op & 0x40) ? VM_OperandSize(static_cast<uint8_t>(w >> 16)) : 0);
}

bool IsRealType(uint8_t t) { return t == VM_TYPE_VAR || t == VM_TYPE_DOUBLE; }
// Stack types a register can stand for: reals, integers and truth values (as the reals they equal).
bool Representable(uint8_t t) {
  return IsRealType(t) || t == VM_TYPE_INT || t == VM_TYPE_IMM || t == VM_TYPE_BOOL;
}
bool IsWholeType(uint8_t t) { return t == VM_TYPE_INT || t == VM_TYPE_IMM || t == VM_TYPE_BOOL; }

// A plain local: immediate local scope, no index.
bool PlainLocalRef(uint32_t word, uint32_t ref) {
  constexpr uint32_t kFlags = VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID;
  return (ref & kFlags) == (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) && VM_WordImmediate(word) == TARGET_LOCAL;
}

struct Translator {
  const VMBuffer* code;
  const VMVerifyInfo* info;
  VMTranslated* out;
  std::vector<VMTSlot> stack;       // what each position holds now
  std::vector<VMTSlot> rangeStack;  // ... and at the start of the pending range
  int32_t rangeStart = 0;
  size_t rangeCode = 0;  // the instructions emitted when the pending range opened
  bool started = false;  // the pending range opened with an empty stack (a statement's start)
  bool returning = false;  // ... or just past a script call (an entry with a stack)
  std::vector<bool> label;
  std::vector<int32_t> instructionAt;  // by word: the instruction a range starting there begins with
  std::vector<int32_t> targetOffset;   // by instruction: a branch's target offset, until resolved
  std::vector<bool> statementStart;    // by instruction
  int32_t chainEnd = 0;                // the end of the last switch's chain met

  int32_t Locals() const { return out->locals; }
  uint16_t RegisterOf(size_t depth) const { return static_cast<uint16_t>(Locals() + static_cast<int32_t>(depth)); }

  uint16_t Constant(double k) {
    for (size_t i = 0; i < out->k.size(); ++i)
      if (std::memcmp(&out->k[i], &k, sizeof k) == 0) return static_cast<uint16_t>(i);
    out->k.push_back(k);
    return static_cast<uint16_t>(out->k.size() - 1);
  }

  void Emit(VMTInstr in, int32_t offset, const std::vector<VMTSlot>& slots, int32_t target = -1) {
    VMTSite s;
    s.offset = offset;
    s.firstSlot = static_cast<int32_t>(out->slots.size());
    s.slotCount = static_cast<int32_t>(slots.size());
    out->slots.insert(out->slots.end(), slots.begin(), slots.end());
    statementStart.push_back(started && offset == rangeStart && (rangeStack.empty() || returning));
    started = returning = false;
    out->code.push_back(in);
    out->sites.push_back(s);
    targetOffset.push_back(target);
  }
  // An instruction that does the work of the pending range.
  void EmitWork(VMTInstr in, int32_t target = -1) { Emit(in, rangeStart, rangeStack, target); }
  void NewRange(int32_t offset) {
    rangeStart = offset;
    rangeCode = out->code.size();
    rangeStack = stack;
    started = stack.empty();
    returning = false;
    if (static_cast<size_t>(offset / 4) < instructionAt.size())
      instructionAt[static_cast<size_t>(offset / 4)] = static_cast<int32_t>(out->code.size());
  }

  // Makes the pushes not made yet at depths [from, to) into their registers; false, making none,
  // when one is a 2-D element's row or cell (those only an element access takes).
  [[nodiscard]] bool Materialise(size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, stack.size());
    for (size_t d = from; d < to; ++d)
      if (IsIndex(stack[d]) && stack[d].kind != VM_T_INDEX_PUSH) return false;
    for (size_t d = from; d < to; ++d) {
      VMTSlot& s = stack[d];
      if (s.kind == VM_T_IN_REGISTER) continue;
      const uint16_t r = RegisterOf(d);
      if (s.kind == VM_T_INDEX_PUSH)
        EmitWork(VMTInstr{.op = VM_T_TOINT, .a = r, .b = s.index});
      else if (s.kind == VM_T_LOCAL_PUSH)
        EmitWork(VMTInstr{.op = VM_T_MOVE, .a = r, .b = s.index});
      else
        EmitWork(VMTInstr{.op = VM_T_LOADK, .a = r, .c = s.index});
      s = VMTSlot{VM_T_IN_REGISTER, s.type, r, 0, s.pushedAt};
    }
    return true;
  }
  static bool IsIndex(const VMTSlot& s) { return s.kind >= VM_T_INDEX_PUSH; }
  // Whether a slot is a value an operator takes: a number in a register, a local, a constant, or
  // a value made an integer (made into its register when an operator takes it).
  static bool IsOperand(const VMTSlot& s) {
    return (!IsIndex(s) || s.kind == VM_T_INDEX_PUSH) && Representable(s.type);
  }

  // A register operand: a register's or a local's value as it stands (a constant is made into
  // its register first).
  uint16_t OperandRegister(size_t depth) {
    VMTSlot& s = stack[depth];
    if (s.kind == VM_T_CONSTANT_PUSH || s.kind == VM_T_INDEX_PUSH) {
      const uint16_t r = RegisterOf(depth);
      if (s.kind == VM_T_CONSTANT_PUSH)
        EmitWork(VMTInstr{.op = VM_T_LOADK, .a = r, .c = s.index});
      else
        EmitWork(VMTInstr{.op = VM_T_TOINT, .a = r, .b = s.index});
      s = VMTSlot{VM_T_IN_REGISTER, s.type, r, 0, s.pushedAt};
    }
    return s.index;
  }

  // Hands over at o; or at the statement's start when nothing of it was done yet, where the plain
  // loop may have a run for all of it.
  void Hand(int32_t o) {
    if (started)
      Emit(VMTInstr{.op = VM_T_HAND}, rangeStart, rangeStack);
    else
      Emit(VMTInstr{.op = VM_T_HAND}, o, stack);
  }

  // Whether a branch to `offset` can go there in the form: the stack there is the registers'.
  bool CanEnter(int32_t offset) const {
    const std::vector<uint8_t>* shape = info->ShapeAt(offset);
    if (offset == code->length && !shape) return true;
    return shape && std::all_of(shape->begin(), shape->end(), Representable);
  }

  // The body of `i += k; b test` over a local, when the test it goes back to is a J over the same
  // local whose exit is just past the branch: one FORSTEP. The words from o: push.v L, a push of a
  // number, add/sub into .v, pop.v.v L, b.
  bool ForStep(int32_t o, int32_t* next) {
    if (!stack.empty()) return false;
    int32_t p = o;
    const uint32_t push = VM_OriginalWord(code, p);
    if (VM_WordOpcode(push) != OP_PUSH || VM_WordLowType(push) != VM_TYPE_VAR || p + 8 > code->length) return false;
    const uint32_t ref = Operand(code, p + 4);
    if (!PlainLocalRef(push, ref)) return false;
    const int32_t slot = info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK));
    if (slot < 0) return false;
    p += 8;
    double k;
    const uint32_t kw = VM_OriginalWord(code, p);
    if (p >= code->length || label[static_cast<size_t>(p / 4)] || VM_WordOpcode(kw) != OP_PUSH) return false;
    if (!ConstantOf(kw, p, &k)) return false;
    p += InstructionSize(kw);
    if (p + 4 > code->length || label[static_cast<size_t>(p / 4)]) return false;
    const uint32_t arith = VM_OriginalWord(code, p);
    const uint8_t aop = VM_WordOpcode(arith);
    if ((aop != OP_ADD && aop != OP_SUB) || VM_WordHighType(arith) != VM_TYPE_VAR ||
        VM_BinaryResultType(aop, VM_WordLowType(arith), VM_TYPE_VAR) != VM_TYPE_VAR)
      return false;
    p += 4;
    if (p + 12 > code->length || label[static_cast<size_t>(p / 4)]) return false;
    const uint32_t pop = VM_OriginalWord(code, p);
    if (pop != VM_MakeWord(OP_POP, VM_TYPE_VAR, VM_TYPE_VAR, TARGET_LOCAL) || Operand(code, p + 4) != ref) return false;
    p += 8;
    if (label[static_cast<size_t>(p / 4)]) return false;
    const uint32_t b = VM_OriginalWord(code, p);
    if (VM_WordOpcode(b) != OP_B) return false;
    const int32_t test = p + 4 * VM_WordBranchOffset(b);
    if (test < 0 || test >= o) return false;
    const int32_t j = instructionAt[static_cast<size_t>(test / 4)];
    if (j == kNoInstruction || j >= static_cast<int32_t>(out->code.size()) ||
        out->sites[static_cast<size_t>(j)].offset != test)
      return false;
    const VMTInstr& jin = out->code[static_cast<size_t>(j)];
    if (jin.op < VM_T_JLT || jin.op > VM_T_JNGTK || jin.a != slot) return false;
    const int32_t form = (jin.op - VM_T_JLT) % 4;  // J, JN, JK, JNK
    const bool constantBound = form >= 2;
    if (!constantBound && jin.c >= Locals()) return false;  // a bound in a stack register is gone by now
    if (targetOffset[static_cast<size_t>(j)] != p + 4) return false;  // its exit is past the branch
    const int32_t compare = (jin.op - VM_T_JLT) / 4;
    VMTInstr in;
    in.op = static_cast<uint8_t>(VM_T_FORSTEP_LT + compare * 2 + (constantBound ? 1 : 0));
    in.x = form == 1 || form == 3;  // JN: the comparison holding falls into the body
    in.a = static_cast<uint16_t>(slot);
    in.b = Constant(aop == OP_SUB ? -k : k);  // i - k is i + -k to the bit
    in.c = jin.c;
    in.t = j + 1;
    EmitWork(in);
    VMTSite& s = out->sites.back();
    s.after = p + 4;
    s.after2 = out->sites[static_cast<size_t>(j)].after;
    *next = p + 4;
    return true;
  }

  bool ConstantOf(uint32_t w, int32_t o, double* k) const {
    switch (VM_WordLowType(w)) {
      case VM_TYPE_IMM: *k = VM_WordImmediate(w); return true;
      case VM_TYPE_INT: {
        int32_t i;
        std::memcpy(&i, code->data + o + 4, 4);
        *k = i;
        return true;
      }
      case VM_TYPE_DOUBLE: std::memcpy(k, code->data + o + 4, 8); return true;
      default: return false;
    }
  }

  // Translates the instruction at o (and, for a comparison, the branch after it). Returns the
  // offset after what it took, or -1 when it is handed over.
  int32_t Step(int32_t o, uint32_t w) {
    const uint8_t op = VM_WordOpcode(w), lo = VM_WordLowType(w), hi = VM_WordHighType(w);
    const int32_t size = InstructionSize(w);
    const size_t n = stack.size();
    if (op == OP_PUSH) {
      double k;
      if (ConstantOf(w, o, &k)) {
        stack.push_back(VMTSlot{VM_T_CONSTANT_PUSH, lo, Constant(k), 0, o});
        return o + size;
      }
      if (lo != VM_TYPE_VAR) return -1;
      const uint32_t ref = Operand(code, o + 4);
      if (ElementRef(ref)) return Element(o, size, ref, -1);
      if (ComputedRef(ref)) return InstanceVariable(o, size, ref, -1);
      if (ArgumentRef(w, ref)) return Argument(o, size, ref);
      if (const int32_t v = VariableRead(o, size, w, ref); v != 0) return v;
      if (!PlainLocalRef(w, ref)) return -1;
      const int32_t slot = info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK));
      if (slot < 0) return -1;
      stack.push_back(VMTSlot{VM_T_LOCAL_PUSH, VM_TYPE_VAR, static_cast<uint16_t>(slot), 0, o});
      return o + size;
    }
    if (op == OP_CONV && lo == VM_TYPE_VAR && hi == VM_TYPE_INT) {
      // A value made an integer, an element's index (or a row's) waiting for its use.
      // (Not a call's value: an index not made is made again from its register by a hand-over.)
      if (n == 0 || (stack.back().kind != VM_T_LOCAL_PUSH && stack.back().kind != VM_T_IN_REGISTER) ||
          !IsRealType(stack.back().type) || stack.back().anyValue)
        return -1;
      stack.back().kind = VM_T_INDEX_PUSH;
      stack.back().type = VM_TYPE_INT;
      return o + size;
    }
    if (TakesWhole(op, lo, hi)) return Whole(o, w);
    if (op == OP_CONV) {
      // A number made a value: the same real in its register or constant.
      if (n == 0 || hi != VM_TYPE_VAR || stack.back().kind == VM_T_LOCAL_PUSH) return -1;
      if (!(lo == VM_TYPE_DOUBLE || ((lo == VM_TYPE_INT || lo == VM_TYPE_IMM) && stack.back().kind == VM_T_CONSTANT_PUSH)))
        return -1;
      stack.back().type = VM_TYPE_VAR;
      return o + size;
    }
    if (op == OP_NEG) {
      if (n == 0 || !IsRealType(lo) || !IsRealType(stack.back().type)) return -1;
      VMTSlot& s = stack.back();
      if (s.kind == VM_T_CONSTANT_PUSH) {
        s.index = Constant(-out->k[s.index]);
        return o + size;
      }
      const uint16_t r = RegisterOf(n - 1);
      EmitWork(VMTInstr{.op = VM_T_NEG, .a = r, .b = s.index});
      s = VMTSlot{VM_T_IN_REGISTER, lo, r, 0, s.pushedAt};
      NewRange(o + size);
      return o + size;
    }
    if ((op == OP_MUL || op == OP_ADD) && lo == VM_TYPE_INT && hi == VM_TYPE_INT && n >= 2) {
      // row * stride, and that + column: a 2-D element's index.
      VMTSlot& left = stack[n - 2];
      const VMTSlot right = stack[n - 1];
      if (op == OP_MUL && left.kind == VM_T_INDEX_PUSH && right.kind == VM_T_CONSTANT_PUSH &&
          out->k[right.index] == ARRAY_ROW_STRIDE) {
        left.kind = VM_T_ROW_PUSH;
      } else if (const int32_t column = op == OP_ADD && left.kind == VM_T_ROW_PUSH ? CellColumn(o + size) : -1;
                 column >= 0) {
        left.kind = VM_T_CELL_PUSH;
        left.column = static_cast<uint16_t>(column);
      } else {
        return Whole(o, w);
      }
      stack.pop_back();
      return o + size;
    }
    if (VM_IsArithmeticOpcode(op) || VM_IsComparisonOpcode(op)) {
      if (n < 2) return -1;
      const VMTSlot left = stack[n - 2], right = stack[n - 1];
      if (!IsOperand(left) || !IsOperand(right)) return -1;
      const uint8_t result = VM_BinaryResultType(op, lo, hi);
      if (!Representable(left.type) || !Representable(right.type)) return -1;
      // Integers and truth values on both sides compute as integers.
      if (!IsRealType(left.type) && !IsRealType(right.type)) return Whole(o, w);
      if (left.type == VM_TYPE_BOOL || right.type == VM_TYPE_BOOL) return -1;  // truncated differences
      if (VM_IsComparisonOpcode(op)) return Comparison(o, w);
      if (!IsRealType(result)) return -1;
      if (left.kind == VM_T_CONSTANT_PUSH && right.kind == VM_T_CONSTANT_PUSH) return -1;
      if (IntoChain(o, op, left, right)) {
        stack.pop_back();
        stack.back() = VMTSlot{VM_T_IN_REGISTER, result, RegisterOf(n - 2), 0, left.pushedAt};
        NewRange(o + size);
        return o + size;
      }
      if (IntoElementRead(o, op, left, right)) {
        stack.pop_back();
        stack.back() = VMTSlot{VM_T_IN_REGISTER, result, RegisterOf(n - 2), 0, left.pushedAt};
        NewRange(o + size);
        return o + size;
      }
      const uint16_t b = OperandRegister(n - 2);
      const bool constantRight = right.kind == VM_T_CONSTANT_PUSH;
      const uint16_t c = constantRight ? right.index : OperandRegister(n - 1);
      VMTInstr in{.a = RegisterOf(n - 2), .b = b, .c = c};
      switch (op) {
        case OP_ADD: in.op = constantRight ? VM_T_ADDK : VM_T_ADD; break;
        case OP_SUB: in.op = constantRight ? VM_T_SUBK : VM_T_SUB; break;
        case OP_MUL: in.op = constantRight ? VM_T_MULK : VM_T_MUL; break;
        default: in.op = constantRight ? VM_T_ARITHK : VM_T_ARITH; in.x = op; break;
      }
      EmitWork(in);
      stack.pop_back();
      stack.back() = VMTSlot{VM_T_IN_REGISTER, result, in.a, 0, left.pushedAt};
      NewRange(o + size);
      return o + size;
    }
    if (op == OP_POP) {
      if (n == 0 || !Representable(hi) || o + 8 > code->length) return -1;
      const uint32_t ref = Operand(code, o + 4);
      if (ElementRef(ref) && (lo == VM_TYPE_VAR || lo == VM_TYPE_INT)) return Element(o, size, ref, lo);
      if (ComputedRef(ref) && (lo == VM_TYPE_VAR || lo == VM_TYPE_INT)) return InstanceVariable(o, size, ref, lo);
      if (const int32_t v = VariableWrite(o, size, w, lo, ref); v != 0) return v;
      if (ArgumentRef(w, ref)) return ArgumentWrite(o, size, lo, ref);
      if (lo != VM_TYPE_VAR || !PlainLocalRef(w, ref) || !IsOperand(stack.back())) return -1;
      const int32_t slot = info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK));
      if (slot < 0) return -1;
      if (!Materialise(0, n - 1)) return -1;  // what lies below the value: a store is an effect
      if (stack.back().kind == VM_T_INDEX_PUSH) OperandRegister(n - 1);
      // The value just computed into the top register goes straight to the local instead.
      VMTSlot& v = stack.back();
      VMTInstr* last = out->code.empty() ? nullptr : &out->code.back();
      const bool retarget = n == 1 && last && v.kind == VM_T_IN_REGISTER && v.index == RegisterOf(0) &&
                            last->a == v.index && ComputesA(last->op) && rangeStart == o;
      if (retarget) {
        last->a = static_cast<uint16_t>(slot);
      } else if (v.kind == VM_T_CONSTANT_PUSH) {
        EmitWork(VMTInstr{.op = VM_T_LOADK, .a = static_cast<uint16_t>(slot), .c = v.index});
      } else {
        EmitWork(VMTInstr{.op = VM_T_MOVE, .a = static_cast<uint16_t>(slot), .b = v.index});
      }
      stack.pop_back();
      NewRange(o + size);
      return o + size;
    }
    if (op == OP_DUP) {
      if (const int32_t s = Switch(o, w); s != 0) return s;
      const int32_t count = VM_WordImmediate(w) + 1;
      if (!Representable(lo) || count > static_cast<int32_t>(n)) return -1;
      for (int32_t i = 0; i < count; ++i) {
        VMTSlot s = stack[n - static_cast<size_t>(count) + static_cast<size_t>(i)];
        if (s.kind == VM_T_IN_REGISTER) {
          const uint16_t r = RegisterOf(stack.size());
          EmitWork(VMTInstr{.op = VM_T_MOVE, .a = r, .b = s.index});
          s.index = r;
        }
        stack.push_back(s);
      }
      NewRange(o + size);
      return o + size;
    }
    if (op == OP_POPZ) {
      // A popz of a type no stack slot has (.e) pops nothing, as the plain loop runs it.
      if (lo > VM_TYPE_STRING) return o + size;
      // A local's push not made reads the local (which may report): the plain loop's.
      if (n == 0 || !Representable(lo) || stack.back().kind == VM_T_LOCAL_PUSH) return -1;
      stack.pop_back();
      return o + size;
    }
    if (op == OP_BT || op == OP_BF) return TruthJump(o, w);
    if (op == OP_PUSHENV) return WithBegin(o, w);
    if (op == OP_POPENV) return WithNext(o, w);
    if (op == OP_CALL) return Call(o, w);
    if (op == OP_RET) return Return(o, w);
    if (op == OP_B) {
      const int32_t target = o + 4 * VM_WordBranchOffset(w);
      if (!CanEnter(target) || !Materialise()) return -1;
      EmitWork(VMTInstr{.op = VM_T_JMP}, target);
      out->sites.back().after = o + 4;
      return o + size;
    }
    return -1;
  }

  // A switch's chain from its `dup`: one SWITCH with its table (VM_RecogniseSwitch, the one the
  // runs use), the value made into its register and left there for the clause to pop. Taken
  // when no branch lands inside the chain (the instruction stands for all of its words) and the
  // value is of a stack type a register holds. Returns the offset after the chain; 0 when it is
  // no such chain (the dup is translated as itself), -1 when it is handed over.
  int32_t Switch(int32_t o, uint32_t w) {
    if (VM_WordImmediate(w) != 0 || stack.empty() || o < chainEnd) return 0;
    const uint8_t type = stack.back().type;
    if (type != VM_TYPE_VAR && type != VM_TYPE_DOUBLE && type != VM_TYPE_INT && type != VM_TYPE_BOOL) return 0;
    std::shared_ptr<const VMSwitchTable> table = VM_RecogniseSwitch(code, o);
    if (!table) return 0;
    chainEnd = table->end;  // (its later cases are no chain of their own)
    // The lookup where it beats the compares: a real in a jump table or among many cases, or any
    // value where the compares would hand over (a text or a truth value among the cases). A few
    // sparse cases cost less compared one by one (five: 6% less a turn than the sorted search).
    const bool compares = std::all_of(table->cases.begin(), table->cases.end(), [](const VMSwitchCase& c) {
      return c.type == VM_TYPE_INT || c.type == VM_TYPE_DOUBLE;
    });
    const bool real = type == VM_TYPE_VAR || type == VM_TYPE_DOUBLE;
    if (compares && !(real && (!table->jump.empty() || table->cases.size() >= kSwitchSortedCases))) return 0;
    for (int32_t p = o + 4; p < table->end; p += 4)
      if (label[static_cast<size_t>(p / 4)]) return 0;
    VMTSwitch sw{.table = table};
    for (const VMSwitchCase& c : table->cases) sw.targets.push_back(c.target);
    sw.targets.push_back(table->fallTarget);
    if (!std::all_of(sw.targets.begin(), sw.targets.end(), [&](int32_t to) { return CanEnter(to); })) return 0;
    if (!Materialise()) return -1;  // (a branch is an effect)
    const size_t n = stack.size();
    if (stack.back().index != RegisterOf(n - 1) || out->switches.size() >= 0xFFFF) return 0;
    // The branches' targets are resolved with the others' once every range is placed.
    out->switches.push_back(std::move(sw));
    Emit(VMTInstr{.op = VM_T_SWITCH, .x = type, .a = RegisterOf(n - 1),
                  .b = static_cast<uint16_t>(out->switches.size() - 1)},
         o, stack);
    return table->end;
  }

  // Whether an instruction writes its register a with a value of its own, so that the value it
  // computes into the top register may go straight to a local instead.
  static bool ComputesA(uint8_t op) {
    switch (op) {
      case VM_T_INT: case VM_T_INTK: case VM_T_INEG: case VM_T_NOT: case VM_T_TEST: case VM_T_TESTK:
      case VM_T_TOINT: case VM_T_TOBOOL: case VM_T_ARG: case VM_T_GETARGELEM:
      case VM_T_GETSELF: case VM_T_GETGLOBAL: case VM_T_GETBUILTIN: case VM_T_GETSELFELEM:
      case VM_T_GETELEM2: case VM_T_GETELEM2OP: case VM_T_GETSELFELEM2: case VM_T_GETSELFELEM2OP:
      case VM_T_GETOTHER: case VM_T_GETINST: case VM_T_GETINSTELEM: case VM_T_GETBYID: case VM_T_GETINSTBUILTIN:
      case VM_T_GETOTHERBUILTIN: case VM_T_CHAIN: case VM_T_CHAINK:
        return true;
      default:
        return op >= VM_T_NEG && op <= VM_T_GETELEM;
    }
  }

  // ---- integers, truth values, arguments ----

  // argument0..argument15 without an index, read through the built-in scope or self.
  static bool ArgumentRef(uint32_t word, uint32_t ref) {
    constexpr uint32_t kFlags = VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID;
    const int32_t scope = VM_WordImmediate(word);
    return (ref & kFlags) == (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) &&
           (scope == TARGET_BUILTIN || scope == TARGET_SELF) &&
           VM_ArgumentSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK)) >= 0;
  }

  // The read of an argument: into its register at once (no other value of the range is made yet,
  // so an argument that is no plain real goes back to the range's start, where the plain loop
  // reads it).
  int32_t Argument(int32_t o, int32_t size, uint32_t ref) {
    const uint16_t r = RegisterOf(stack.size());
    const int32_t slot = VM_ArgumentSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK));
    EmitWork(VMTInstr{.op = VM_T_ARG, .a = r, .b = static_cast<uint16_t>(slot)});
    stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, r, 0, o});
    NewRange(o + size);
    return o + size;
  }

  // pop.v.x to argument0..argument15 (a store: what lies below is pushed first), which the
  // argument's own setter takes: one SETARG. Returns the offset after it, or -1.
  int32_t ArgumentWrite(int32_t o, int32_t size, uint8_t lo, uint32_t ref) {
    const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
    const BuiltinVariable* v = Variable_BuiltIn(id);
    const size_t n = stack.size();
    if (lo != VM_TYPE_VAR || !v || !v->setter || !IsOperand(stack.back()) || !Materialise(0, n - 1)) return -1;
    const uint16_t value = OperandRegister(n - 1);
    EmitWork(VMTInstr{.op = VM_T_SETARG, .b = static_cast<uint16_t>(VM_ArgumentSlotOf(id)), .c = value});
    stack.pop_back();
    NewRange(o + size);
    return o + size;
  }

  // The operators over integers and truth values this part takes (the operand types as the
  // verifier checked them): not, neg of an integer, conversions between numbers, integers or
  // truth values, and the binary operators over two of those.
  static bool TakesWhole(uint8_t op, uint8_t lo, uint8_t hi) {
    if (op == OP_NOT) return Representable(lo);
    if (op == OP_NEG) return lo == VM_TYPE_INT;
    if (op != OP_CONV || !Representable(lo)) return false;
    if (hi == VM_TYPE_BOOL) return lo != VM_TYPE_BOOL;
    if (hi == VM_TYPE_INT) return lo == VM_TYPE_DOUBLE || lo == VM_TYPE_BOOL;
    return (hi == VM_TYPE_VAR || hi == VM_TYPE_DOUBLE) && IsWholeType(lo);
  }

  // One of those at o. Returns the offset after it (or, for a comparison, past the branch it
  // feeds), or -1.
  int32_t Whole(int32_t o, uint32_t w) {
    const uint8_t op = VM_WordOpcode(w), lo = VM_WordLowType(w), hi = VM_WordHighType(w);
    const int32_t size = InstructionSize(w);
    const size_t n = stack.size();
    if (op == OP_NOT || op == OP_NEG || op == OP_CONV) {
      if (n == 0 || !IsOperand(stack.back())) return -1;
      VMTSlot& s = stack.back();
      uint8_t type = op == OP_CONV ? hi : lo;
      if (op == OP_CONV && (hi == VM_TYPE_VAR || hi == VM_TYPE_DOUBLE || (hi == VM_TYPE_INT && lo == VM_TYPE_BOOL))) {
        // The same number, of another stack type.
        if (s.kind == VM_T_INDEX_PUSH) OperandRegister(n - 1);
        stack.back().type = hi;
        return o + size;
      }
      VMTInstr in{.a = RegisterOf(n - 1), .b = OperandRegister(n - 1)};
      if (op == OP_NEG) {
        in.op = VM_T_INEG;
      } else if (op == OP_NOT) {
        in.op = VM_T_NOT;
        in.x = lo == VM_TYPE_IMM ? VM_TYPE_INT : lo;
      } else if (hi == VM_TYPE_INT) {
        in.op = VM_T_TOINT;
      } else {
        in.op = VM_T_TOBOOL;
        in.x = lo == VM_TYPE_IMM ? VM_TYPE_INT : lo;
      }
      if (type == VM_TYPE_IMM) type = VM_TYPE_INT;
      EmitWork(in);
      stack.back() = VMTSlot{VM_T_IN_REGISTER, type, in.a, 0, stack.back().pushedAt};
      NewRange(o + size);
      return o + size;
    }
    // Two integers or truth values: the integer operators, and, or and xor of two truth values
    // (0 and 1, where the bitwise ones are the logical ones), and comparisons.
    if (n < 2) return -1;
    const VMTSlot left = stack[n - 2], right = stack[n - 1];
    if (!IsOperand(left) || !IsOperand(right) || !IsWholeType(left.type) || !IsWholeType(right.type)) return -1;
    const bool truthLeft = left.type == VM_TYPE_BOOL, truthRight = right.type == VM_TYPE_BOOL;
    if (VM_IsComparisonOpcode(op)) return Comparison(o, w);
    if (truthLeft != truthRight || (truthLeft && op != OP_AND && op != OP_OR && op != OP_XOR) ||
        !VM_IsArithmeticOpcode(op))
      return -1;  // what the general operator reports
    return Binary(o, size, VM_T_INT, op, truthLeft ? VM_TYPE_BOOL : VM_TYPE_INT);
  }

  static_assert(VM_T_INTK == VM_T_INT + 1 && VM_T_TESTK == VM_T_TEST + 1, "a K form follows its register form");
  // A comparison of two numbers (neither a truth value beside a real): one J with the branch it
  // feeds, or its truth value into a register.
  int32_t Comparison(int32_t o, uint32_t w) {
    const uint8_t op = VM_WordOpcode(w);
    const size_t n = stack.size();
    const int32_t next = Compare(o, op, stack[n - 2], stack[n - 1]);
    if (next >= 0) return next;
    return Binary(o, InstructionSize(w), VM_T_TEST, op, VM_TYPE_BOOL);
  }

  // The two values on top into the lower one's register by instruction `kind` (its K form next
  // to it) with operator op.
  int32_t Binary(int32_t o, int32_t size, uint8_t kind, uint8_t op, uint8_t result) {
    const size_t n = stack.size();
    const VMTSlot left = stack[n - 2], right = stack[n - 1];
    const uint16_t b = OperandRegister(n - 2);
    const bool constantRight = right.kind == VM_T_CONSTANT_PUSH;
    const uint16_t c = constantRight ? right.index : OperandRegister(n - 1);
    EmitWork(VMTInstr{.op = static_cast<uint8_t>(kind + (constantRight ? 1 : 0)), .x = op, .a = RegisterOf(n - 2), .b = b, .c = c});
    stack.pop_back();
    stack.back() = VMTSlot{VM_T_IN_REGISTER, result, RegisterOf(n - 2), 0, left.pushedAt};
    NewRange(o + size);
    return o + size;
  }

  // ---- variables of self, globals and built-in variables ----

  // The entry of `variables` for a variable named through a scope, made on first use.
  int32_t VariableEntry(int32_t scope, int32_t id, const BuiltinRealAccess* builtin) {
    std::vector<VMTVariable>& vars = out->variables;
    for (size_t i = 0; i < vars.size(); ++i)
      if (vars[i].scope == scope && vars[i].id == id) return static_cast<int32_t>(i);
    if (vars.size() > 0xFFFF) return -1;
    vars.push_back(VMTVariable{.scope = scope, .id = id, .builtin = builtin});
    return static_cast<int32_t>(vars.size() - 1);
  }
  // A user variable of self (or the bare name's) or a global (for an element's array; a plain
  // variable also of other): its entry, or -1.
  int32_t UserVariable(int32_t scope, int32_t id) {
    if (id < VARIABLE_ID_BUILTIN_LIMIT) return -1;
    if (scope != TARGET_SELF && scope != TARGET_BUILTIN && scope != TARGET_GLOBAL) return -1;
    return VariableEntry(scope, id, nullptr);
  }
  // A variable other than a local named by the instruction itself (no index, no scope on the
  // stack), as an instruction of the form: its op (GET form) and entry, or false. A built-in
  // variable is taken only with the plain-real read (or write) the instructions use.
  bool NamedVariable(uint32_t word, uint32_t ref, bool write, uint8_t* op, int32_t* entry) {
    constexpr uint32_t kFlags = VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID;
    const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
    if ((ref & kFlags) == kFlags) {
      // An instance the code names by id: its entry's scope is the id.
      const int32_t instance = VM_WordImmediate(word) + INSTANCE_ID_BASE;
      *op = VM_T_GETBYID;
      *entry = id >= VARIABLE_ID_BUILTIN_LIMIT && instance >= INSTANCE_ID_BASE ? VariableEntry(instance, id, nullptr) : -1;
      return *entry >= 0;
    }
    if ((ref & kFlags) != (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX)) return false;
    const int32_t scope = VM_WordImmediate(word);
    if ((scope == TARGET_SELF || scope == TARGET_BUILTIN) && id >= 0 && id < BUILTIN_VARIABLE_MAX) {
      const BuiltinRealAccess* b = Variable_BuiltInReal(id);
      if (!b || (write ? !b->write : !b->read)) return false;
      *op = VM_T_GETBUILTIN;
      *entry = VariableEntry(scope, id, b);
      return *entry >= 0;
    }
    if (scope == TARGET_OTHER && id >= 0 && id < BUILTIN_VARIABLE_MAX) {
      const BuiltinRealAccess* b = Variable_BuiltInReal(id);
      if (!b || (write ? !b->write : !b->read)) return false;
      *op = VM_T_GETOTHERBUILTIN;
      *entry = VariableEntry(scope, id, b);
      return *entry >= 0;
    }
    if (scope == TARGET_OTHER) {
      *op = VM_T_GETOTHER;
      *entry = id >= VARIABLE_ID_BUILTIN_LIMIT ? VariableEntry(scope, id, nullptr) : -1;
      return *entry >= 0;
    }
    *op = scope == TARGET_GLOBAL ? VM_T_GETGLOBAL : VM_T_GETSELF;
    *entry = UserVariable(scope, id);
    return *entry >= 0;
  }
  // push.v of such a variable: read into its register at once (a read fails over before it did
  // anything). The offset after it; 0 when it is no such variable (-1: handed over).
  int32_t VariableRead(int32_t o, int32_t size, uint32_t word, uint32_t ref) {
    uint8_t op;
    int32_t entry;
    if (!NamedVariable(word, ref, false, &op, &entry)) return 0;
    const size_t n = stack.size();
    EmitWork(VMTInstr{.op = op, .a = RegisterOf(n), .b = static_cast<uint16_t>(entry)});
    stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, RegisterOf(n), 0, o});
    NewRange(o + size);
    return o + size;
  }
  // pop.v.x to such a variable (a store: what lies below is pushed first). As VariableRead.
  int32_t VariableWrite(int32_t o, int32_t size, uint32_t word, uint8_t lo, uint32_t ref) {
    uint8_t op;
    int32_t entry;
    if (lo != VM_TYPE_VAR || !NamedVariable(word, ref, true, &op, &entry)) return 0;
    const size_t n = stack.size();
    if (!IsOperand(stack.back()) || !Materialise(0, n - 1)) return -1;
    VMTInstr in{.op = static_cast<uint8_t>(op + 1), .a = static_cast<uint16_t>(entry)};
    if (bool constant; (op == VM_T_GETSELF || op == VM_T_GETGLOBAL) && TakesOperator(o, stack.back(), n - 1, &in, &constant)) {
      in.op = constant ? VM_T_SETSELFOPK : VM_T_SETSELFOP;
      out->code.back() = in;
    } else {
      in.c = OperandRegister(n - 1);
      EmitWork(in);
    }
    stack.pop_back();
    NewRange(o + size);
    return o + size;
  }

  // bt / bf of an integer or a truth value in a register: one JTRUE or JFALSE.
  int32_t TruthJump(int32_t o, uint32_t w) {
    const size_t n = stack.size();
    const int32_t target = o + 4 * VM_WordBranchOffset(w);
    if (n == 0 || !IsOperand(stack.back()) || !IsWholeType(stack.back().type)) return -1;
    if (!CanEnter(target) || !CanEnter(o + 4) || !Materialise(0, n - 1)) return -1;
    const uint16_t a = OperandRegister(n - 1);
    EmitWork(VMTInstr{.op = VM_WordOpcode(w) == OP_BT ? uint8_t{VM_T_JTRUE} : uint8_t{VM_T_JFALSE}, .a = a}, target);
    out->sites.back().after = o + 4;
    stack.pop_back();
    return o + 4;
  }

  // ---- with statements ----

  // pushenv over an integer in a register (a value made an integer, a constant): what lies
  // below made into its registers (the with is an effect), then one WITHBEGIN, which goes to the
  // popenv when there is no instance.
  int32_t WithBegin(int32_t o, uint32_t w) {
    const size_t n = stack.size();
    const int32_t target = o + 4 * VM_WordBranchOffset(w);
    if (n == 0 || !CanEnter(target) || !CanEnter(o + 4) || !Materialise(0, n - 1)) return -1;
    const int32_t scope = ScopeRegister(n - 1);
    if (scope < 0) return -1;
    EmitWork(VMTInstr{.op = VM_T_WITHBEGIN, .a = static_cast<uint16_t>(scope)}, target);
    out->sites.back().after = o + 4;
    stack.pop_back();
    return o + 4;
  }
  // popenv: WITHNEXT, back into the body while an instance is left; WITHEND, a break's.
  int32_t WithNext(int32_t o, uint32_t w) {
    if (w == VM_WORD_LEAVE_WITH) {
      if (!Materialise()) return -1;
      EmitWork(VMTInstr{.op = VM_T_WITHEND});
      NewRange(o + 4);  // (an effect: no hand-over past it goes back before it)
      return o + 4;
    }
    const int32_t target = o + 4 * VM_WordBranchOffset(w);
    if (!CanEnter(target) || !CanEnter(o + 4) || !Materialise()) return -1;
    EmitWork(VMTInstr{.op = VM_T_WITHNEXT}, target);
    out->sites.back().after = o + 4;
    return o + 4;
  }

  // ---- calls of built-ins ----

  // A call of a built-in that runs no other code (one that may would take registers' slots),
  // of at most VM_REG_MAX_ARGUMENTS values: what lies on the stack made into its registers (a
  // call is an effect), then one CALLB, or one CALLBZ taking the drop of its value after it. A
  // real form's call and one element's access read their arguments where they lie; the reads
  // (CALLBF, CALLBE) do nothing else, so what lies below stays as it is, as below an operator.
  // Returns the offset after what it took, or -1. Script calls are CALLS (ScriptCall).
  int32_t Call(int32_t o, uint32_t w) {
    const int32_t next = o + 8;
    if (next > code->length) return -1;
    const int32_t id = static_cast<int32_t>(Operand(code, o + 4));
    const int32_t n = VM_WordImmediate(w);
    const size_t depth = stack.size();
    if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) return ScriptCall(o, id, n);
    if (id < 0 || id >= FUNCTION_ID_SCRIPT_BASE || n > VM_REG_MAX_ARGUMENTS || static_cast<size_t>(n) > depth ||
        !info->ShapeAt(next))
      return -1;
    const BuiltinFunction* fn = Code_Function_Get(id);
    if (!fn || !fn->routine || !fn->runsNoCode) return -1;
    for (size_t d = depth - static_cast<size_t>(n); d < depth; ++d)
      if (stack[d].type != VM_TYPE_VAR || !IsOperand(stack[d])) return -1;
    const bool dropped = next + 4 <= code->length && !label[static_cast<size_t>(next / 4)] &&
                         VM_WordOpcode(VM_OriginalWord(code, next)) == OP_POPZ &&
                         VM_WordLowType(VM_OriginalWord(code, next)) == VM_TYPE_VAR;
    const size_t base = depth - static_cast<size_t>(n);
    VMTCall call{.fn = fn, .changes = Core_BuiltinTable().changes, .id = id,
                 .form = VM_CallFormOf(fn, n, false, false), .next = next};
    const uint8_t op = CallOp(fn, call.form, n, dropped);
    if (VM_TReadsInPlace(op)) {
      if (op == VM_T_CALLBW && !Materialise(0, base)) return -1;
      for (int32_t k = 0; k < n; ++k) call.operands[k] = OperandRegister(depth - 1 - static_cast<size_t>(k));
    } else if (!Materialise()) {
      return -1;
    }
    stack.resize(base);
    stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, RegisterOf(base), 0, o, !VM_TReadsInPlace(op)});
    call.after = VMTSite{.offset = next, .firstSlot = static_cast<int32_t>(out->slots.size()),
                         .slotCount = static_cast<int32_t>(stack.size())};
    out->slots.insert(out->slots.end(), stack.begin(), stack.end());
    out->calls.push_back(call);
    EmitWork(VMTInstr{.op = op, .x = dropped ? VM_T_DROPS : uint8_t{0}, .a = RegisterOf(base),
                      .b = static_cast<uint16_t>(out->calls.size() - 1), .c = static_cast<uint16_t>(n)});
    if (dropped) stack.pop_back();
    const int32_t after = dropped ? next + 4 : next;
    NewRange(after);
    return after;
  }

  // The call instruction of a built-in by its form: the real form's, one element's access (of
  // exactly the arguments that name it, and a write's value), else the general call.
  static uint8_t CallOp(const BuiltinFunction* fn, uint8_t form, int32_t n, bool dropped) {
    const BuiltinElementAccess& e = fn->element;
    const int32_t positions = BuiltinElementPositions(e.shape);
    if (form == VM_CALL_REAL_CALL && positions && n == positions + e.write) {
      if (e.write) return VM_T_CALLBW;
      if (!dropped) return VM_T_CALLBE;
    }
    if (dropped) return VM_T_CALLBZ;
    return form == VM_CALL_REAL_FORM ? VM_T_CALLBF : VM_T_CALLB;
  }

  // A script's call of at most 16 values: what lies on the stack made into its registers, then
  // one CALLS. The range past it starts with the stack in registers, as the plain loop leaves it
  // when it made the call: an entry with a stack.
  int32_t ScriptCall(int32_t o, int32_t id, int32_t n) {
    const int32_t next = o + 8;
    const size_t depth = stack.size();
    if (n > VM_MAX_ARGUMENTS || static_cast<size_t>(n) > depth || !info->ShapeAt(next)) return -1;
    for (size_t d = depth - static_cast<size_t>(n); d < depth; ++d)
      if (stack[d].type != VM_TYPE_VAR || !IsOperand(stack[d])) return -1;
    if (!Materialise()) return -1;
    int32_t bytes = 0;
    for (const VMTSlot& slot : stack) bytes += VM_SlotSize(slot.type);
    out->scriptCalls.push_back(VMTScriptCall{.script = id - FUNCTION_ID_SCRIPT_BASE, .stackBytes = bytes, .next = next});
    const size_t base = depth - static_cast<size_t>(n);
    // At the call instruction, with the stack made: a call the form does not make is handed over
    // there, and the plain loop makes it.
    Emit(VMTInstr{.op = VM_T_CALLS, .a = RegisterOf(base), .b = static_cast<uint16_t>(out->scriptCalls.size() - 1),
                  .c = static_cast<uint16_t>(n)},
         o, stack);
    // (A call of no values that starts a statement is no entry: the plain loop would enter the
    // form only to hand a call that needs a frame back.)
    if (stack.empty()) statementStart.back() = false;
    stack.resize(base);
    stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, RegisterOf(base), 0, o, true});
    // The entry takes the stack as the verifier sees it there (an integer constant pushed is
    // an integer to it).
    const std::vector<uint8_t>& shape = *info->ShapeAt(next);
    const bool entry = shape.size() == stack.size();
    for (size_t d = 0; entry && d < stack.size(); ++d) stack[d].type = shape[d];
    NewRange(next);
    started = returning = entry;
    return next;
  }

  // `ret.v` of a value the form holds: one RET of its register, at the ret with the stack made (the
  // outermost code's return is handed over there).
  int32_t Return(int32_t o, uint32_t w) {
    const size_t n = stack.size();
    if (VM_WordLowType(w) != VM_TYPE_VAR || n == 0 || stack.back().type != VM_TYPE_VAR || !IsOperand(stack.back()) ||
        !Materialise())
      return -1;
    Emit(VMTInstr{.op = VM_T_RET, .a = RegisterOf(n - 1)}, o, stack);
    return o + InstructionSize(w);
  }

  // A reference whose scope and index are on the stack.
  static bool ElementRef(uint32_t ref) {
    return (ref & (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID)) == 0;
  }
  // A reference without an index whose scope is on the stack (`inst.name`).
  static bool ComputedRef(uint32_t ref) {
    return (ref & (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID)) == VARREF_NO_INDEX;
  }

  // The register a scope on the stack is read from (as an integer: a value made an integer waiting
  // for its use, an integer in a register, a constant loaded into its register), or -1.
  int32_t ScopeRegister(size_t depth) {
    const VMTSlot& s = stack[depth];
    if (s.kind == VM_T_INDEX_PUSH) return s.index;
    if ((s.kind != VM_T_IN_REGISTER && s.kind != VM_T_CONSTANT_PUSH) || !IsWholeType(s.type) || s.anyValue)
      return -1;
    return OperandRegister(depth);
  }

  // A user variable of the instance a scope on the stack names, read (popForm -1: into the
  // scope's register) or written (popForm: the pop's low type, .v with the value below the scope,
  // .i with it on top): one GETINST or SETINST. Returns the offset after it, or -1.
  int32_t InstanceVariable(int32_t o, int32_t size, uint32_t ref, int32_t popForm) {
    const size_t n = stack.size();
    const bool write = popForm >= 0;
    const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
    // A built-in variable is taken only with the plain-real read (write) the instructions use.
    const BuiltinRealAccess* builtin = nullptr;
    if (id >= 0 && id < BUILTIN_VARIABLE_MAX) {
      builtin = Variable_BuiltInReal(id);
      if (!builtin || (write ? !builtin->write : !builtin->read)) return -1;
    }
    if (n < (write ? 2u : 1u) || (!builtin && id < VARIABLE_ID_BUILTIN_LIMIT)) return -1;
    const size_t scopeAt = write && popForm == VM_TYPE_INT ? n - 2 : n - 1;
    if (!write) {
      const int32_t scope = ScopeRegister(scopeAt);
      const int32_t entry = scope < 0 ? -1 : VariableEntry(VM_TComputedScope(scope), id, builtin);
      if (entry < 0) return -1;
      const uint16_t a = RegisterOf(n - 1);
      EmitWork(VMTInstr{.op = builtin ? uint8_t{VM_T_GETINSTBUILTIN} : uint8_t{VM_T_GETINST}, .a = a,
                        .b = static_cast<uint16_t>(entry), .c = static_cast<uint16_t>(scope)});
      stack.back() = VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, a, 0, stack.back().pushedAt};
      NewRange(o + size);
      return o + size;
    }
    const size_t valueAt = popForm == VM_TYPE_INT ? n - 1 : n - 2;
    if (!IsOperand(stack[valueAt]) || !Materialise(0, n - 2)) return -1;  // what lies below: a store is an effect
    const int32_t scope = ScopeRegister(scopeAt);
    const int32_t entry = scope < 0 ? -1 : VariableEntry(VM_TComputedScope(scope), id, builtin);
    if (entry < 0) return -1;
    VMTInstr in{.op = builtin ? uint8_t{VM_T_SETINSTBUILTIN} : uint8_t{VM_T_SETINST},
                .a = static_cast<uint16_t>(entry), .b = static_cast<uint16_t>(scope)};
    if (bool constant; !builtin && TakesOperator(o, stack[valueAt], valueAt, &in, &constant)) {
      in.op = constant ? VM_T_SETINSTOPK : VM_T_SETINSTOP;
      out->code.back() = in;
    } else {
      in.c = OperandRegister(valueAt);
      EmitWork(in);
    }
    stack.resize(n - 2);
    NewRange(o + size);
    return o + size;
  }

  // An element of a local's array, read (popForm -1) or written (popForm: the pop's low type:
  // .v with the value below the scope and index, .i with it on top), where the scope is the
  // local one and the index was made from registers. Returns the offset after it, or -1.
  int32_t Element(int32_t o, int32_t size, uint32_t ref, int32_t popForm) {
    const size_t n = stack.size();
    const bool write = popForm >= 0;
    if (n < (write ? 3u : 2u)) return -1;
    const size_t ref0 = write && popForm == VM_TYPE_INT ? n - 3 : n - 2;  // the scope's depth
    const VMTSlot scope = stack[ref0];
    VMTSlot index = stack[ref0 + 1];
    if (scope.kind != VM_T_CONSTANT_PUSH) return InstanceElement(o, size, ref, popForm);
    // An index that is an integer as it stands (`a[0]`, a constant; or one computed into a
    // register) is read from its register as a value made an integer is: the real it equals
    // truncates to itself, and a hand-over writes it back as the integer it is.
    const bool whole = WholeIndex(index);
    if (index.kind != VM_T_INDEX_PUSH && index.kind != VM_T_CELL_PUSH && !whole) return -1;
    // Of a local, or of a user variable of self or global: the array's local or variable entry.
    int32_t slot = -1;
    uint8_t getOp = VM_T_GETELEM, setOp = VM_T_SETELEM;
    // (The instructions read the scope as the integer pushed.)
    if (scope.type != VM_TYPE_INT && scope.type != VM_TYPE_IMM) return -1;
    const int32_t target = qv::TruncToInt32(out->k[scope.index]);
    const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
    if (target == TARGET_LOCAL) {
      slot = info->LocalSlotOf(id);
    } else if ((target == TARGET_BUILTIN || target == TARGET_SELF) && id >= 0 && id == VM_ArgumentArrayId()) {
      // argument[k]: the argument's getter and setter (a write needs the setter).
      const BuiltinVariable* v = Variable_BuiltIn(id);
      if (write && (!v || !v->setter)) return -1;
      slot = 0;
      getOp = VM_T_GETARGELEM;
      setOp = VM_T_SETARGELEM;
    } else {
      slot = UserVariable(target, id);
      getOp = VM_T_GETSELFELEM;
      setOp = VM_T_SETSELFELEM;
    }
    if (slot < 0) return -1;
    if (index.kind == VM_T_CELL_PUSH)
      return Element2(o, size, popForm, index, static_cast<uint16_t>(slot), target != TARGET_LOCAL);
    if (whole && !write) index.index = OperandRegister(ref0 + 1);
    if (!write) {
      EmitWork(VMTInstr{.op = getOp, .a = RegisterOf(n - 2), .b = static_cast<uint16_t>(slot), .c = index.index});
      stack.resize(n - 2);
      stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, RegisterOf(n - 2), 0, scope.pushedAt});
      NewRange(o + size);
      return o + size;
    }
    const size_t valueAt = popForm == VM_TYPE_INT ? n - 1 : n - 3;
    if (!IsOperand(stack[valueAt])) return -1;
    if (!Materialise(0, n - 3)) return -1;  // what lies below: a store is an effect
    if (whole) index.index = OperandRegister(ref0 + 1);
    const uint16_t value = OperandRegister(valueAt);
    VMTInstr in{.op = setOp, .a = static_cast<uint16_t>(slot), .b = index.index, .c = value};
    EmitWork(in);
    stack.resize(n - 3);
    NewRange(o + size);
    return o + size;
  }

  // The register a 2-D element's column on top is read from, as the row's add at `next` makes
  // the cell: a local made an integer; or, when the element's access is the next instruction
  // (nothing can write its register in between: the value a `pop.v.i` pushes after the cell
  // would), a value computed and made an integer, an integer computed, or a constant loaded
  // into its register (`g[i, j + 1]`, `g[i, 0]`). -1: no such column.
  int32_t CellColumn(int32_t next) {
    const size_t top = stack.size() - 1;
    const VMTSlot& c = stack[top];
    if (c.kind == VM_T_INDEX_PUSH && c.index < Locals()) return c.index;
    if (next + 8 > code->length || label[static_cast<size_t>(next / 4)]) return -1;
    const uint32_t w = VM_OriginalWord(code, next);
    const uint8_t op = VM_WordOpcode(w);
    if ((op != OP_PUSH && op != OP_POP) || VM_WordLowType(w) != VM_TYPE_VAR || !ElementRef(Operand(code, next + 4)))
      return -1;
    if (c.kind == VM_T_INDEX_PUSH) return c.index;
    return WholeIndex(c) ? OperandRegister(top) : -1;
  }

  // An index that is an integer as it stands: a constant, or one computed into a register.
  static bool WholeIndex(const VMTSlot& index) {
    return (index.kind == VM_T_CONSTANT_PUSH || (index.kind == VM_T_IN_REGISTER && !index.anyValue)) &&
           (index.type == VM_TYPE_INT || index.type == VM_TYPE_IMM);
  }

  // An element of the array of a user variable of the instance a scope on the stack names
  // (`o.a[i]`), read or written as Element says: one GETINSTELEM or SETINSTELEM, the scope's
  // register in t, the entry keyed by it as GETINST's. Returns the offset after it, or -1.
  int32_t InstanceElement(int32_t o, int32_t size, uint32_t ref, int32_t popForm) {
    const size_t n = stack.size();
    const bool write = popForm >= 0;
    const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
    const size_t ref0 = write && popForm == VM_TYPE_INT ? n - 3 : n - 2;  // the scope's depth
    const VMTSlot index = stack[ref0 + 1];
    const bool whole = WholeIndex(index);
    if (id < VARIABLE_ID_BUILTIN_LIMIT || (index.kind != VM_T_INDEX_PUSH && !whole)) return -1;
    const size_t valueAt = popForm == VM_TYPE_INT ? n - 1 : n - 3;
    if (write && (!IsOperand(stack[valueAt]) || !Materialise(0, n - 3))) return -1;  // a store is an effect
    const int32_t scope = ScopeRegister(ref0);
    const int32_t entry = scope < 0 ? -1 : VariableEntry(VM_TComputedScope(scope), id, nullptr);
    if (entry < 0) return -1;
    const uint16_t i = whole ? OperandRegister(ref0 + 1) : index.index;
    if (!write) {
      const int32_t pushedAt = stack[ref0].pushedAt;
      EmitWork(VMTInstr{.op = VM_T_GETINSTELEM, .a = RegisterOf(n - 2), .b = static_cast<uint16_t>(entry), .c = i,
                        .t = VM_TPair(static_cast<uint16_t>(scope), 0)});
      stack.resize(n - 2);
      stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, RegisterOf(n - 2), 0, pushedAt});
    } else {
      const uint16_t value = OperandRegister(valueAt);
      EmitWork(VMTInstr{.op = VM_T_SETINSTELEM, .a = static_cast<uint16_t>(entry), .b = i, .c = value,
                        .t = VM_TPair(static_cast<uint16_t>(scope), 0)});
      stack.resize(n - 3);
    }
    NewRange(o + size);
    return o + size;
  }

  // Whether no instruction was emitted and no path joins since the pending range opened: then
  // the last instruction computed what lies on top, and what takes that value may be merged
  // into it (a hand-over goes back to its site, before either did anything).
  bool NothingSinceLast(int32_t o) const {
    if (out->code.empty() || out->code.size() != rangeCode) return false;
    for (int32_t w = rangeStart / 4; w <= o / 4; ++w)
      if (label[static_cast<size_t>(w)]) return false;
    return true;
  }

  // Whether the real operator emitted last computed `value` (the value a store writes, at depth
  // valueAt) with no instruction and no join since: then the store takes the operator along in
  // its place, at the operator's site (a hand-over there goes back before either did anything).
  // Sets in's operator (x) and operands (t: low op high) and whether high is a constant.
  bool TakesOperator(int32_t o, const VMTSlot& value, size_t valueAt, VMTInstr* in, bool* constant) const {
    const VMTInstr* last = OperatorComputing(o, value, valueAt);
    if (!last) return false;
    *constant = last->op >= VM_T_ADDK;
    in->x = OperatorOf(*last);
    in->t = VM_TPair(last->b, last->c);
    return true;
  }

  // The real operator emitted last, when it computed `value` (at depth `depth`, in its register)
  // with no instruction and no join since; else null.
  const VMTInstr* OperatorComputing(int32_t o, const VMTSlot& value, size_t depth) const {
    if (value.kind != VM_T_IN_REGISTER || value.index != RegisterOf(depth) || !NothingSinceLast(o)) return nullptr;
    const VMTInstr& last = out->code.back();
    return last.a == value.index && IsRealOperator(last.op) ? &last : nullptr;
  }

  // A 2-D element (index: a cell of a row and a column register) of a local's array (array: its
  // slot) or a variable's (its entry), read (popForm -1) or written as Element says. A write
  // takes along the real operator that computed its value just before (`g[i, j] = i + j`: one
  // SETELEM2OP); a read is one GETELEM2, which an operator taking it next may join
  // (IntoElementRead). So the common statements over grids cost one instruction, as the runs'
  // one step.
  int32_t Element2(int32_t o, int32_t size, int32_t popForm, const VMTSlot& index, uint16_t array, bool ofVariable) {
    const size_t n = stack.size();
    const uint16_t row = index.index, column = index.column;
    const uint8_t family = ofVariable ? VM_T_GETSELFELEM2 : VM_T_GETELEM2;
    if (popForm < 0) {
      EmitWork(VMTInstr{.op = family, .a = RegisterOf(n - 2), .b = array, .c = row, .t = VM_TPair(column, 0)});
      const int32_t pushedAt = stack[n - 2].pushedAt;
      stack.resize(n - 2);
      stack.push_back(VMTSlot{VM_T_IN_REGISTER, VM_TYPE_VAR, RegisterOf(n - 2), 0, pushedAt});
      NewRange(o + size);
      return o + size;
    }
    const size_t valueAt = popForm == VM_TYPE_INT ? n - 1 : n - 3;
    const VMTSlot value = stack[valueAt];
    if (!IsOperand(value)) return -1;
    if (!Materialise(0, n - 3)) return -1;  // what lies below: a store is an effect
    const auto form = [&](int f) { return static_cast<uint8_t>(family + f); };
    VMTInstr in{.a = array, .b = row, .c = column};
    if (bool constant; TakesOperator(o, value, valueAt, &in, &constant)) {
      in.op = form(constant ? VM_T_E2_SETOPK : VM_T_E2_SETOP);
      out->code.back() = in;
    } else if (value.kind == VM_T_CONSTANT_PUSH) {
      in.op = form(VM_T_E2_SETK);
      in.t = VM_TPair(0, value.index);
      EmitWork(in);
    } else {
      in.op = form(VM_T_E2_SET);
      in.t = VM_TPair(0, OperandRegister(valueAt));
      EmitWork(in);
    }
    stack.resize(n - 3);
    NewRange(o + size);
    return o + size;
  }

  // The real operator instructions (ADD .. ARITHK) and the bytecode operator one computes.
  static bool IsRealOperator(uint8_t op) { return op >= VM_T_ADD && op <= VM_T_ARITHK; }
  static uint8_t OperatorOf(const VMTInstr& in) {
    static constexpr uint8_t kOperators[] = {OP_ADD, OP_SUB, OP_MUL, 0};
    static_assert(VM_T_ADDK - VM_T_ADD == 4 && VM_T_ARITH - VM_T_ADD == 3, "operators in the order above, then their K forms");
    const uint8_t op = kOperators[(in.op - VM_T_ADD) % 4];
    return op ? op : in.x;
  }

  // A real operator one of whose operands is the value the operator just before computed into the
  // top register (`acc * k + 1.5`, `s += i mod 7`): the two become one CHAIN at the first's site,
  // which a hand-over finds as both would (the CHAIN writes nothing but its value, last). The
  // other operand is a local, a constant or a register as it stands.
  bool IntoChain(int32_t o, uint8_t op, const VMTSlot& left, const VMTSlot& right) {
    const size_t n = stack.size();
    const bool right_ = OperatorComputing(o, right, n - 1) != nullptr;
    if (!right_ && !OperatorComputing(o, left, n - 2)) return false;
    VMTInstr& first = out->code.back();
    const VMTSlot& d = right_ ? left : right;
    if (d.kind != VM_T_IN_REGISTER && d.kind != VM_T_LOCAL_PUSH && d.kind != VM_T_CONSTANT_PUSH) return false;
    const uint32_t flags = (d.kind == VM_T_CONSTANT_PUSH ? VM_T_CHAIN_CONSTANT : 0u) | (right_ ? VM_T_CHAIN_RIGHT : 0u);
    first = VMTInstr{.op = first.op >= VM_T_ADDK ? VM_T_CHAINK : VM_T_CHAIN, .x = OperatorOf(first),
                     .a = RegisterOf(n - 2), .b = first.b, .c = first.c, .t = VM_TChain(d.index, op, flags)};
    return true;
  }

  // A real operator whose right operand is the 2-D element just read, its left a local or a
  // register (`s += g[i, j]`): joined to the read, which then writes the operator's value.
  bool IntoElementRead(int32_t o, uint8_t op, const VMTSlot& left, const VMTSlot& right) {
    const size_t n = stack.size();
    if (right.kind != VM_T_IN_REGISTER || right.index != RegisterOf(n - 1) || !NothingSinceLast(o)) return false;
    if (left.kind != VM_T_LOCAL_PUSH && left.kind != VM_T_IN_REGISTER) return false;
    VMTInstr& get = out->code.back();
    if ((get.op != VM_T_GETELEM2 && get.op != VM_T_GETSELFELEM2) || get.a != right.index) return false;
    get.op = static_cast<uint8_t>(get.op + VM_T_E2_GETOP);
    get.x = op;
    get.a = RegisterOf(n - 2);
    get.t = VM_TPair(VM_TLow(get), left.index);
    return true;
  }

  // A comparison whose only use is the conditional branch after it: one J. Returns the offset
  // past the branch, or -1.
  int32_t Compare(int32_t o, uint8_t op, VMTSlot left, VMTSlot right) {
    const int32_t b = o + 4;
    if (b + 4 > code->length || label[static_cast<size_t>(b / 4)]) return -1;
    const uint32_t bw = VM_OriginalWord(code, b);
    const uint8_t bop = VM_WordOpcode(bw);
    if (bop != OP_BT && bop != OP_BF) return -1;
    const int32_t target = b + 4 * VM_WordBranchOffset(bw);
    if (!CanEnter(target) || !CanEnter(b + 4)) return -1;
    if (left.kind == VM_T_CONSTANT_PUSH && right.kind == VM_T_CONSTANT_PUSH) return -1;
    const size_t n = stack.size();
    // What lies below the operands is pushed (a branch is an effect); the operands are read
    // where they are.
    if (!Materialise(0, n - 2)) return -1;
    const uint16_t a = OperandRegister(n - 2);
    const bool constantRight = right.kind == VM_T_CONSTANT_PUSH;
    const uint16_t c = constantRight ? right.index : OperandRegister(n - 1);
    const int32_t compare = op - OP_SLT;
    VMTInstr in;
    in.op = static_cast<uint8_t>(VM_T_JLT + compare * 4 + (bop == OP_BF ? 1 : 0) + (constantRight ? 2 : 0));
    in.a = a;
    in.c = c;
    EmitWork(in, target);
    out->sites.back().after = b + 4;
    stack.resize(n - 2);
    return b + 4;
  }

  void Run() {
    const int32_t words = code->length / 4 + 1;
    label.assign(static_cast<size_t>(words), false);
    instructionAt.assign(static_cast<size_t>(words), kNoInstruction);
    for (int32_t o = 0; o + 4 <= code->length; o += 4) {
      if (!info->ShapeAt(o)) continue;
      const uint32_t w = VM_OriginalWord(code, o);
      if (VM_IsBranchOpcode(VM_WordOpcode(w))) {
        const int32_t t = o + 4 * VM_WordBranchOffset(w);
        if (t >= 0 && t <= code->length && (t & 3) == 0) label[static_cast<size_t>(t / 4)] = true;
      }
    }
    bool fresh = true;  // no path from the last instruction falls into the next
    int32_t o = 0;
    while (o < code->length) {
      const std::vector<uint8_t>* shape = info->ShapeAt(o);
      if (!shape) {  // not reached (or an operand's word)
        o += 4;
        fresh = true;
        continue;
      }
      if (fresh) {
        stack.clear();
        for (size_t d = 0; d < shape->size(); ++d)
          stack.push_back(VMTSlot{VM_T_IN_REGISTER, (*shape)[d], RegisterOf(d), 0, o});
        NewRange(o);
        fresh = false;
      } else if (label[static_cast<size_t>(o / 4)]) {
        if (!Materialise()) {  // an index pending where paths meet: the plain loop's
          Hand(o);
          fresh = true;
          continue;
        }
        NewRange(o);
      } else if (stack.empty() && rangeStart != o && !returning) {
        // A statement's start: an entry. (Past a dropped script call the entry stays at the
        // drop, with the value on the stack, where the plain loop comes back.)
        NewRange(o);
      }
      const uint32_t w = VM_OriginalWord(code, o);
      const bool representable = std::all_of(shape->begin(), shape->end(), Representable);
      int32_t next = -1;
      const size_t before = out->code.size();
      if (representable && !ForStep(o, &next)) next = Step(o, w);
      if (next < 0) {
        Hand(o);
        if (VM_WordOpcode(w) == OP_RET || VM_WordOpcode(w) == OP_EXIT) out->code.back().x = VM_T_LEAVES;
        o += InstructionSize(w);
        fresh = true;
        continue;
      }
      // Nothing falls through a plain branch or a switch; a FORSTEP goes on at its exit, past
      // its branch.
      const bool jumped = VM_WordOpcode(w) == OP_B ||
                          (out->code.size() > before && (out->code.back().op == VM_T_SWITCH || out->code.back().op == VM_T_RET));
      o = next;
      if (jumped) {
        fresh = true;
      } else if (out->code.size() > before && VM_TIsBranch(out->code.back().op)) {
        NewRange(o);  // past a branch: a new range
      }
    }
    // The end of the code: the plain loop's.
    if (fresh) {
      stack.clear();
      if (const std::vector<uint8_t>* shape = info->ShapeAt(code->length); shape && CanEnter(code->length))
        for (size_t d = 0; d < shape->size(); ++d)
          stack.push_back(VMTSlot{VM_T_IN_REGISTER, (*shape)[d], RegisterOf(d), 0, code->length});
    } else if (label[static_cast<size_t>(code->length / 4)] && !Materialise()) {
      stack.clear();  // (the hand-over at the end writes the pending pushes itself)
    }
    NewRange(code->length);
    Hand(code->length);
    out->code.back().x = VM_T_LEAVES;
  }
};

}  // namespace

namespace {

// Whether the older runs are built beside the form (the measuring build runs without them).
#ifdef QV_FORM_ONLY
constexpr bool kRunsBuilt = false;
#else
constexpr bool kRunsBuilt = true;
#endif

// A loop calling a built-in whose call a register run makes faster than the form: a text call of
// the scanning text built-ins, given a local's text lent (the form reads no local's text), and
// one element's access of a list or a grid (CALLBE, CALLBW: the call itself costs what the run's
// does, but the run keeps the loop's other values in its own registers: life took 34% more
// instructions in the form, qsort_list 11%). Its calls hand over, so that the loop keeps its runs
// as a loop with any hand-over does; without the runs only the text calls do. (A real form's call,
// CALLBF, is the form's: floor_calls 28% fewer instructions than its runs.)
void KeepRegisterRunLoops(VMTranslated* out) {
  const auto ownCall = [&](const VMTInstr& in) {
    if (in.op == VM_T_CALLBE || in.op == VM_T_CALLBW) return kRunsBuilt;
    return (in.op == VM_T_CALLB || in.op == VM_T_CALLBZ) && out->calls[in.b].fn->textCall;
  };
  const int32_t count = static_cast<int32_t>(out->code.size());
  for (int32_t i = 0; i < count; ++i) {
    const VMTInstr& in = out->code[static_cast<size_t>(i)];
    if ((in.op != VM_T_JMP && !VM_TIsForStep(in.op)) || in.t > i) continue;
    const int32_t first = std::max(0, in.t - 1);  // (a loop step's test is just before its body)
    const auto body = out->code.begin() + first, end = out->code.begin() + i + 1;
    if (std::none_of(body, end, ownCall)) continue;
    for (auto c = body; c != end; ++c)
      if (VM_TIsCall(c->op)) *c = VMTInstr{};
  }
}

#ifdef QV_TEST_SEAMS
// A test that a game's scripts reach every kind of instruction asks, through QV_FORM_KINDS, for
// the names of the kinds each translation made, one a line.
void NoteKindsMade(const VMTranslated& t) {
  const std::string& file = TestSeams_Get().formKinds;
  if (file.empty()) return;
  std::bitset<VM_T_OPS> made;
  for (const VMTInstr& in : t.code) made.set(in.op);
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    for (size_t op = 0; op < made.size(); ++op)
      if (made[op]) std::fprintf(f, "%s\n", VM_TranslatedOpName(static_cast<uint8_t>(op)));
    std::fclose(f);
  }
}
#endif

}  // namespace

void VM_Translate(const VMBuffer* code, VMTranslated* out) {
  *out = VMTranslated{};
  const VMVerifyInfo* info = code->verified.get();
  out->locals = static_cast<int32_t>(info->localIds.size());
  const int32_t words = code->length / 4 + 1;
  out->entry.assign(static_cast<size_t>(words), kNoInstruction);
  size_t deepest = 0;
  for (const std::vector<uint8_t>& s : info->shapes) deepest = std::max(deepest, s.size());
  out->registers = out->locals + static_cast<int32_t>(deepest) + 1;
  if (deepest + 1 > static_cast<size_t>(kMaxStack) || out->registers > 0xFFFF) {
    // Only the plain loop runs such code.
    out->registers = out->locals;
    out->code.push_back(VMTInstr{});
    out->sites.push_back(VMTSite{});
    return;
  }
  Translator t{code, info, out};
  t.Run();
  // Branch targets by instruction; entries at statements that translate without a hand-over.
  const int32_t count = static_cast<int32_t>(out->code.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t target = t.targetOffset[static_cast<size_t>(i)];
    if (target < 0) continue;
    int32_t to = t.instructionAt[static_cast<size_t>(target / 4)];
    if (to == kNoInstruction) to = count - 1;  // (never: every target starts a range)
    out->code[static_cast<size_t>(i)].t = to;
  }
  for (VMTSwitch& sw : out->switches)
    for (int32_t& to : sw.targets) {
      to = t.instructionAt[static_cast<size_t>(to / 4)];
      if (to == kNoInstruction) to = count - 1;  // (never, as above)
    }
  KeepRegisterRunLoops(out);
  // A statement the form does not take whole is handed over at its start, where the plain loop
  // may have a run for all of it.
  // One that leaves the code on a straight path (`return x`) leaves from its start too.
  for (int32_t i = 0; i < count; ++i) {
    if (!t.statementStart[static_cast<size_t>(i)]) continue;
    bool clean = true, leaves = true, returns = false;
    for (int32_t j = i; j < count && (j == i || !t.statementStart[static_cast<size_t>(j)]); ++j) {
      const VMTInstr& in = out->code[static_cast<size_t>(j)];
      if (in.op == VM_T_HAND) clean = false;
      if (in.op == VM_T_RET) returns = true;
      if ((in.op == VM_T_HAND && in.x != VM_T_LEAVES) || VM_TIsBranch(in.op) || in.op == VM_T_SWITCH) leaves = false;
    }
    const int32_t offset = out->sites[static_cast<size_t>(i)].offset;
    if (!clean) {
      out->code[static_cast<size_t>(i)] = VMTInstr{.x = leaves ? VM_T_LEAVES : uint8_t{0}};
      continue;
    }
    // (`return s` is no entry: the plain loop's runs return it as cheaply as the form's start
    // would, and the form runs it when it gets there itself.)
    if (offset < code->length && !(returns && leaves)) out->entry[static_cast<size_t>(offset / 4)] = i;
  }
  // A statement reading an argument outside any loop keeps its run: entering the form for it
  // alone costs more, and a script of such stores and a return is computed by its runs without
  // a frame (a value script). So does the rest of a statement past a script call outside any
  // loop: the runs that made the call go on with it.
  std::vector<bool> inLoop(static_cast<size_t>(count), false);
  for (int32_t i = 0; i < count; ++i) {
    const VMTInstr& in = out->code[static_cast<size_t>(i)];
    if (VM_TIsBranch(in.op) && in.t <= i) std::fill(inLoop.begin() + in.t, inLoop.begin() + i + 1, true);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t offset = out->sites[static_cast<size_t>(i)].offset;
    if (inLoop[static_cast<size_t>(i)] || offset >= code->length || out->entry[static_cast<size_t>(offset / 4)] != i)
      continue;
    bool keep = out->sites[static_cast<size_t>(i)].slotCount == 0;
    for (int32_t j = i; j < count && (j == i || !t.statementStart[static_cast<size_t>(j)]); ++j)
      if (out->code[static_cast<size_t>(j)].op == VM_T_ARG) keep = false;
    if (!keep) out->entry[static_cast<size_t>(offset / 4)] = kNoInstruction;
  }
  // Where the form goes on in the code when it calls it (its start) and when a script it called
  // returns (past each CALLS): an instruction at that offset that is no hand-over, the stack
  // there (the call's value on top) each value in its own register.
  const auto goesOnAt = [&](int32_t offset) {
    if (offset >= code->length) return kNoInstruction;
    const int32_t i = t.instructionAt[static_cast<size_t>(offset / 4)];
    if (i == kNoInstruction || i >= count || out->code[static_cast<size_t>(i)].op == VM_T_HAND) return kNoInstruction;
    const VMTSite& s = out->sites[static_cast<size_t>(i)];
    const std::vector<uint8_t>* shape = info->ShapeAt(offset);
    if (s.offset != offset || !shape || shape->size() != static_cast<size_t>(s.slotCount)) return kNoInstruction;
    for (int32_t d = 0; d < s.slotCount; ++d) {
      const VMTSlot& slot = out->slots[static_cast<size_t>(s.firstSlot + d)];
      if (slot.kind != VM_T_IN_REGISTER || slot.index != out->locals + d || slot.type != (*shape)[static_cast<size_t>(d)])
        return kNoInstruction;
    }
    return i;
  };
  out->start = goesOnAt(0);
  out->resume.assign(static_cast<size_t>(words), kNoInstruction);
  for (const VMTScriptCall& c : out->scriptCalls) out->resume[static_cast<size_t>(c.next / 4)] = goesOnAt(c.next);
  // A loop with a hand-over in it stays the plain loop's and its runs': entered at its
  // statements, it would go back and forth at every turn. (One that leaves the code does not
  // come back.)
  for (int32_t i = 0; i < count; ++i) {
    const VMTInstr& in = out->code[static_cast<size_t>(i)];
    if ((in.op != VM_T_JMP && !VM_TIsForStep(in.op) && in.op != VM_T_WITHNEXT) || in.t > i) continue;
    const auto first = out->code.begin() + in.t, last = out->code.begin() + i + 1;
    if (std::none_of(first, last, [](const VMTInstr& x) { return x.op == VM_T_HAND && x.x != VM_T_LEAVES; }))
      continue;
    for (int32_t j = in.t; j <= i; ++j) {
      const int32_t offset = out->sites[static_cast<size_t>(j)].offset;
      if (offset < code->length && out->entry[static_cast<size_t>(offset / 4)] == j)
        out->entry[static_cast<size_t>(offset / 4)] = kNoInstruction;
    }
  }
#ifdef QV_TEST_SEAMS
  NoteKindsMade(*out);
#endif
}
