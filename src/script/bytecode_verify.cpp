// The bytecode verifier. Bytecode may come from a file, so nothing runs until every instruction
// has been decoded inside the buffer, every branch lands on an instruction of the same buffer,
// every string number and id is in range, and every path agrees on the types on the stack. The
// stack shapes it records let the machine release exactly the slots that `exit`, the end of the
// code or an error discard.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "core/builtin_table.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/vm_scripts.h"

namespace {

using Shape = std::vector<uint8_t>;

// One pass over one buffer. Run marks where instructions start, then follows each path from offset
// 0: Step works out the stack an instruction leaves, and Reach records it at every successor and
// queues those seen for the first time. The first failure unwinds through the false returns.
struct Verifier {
  VMBuffer* code;
  const VMVerifyLimits& limits;
  char* error;
  int32_t errorSize;
  std::vector<uint8_t> isStart;  // per word: an instruction starts here
  std::vector<int32_t> shapeAt;  // per word (+1 for the end): interned shape or -1
  std::map<Shape, int32_t> intern;
  std::vector<Shape> shapes;
  std::vector<int32_t> work;
  int32_t maxBytes = 0;

  // Attribute positions count the implicit this, so the format is argument 3. The prefix for
  // offset 16, "bytecode at 0x00000010: ", takes 24 characters; the detail is appended only if
  // errorSize is larger than that. It returns false so that callers can fail and return in one
  // statement.
  bool Fail(int32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (error && errorSize > 0) {
      int n = std::snprintf(error, errorSize, "bytecode at 0x%08x: ", static_cast<unsigned>(offset));
      if (n < 0) n = 0;
      if (n < errorSize) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(error + n, errorSize - n, format, ap);
        va_end(ap);
      }
    }
    return false;
  }

  // Equal stacks get one id, an index into shapes, so comparing two stacks later is an integer
  // comparison. The running maximum grows here because every recorded stack passes through: {.v,
  // .i} counts 24 + 8 = 32 bytes.
  int32_t Intern(const Shape& s) {
    auto it = intern.find(s);
    if (it != intern.end()) return it->second;
    int32_t id = static_cast<int32_t>(shapes.size());
    shapes.push_back(s);
    intern.emplace(s, id);
    int32_t bytes = 0;
    for (uint8_t t : s) bytes += VM_SlotSize(t);
    if (bytes > maxBytes) maxBytes = bytes;
    return id;
  }

  // Joins a path reaching `target` with the shape it brings.
  bool Reach(int32_t from, int32_t target, const Shape& s) {
    // The range test must come first, since isStart is indexed next. A target equal to length is
    // allowed: it is the end of the code, which has its own entry in shapeAt but no instruction.
    if (target < 0 || target > code->length || (target & 3))
      return Fail(from, "branch target 0x%x outside the code", static_cast<unsigned>(target));
    if (target < code->length && !isStart[target / 4])
      return Fail(from, "branch target 0x%x is not an instruction", static_cast<unsigned>(target));
    int32_t id = Intern(s);
    int32_t& slot = shapeAt[target / 4];
    // Only the first arrival queues the target, so each instruction is stepped at most once and
    // loops terminate.
    if (slot == -1) {
      slot = id;
      if (target < code->length) work.push_back(target);
      return true;
    }
    // A later arrival must bring the identical stack. A loop body that leaves one extra .i fails
    // here when it branches back, because the loop head was recorded without it.
    if (slot != id)
      return Fail(from, "paths reach 0x%x with different stacks", static_cast<unsigned>(target));
    return true;
  }

  // Types a stack slot may have. Floats and the immediate marker are excluded, so neither appears
  // in a shape; an immediate push is recorded as .i.
  static bool ValueType(uint8_t t) { return t <= VM_TYPE_STRING && t != VM_TYPE_FLOAT; }

  bool Pop(int32_t at, Shape& s, uint8_t want) {
    if (s.empty()) return Fail(at, "stack underflow");
    if (s.back() != want)
      return Fail(at, "expected %s on the stack, found %s", VM_TypeSuffix(want),
                  VM_TypeSuffix(s.back()));
    s.pop_back();
    return true;
  }

  // The mask strips the flag bits, so the id cannot be negative. User ids are counted from
  // VARIABLE_ID_USER_BASE: with a userVariableCount of 3, the base, base + 1 and base + 2 pass and
  // base + 3 fails.
  bool CheckVariable(int32_t at, uint32_t ref) {
    const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
    if (id < VARIABLE_ID_USER_BASE) {
      if (limits.builtinVariableCount >= 0 && id >= limits.builtinVariableCount)
        return Fail(at, "variable id %d out of range", id);
    } else if (limits.userVariableCount >= 0 &&
               id - VARIABLE_ID_USER_BASE >= limits.userVariableCount) {
      return Fail(at, "variable id %d out of range", id);
    }
    return true;
  }

  // Index and scope of a variable reference, popped in that order.
  bool PopReference(int32_t at, Shape& s, uint32_t ref) {
    // An index, when there is one, lies above the scope. A reference with an immediate scope and
    // no index takes nothing from the stack.
    if (!(ref & VARREF_NO_INDEX) && !Pop(at, s, VM_TYPE_INT)) return false;
    if (!(ref & VARREF_SCOPE_IMMEDIATE) && !Pop(at, s, VM_TYPE_INT)) return false;
    return true;
  }

  bool CheckFunction(int32_t at, int32_t id) {
    // The id arrives as an unsigned operand word cast to signed, so a word with its top bit set
    // shows up here as negative.
    if (id < 0) return Fail(at, "function id %d out of range", id);
    if (id < FUNCTION_ID_SCRIPT_BASE) {
      if (limits.builtinFunctionCount >= 0 && id >= limits.builtinFunctionCount)
        return Fail(at, "function id %d out of range", id);
    } else if (id < FUNCTION_ID_EXTENSION_BASE) {
      if (limits.scriptCount >= 0 && id - FUNCTION_ID_SCRIPT_BASE >= limits.scriptCount)
        return Fail(at, "script id %d out of range", id);
    }
    return true;
  }

  // Applies one instruction to the shape; sets the successors it can reach.
  bool Step(int32_t at, Shape s) {
    const uint32_t w = code->Word(at);
    const uint8_t op = VM_WordOpcode(w);
    const uint8_t lo = VM_WordLowType(w), hi = VM_WordHighType(w);
    const int32_t imm = VM_WordImmediate(w);
    // Bit 0x40 of the opcode says that an operand follows. Run's first pass uses the same rule and
    // has already checked that the operand fits, so reading the word at + 4 stays inside the
    // buffer.
    const int32_t size = (op & 0x40) ? VM_OperandSize(static_cast<uint8_t>(w >> 16)) : 0;
    const int32_t next = at + 4 + size;
    uint32_t operand = 0;
    if (size >= 4) operand = code->Word(at + 4);

    switch (op) {
      case OP_CONV:
        if (!ValueType(lo) || !ValueType(hi) || lo == hi)
          return Fail(at, "malformed conversion");
        if (!Pop(at, s, lo)) return false;
        s.push_back(hi);
        break;
      case OP_MUL: case OP_DIV: case OP_REM: case OP_MOD: case OP_ADD: case OP_SUB:
      case OP_AND: case OP_OR: case OP_XOR: case OP_SHL: case OP_SHR: case OP_SLT:
      case OP_SLE: case OP_SEQ: case OP_SNE: case OP_SGE: case OP_SGT: {
        if (!ValueType(lo) || !ValueType(hi)) return Fail(at, "malformed operand types");
        // The low type is the right operand, pushed last and so popped first; the high type is the
        // left one.
        if (!Pop(at, s, lo) || !Pop(at, s, hi)) return false;
        uint8_t r = VM_BinaryResultType(op, hi, lo);
        // A pair that cannot work still passes: it is recorded as leaving a .v, so checking
        // continues with a definite type.
        s.push_back(r == 0xFF ? VM_TYPE_VAR : r);
        break;
      }
      case OP_NEG: case OP_NOT:
        if (!ValueType(lo)) return Fail(at, "malformed operand type");
        if (!Pop(at, s, lo)) return false;
        s.push_back(lo);
        break;
      case OP_POP: {
        if (lo != VM_TYPE_INT && lo != VM_TYPE_VAR) return Fail(at, "malformed pop");
        if (!ValueType(hi)) return Fail(at, "malformed pop value type");
        if (!CheckVariable(at, operand)) return false;
        // The low type gives the order on the stack. With .i the value is on top of the index and
        // scope; with .v it is beneath them, so it is popped after the reference.
        if (lo == VM_TYPE_INT && !Pop(at, s, hi)) return false;
        if (!PopReference(at, s, operand)) return false;
        if (lo == VM_TYPE_VAR && !Pop(at, s, hi)) return false;
        break;
      }
      case OP_DUP: {
        if (!ValueType(lo)) return Fail(at, "malformed dup");
        if (imm < 0 || imm > 255) return Fail(at, "malformed dup count");
        // The immediate is the count less one: dup.i with 1 needs two .i on top and leaves four.
        const size_t n = static_cast<size_t>(imm) + 1;
        if (s.size() < n) return Fail(at, "stack underflow");
        for (size_t i = s.size() - n; i < s.size(); ++i)
          if (s[i] != lo) return Fail(at, "dup of mixed types");
        for (size_t i = 0; i < n; ++i) s.push_back(lo);
        break;
      }
      case OP_RET:
        if (lo != VM_TYPE_VAR) return Fail(at, "ret must return a variable value");
        if (!Pop(at, s, lo)) return false;
        return true;  // no successor
      // Any stack is accepted at exit; what remains is the recorded shape, from which the slots to
      // discard are known.
      case OP_EXIT:
        return true;
      case OP_POPZ:
        // Type codes above .s name no stack value, so such a popz leaves the shape alone.
        if (lo <= VM_TYPE_STRING) {
          if (lo == VM_TYPE_FLOAT) return Fail(at, "malformed popz");
          if (!Pop(at, s, lo)) return false;
        }
        break;
      case OP_B:
        return Reach(at, at + 4 * VM_WordBranchOffset(w), s);
      case OP_BT: case OP_BF:
        if (s.empty() || (s.back() != VM_TYPE_BOOL && s.back() != VM_TYPE_INT))
          return Fail(at, "branch condition is not a boolean");
        // The condition is removed before Reach, so the taken and the untaken path both start
        // without it.
        s.pop_back();
        if (!Reach(at, at + 4 * VM_WordBranchOffset(w), s)) return false;
        break;
      case OP_PUSHENV:
        if (!Pop(at, s, VM_TYPE_INT)) return false;
        if (!Reach(at, at + 4 * VM_WordBranchOffset(w), s)) return false;
        break;
      case OP_POPENV:
        // An ordinary popenv may go back to its target or fall through, so both get the same
        // shape. The leaving form has no target and only falls through.
        if (w != VM_WORD_LEAVE_WITH && !Reach(at, at + 4 * VM_WordBranchOffset(w), s))
          return false;
        break;
      case OP_PUSH:
        switch (lo) {
          case VM_TYPE_DOUBLE: case VM_TYPE_INT: case VM_TYPE_LONG: case VM_TYPE_BOOL:
            s.push_back(lo);
            break;
          case VM_TYPE_IMM:
            s.push_back(VM_TYPE_INT);
            break;
          case VM_TYPE_STRING:
            if (static_cast<int32_t>(operand) < 0 ||
                static_cast<int32_t>(operand) >= code->stringCount || !code->strings)
              return Fail(at, "string number %d out of range", static_cast<int32_t>(operand));
            s.push_back(lo);
            break;
          case VM_TYPE_VAR:
            if (!CheckVariable(at, operand) || !PopReference(at, s, operand)) return false;
            s.push_back(lo);
            break;
          default:
            return Fail(at, "malformed push");
        }
        break;
      case OP_CALL:
        if (lo != VM_TYPE_INT) return Fail(at, "malformed call");
        if (!CheckFunction(at, static_cast<int32_t>(operand))) return false;
        if (imm < 0) return Fail(at, "negative argument count");
        // Every argument must already be converted to .v; the call replaces them all with one .v
        // result, even when the count is 0.
        for (int32_t i = 0; i < imm; ++i)
          if (!Pop(at, s, VM_TYPE_VAR)) return false;
        s.push_back(VM_TYPE_VAR);
        break;
      case OP_BREAK:
        if ((w & 0xFFFF) == static_cast<uint32_t>(VM_BREAK_INDEX_CHECK) &&
            (s.empty() || s.back() != VM_TYPE_INT))
          return Fail(at, "index check without an index");
        break;
      default:
        break;  // does nothing when run
    }
    // Shared by all cases that fall through. After the last instruction, next equals length and
    // the end of the code gets its shape.
    return Reach(at, next, s);
  }

  // Gives a frame slot to every variable a reached instruction may name as a local.
  void NumberLocals(VMVerifyInfo* info) const {
    std::vector<int32_t>& ids = info->localIds;
    for (int32_t o = 0; o < code->length; o += 4) {
      // Skips unreached code and operand words alike, since Reach refuses a target that does not
      // start an instruction. An operand that happens to look like a push therefore adds no local.
      if (shapeAt[o / 4] < 0) continue;
      const uint32_t w = code->Word(o);
      const uint8_t op = VM_WordOpcode(w);
      if (op != OP_POP && !(op == OP_PUSH && VM_WordLowType(w) == VM_TYPE_VAR)) continue;
      const uint32_t ref = code->Word(o + 4);
      if (VM_RefMayBeLocal(w, ref)) ids.push_back(static_cast<int32_t>(ref & VARREF_ID_MASK));
    }
    // Sorting and removing duplicates makes the position in the list the slot number and allows
    // LocalSlotOf its binary search.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }

  bool Run(VMVerifyInfo* info) {
    if (code->length < 0 || (code->length & 3) || (code->length > 0 && !code->data))
      return Fail(0, "length %d is not a whole number of words", code->length);
    const size_t words = static_cast<size_t>(code->length) / 4;
    isStart.assign(words, 0);
    shapeAt.assign(words + 1, -1);
    // Decodes straight through before any path is followed, as Reach needs the starts even for
    // forward branches. An instruction with an 8-byte operand at offset 0 marks word 0 and moves
    // on to offset 12, so a branch to 4 or 8 is refused.
    for (int32_t o = 0; o < code->length;) {
      isStart[o / 4] = 1;
      const uint32_t w = code->Word(o);
      const uint8_t op = VM_WordOpcode(w);
      const int32_t size = (op & 0x40) ? VM_OperandSize(static_cast<uint8_t>(w >> 16)) : 0;
      if (o + 4 + size > code->length) return Fail(o, "operand runs past the end");
      o += 4 + size;
    }
    if (words > 0 && !Reach(0, 0, Shape{})) return false;
    while (!work.empty()) {
      int32_t at = work.back();
      work.pop_back();
      if (!Step(at, shapes[shapeAt[at / 4]])) return false;
    }
    // With no instructions nothing calls Reach, so the end is given the empty stack here.
    if (words == 0) shapeAt[0] = Intern(Shape{});
    NumberLocals(info);
    // Moved out only after NumberLocals, which still reads shapeAt.
    info->shapeAtWord = std::move(shapeAt);
    info->shapes = std::move(shapes);
    info->maxStackBytes = maxBytes;
    return true;
  }
};

}  // namespace

int32_t VMVerifyInfo::LocalSlotOf(int32_t id) const {
  const auto it = std::lower_bound(localIds.begin(), localIds.end(), id);
  // lower_bound gives the first id not less than the one sought, hence the equality test. With ids
  // {5, 9, 12}, 9 gives slot 1, while 10 stops at 12 and gives -1.
  return it != localIds.end() && *it == id ? static_cast<int32_t>(it - localIds.begin()) : -1;
}

VMVerifyLimits VM_CurrentLimits() {
  VMVerifyLimits l;
  l.builtinVariableCount = Variable_BuiltInCount();
  l.userVariableCount = Code_Variable_UserCount();
  l.builtinFunctionCount = Code_Function_Count();
  l.scriptCount = VM_ScriptCount();
  return l;
}

bool VM_VerifyWithLimits(VMBuffer* code, const VMVerifyLimits& limits, char* error,
                         int32_t errorSize) {
  if (error && errorSize > 0) error[0] = 0;
  if (!code) return false;
  // Dropped before checking, so a buffer that fails a second verification does not keep its
  // earlier result.
  code->verified.reset();
  auto info = std::make_unique<VMVerifyInfo>();
  Verifier v{code, limits, error, errorSize};
  if (!v.Run(info.get())) return false;
  code->verified = std::move(info);
  VM_RegisterBuffer(code);
  return true;
}

bool VM_Verify(VMBuffer* code, char* error, int32_t errorSize) {
  // The verifier holds the limits by reference; this temporary lives until the call returns, which
  // is long enough.
  return VM_VerifyWithLimits(code, VM_CurrentLimits(), error, errorSize);
}
