// The code generator. It tracks the type of every value the emitted code leaves on the stack,
// so each instruction names its operand types and conversions appear only where a type must
// change. Forward branches wait on labels that patch them when placed.
#include "script/codegen.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/memory_manager.h"
#include "core/text_block.h"
#include "core/variables.h"
#include "script/bytecode.h"
#include "script/code_node.h"
#include "script/lexer.h"

namespace {

// A branch word keeps its offset in the low 24 bits as a signed count of words, so the furthest
// reach used in either direction is 8388607 words.
constexpr int32_t kMaxBranchWords = (1 << 23) - 1;

// A branch target that can be used before its place in the code is known. Branches made earlier
// are listed in patches and get their offset when the label is placed; later ones read position
// directly.
struct Label {
  int32_t position = -1;        // word index once placed
  std::vector<int32_t> patches;  // word indices of branches waiting for it
  // Counts the break statements that aim at this label; a with statement reads it to learn whether
  // it needs a separate way out.
  int32_t breaks = 0;
};

// Outlives the generator, so that the pairs of one compile can be fetched afterwards through
// CodeGen_TakeLineInfo.
struct LineInfoState {
  bool on = false;
  std::vector<VMLinePair> last;  // of the last compile
};
LineInfoState& LineInfo() {
  static LineInfoState state;
  return state;
}

// Turns one tree into instruction words. The types vector mirrors what the machine's stack will
// hold at the point being generated, so an emitted word that pushes or pops must be matched by
// PushType or PopType; otherwise later instructions would name wrong operand types.
class Generator {
 public:
  std::vector<uint32_t> words;
  std::vector<VMLinePair> lines;
  std::vector<char*> pool;
  std::map<std::string, int32_t> poolIndex;
  std::vector<uint8_t> types;
  Label* breakLabel = nullptr;
  Label* continueLabel = nullptr;
  // Values of the switches being generated; a continue discards those opened since its loop.
  std::vector<uint8_t> switchTypes;
  // The size of switchTypes when the innermost loop began; entries from there on belong to
  // switches inside that loop.
  size_t continueSwitchBase = 0;
  bool failed = false;
  std::string error;

  // Frees the texts still held here, as after a failed compile. On success they have gone to the
  // buffer and the pool is empty.
  ~Generator() {
    for (char* s : pool) QV_FREE(s);
  }

  void Emit(uint32_t w) { words.push_back(w); }
  // Copies the operand bitwise into whole words; n must be 4 or 8, since w has room for two.
  void EmitOperand(const void* p, size_t n) {
    uint32_t w[2] = {0, 0};
    std::memcpy(w, p, n);
    for (size_t i = 0; i < n / 4; ++i) words.push_back(w[i]);
  }

  void PushType(uint8_t t) { types.push_back(t); }
  uint8_t PopType() {
    if (types.empty()) return VM_TYPE_IMM;
    uint8_t t = types.back();
    types.pop_back();
    return t;
  }

  void Fail(const char* message) {
    // Keeps the first message, as later ones may only follow from it.
    if (!failed) error = message;
    failed = true;
  }

  void Branch(uint8_t op, Label& l) {
    // Offsets count from the branch word itself: a branch at word 10 to a label at word 2 gets -8.
    const int32_t here = static_cast<int32_t>(words.size());
    if (l.position >= 0) {
      const int32_t off = l.position - here;
      if (off < -kMaxBranchWords || off > kMaxBranchWords) Fail("code too large for a branch");
      Emit(VM_MakeBranch(op, off));
    } else {
      l.patches.push_back(here);
      Emit(VM_MakeBranch(op, 0));
    }
  }

  void Place(Label& l) {
    l.position = static_cast<int32_t>(words.size());
    for (int32_t at : l.patches) {
      const int32_t off = l.position - at;
      if (off > kMaxBranchWords) Fail("code too large for a branch");
      // Keeps the opcode in the top byte and fills in the offset: a branch waiting at word 5 for a
      // label placed at word 12 gets 7.
      words[at] = (words[at] & 0xFF000000u) | (static_cast<uint32_t>(off) & 0xFFFFFFu);
    }
    l.patches.clear();
  }

  // Converts the value on top to `to` (nothing when it already has that type).
  void Convert(uint8_t to) {
    const uint8_t from = PopType();
    if (from != to) Emit(VM_MakeWord(OP_CONV, from, to));
    PushType(to);
  }

  // Gives equal texts one pool number, so a string used twice is stored once. A null text counts
  // as an empty one.
  int32_t StringNumber(const char* text) {
    std::string key = text ? text : "";
    auto it = poolIndex.find(key);
    if (it != poolIndex.end()) return it->second;
    // A text, which a value may hold as it is (lent to a built-in that only reads it).
    pool.push_back(Text_Make(key.data(), key.size()));
    const int32_t n = static_cast<int32_t>(pool.size()) - 1;
    poolIndex.emplace(std::move(key), n);
    return n;
  }

  void PushInt(int32_t v) {
    Emit(VM_MakeWord(OP_PUSH, VM_TYPE_INT, 0));
    EmitOperand(&v, 4);
    PushType(VM_TYPE_INT);
  }

  // ---- expressions ----

  void Constant(const CodeNode& n) {
    if (ScriptValue_Kind(n.constant) == VALUE_STRING) {
      const int32_t s = StringNumber(n.constant.str);
      Emit(VM_MakeWord(OP_PUSH, VM_TYPE_STRING, 0));
      EmitOperand(&s, 4);
      PushType(VM_TYPE_STRING);
      return;
    }
    // A constant that is neither a string nor a real is pushed as zero.
    const double d = ScriptValue_Kind(n.constant) == VALUE_REAL ? n.constant.real : 0.0;
    // Picks the smallest form that holds the number: 3.5 goes out as a double, 100 inside the
    // instruction word, 70000 as an int, 3000000000 as a long, and 1e19, beyond the long range, as
    // a double again.
    if (!std::isfinite(d) || d != std::trunc(d)) {
      Emit(VM_MakeWord(OP_PUSH, VM_TYPE_DOUBLE, 0));
      EmitOperand(&d, 8);
      PushType(VM_TYPE_DOUBLE);
    } else if (d >= -32768 && d <= 32767) {
      Emit(VM_MakeWord(OP_PUSH, VM_TYPE_IMM, 0, static_cast<int32_t>(d)));
      PushType(VM_TYPE_INT);
    } else if (d >= INT32_MIN && d <= INT32_MAX) {
      PushInt(static_cast<int32_t>(d));
    } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      // The cast is defined only within the range just tested. The upper bound is strict because
      // 2^63 can be held by a double but not by an int64_t.
      const int64_t l = static_cast<int64_t>(d);
      Emit(VM_MakeWord(OP_PUSH, VM_TYPE_LONG, 0));
      EmitOperand(&l, 8);
      PushType(VM_TYPE_LONG);
    } else {
      Emit(VM_MakeWord(OP_PUSH, VM_TYPE_DOUBLE, 0));
      EmitOperand(&d, 8);
      PushType(VM_TYPE_DOUBLE);
    }
  }

  void Call(const CodeNode& n) {
    // Arguments are generated from last to first, which leaves the first one on top of the stack.
    // They are converted to var one by one, since Convert reaches only the top value.
    for (int32_t i = n.childCount - 1; i >= 0; --i) {
      Expression(n.children[i]);
      Convert(VM_TYPE_VAR);
    }
    // The call consumes its arguments, whose number goes into the instruction word, and leaves one
    // var in their place.
    for (int32_t i = 0; i < n.childCount; ++i) PopType();
    Emit(VM_MakeWord(OP_CALL, VM_TYPE_INT, 0, n.childCount));
    const int32_t id = n.value;
    EmitOperand(&id, 4);
    PushType(VM_TYPE_VAR);
  }

  // A resolved target the immediate can hold: its immediate and reference bits.
  static bool ImmediateScope(int32_t target, int32_t* imm, uint32_t* bits) {
    // A target of INSTANCE_ID_BASE + 5 becomes immediate 5 with VARREF_INSTANCE_ID set. When the
    // result does not fit 16 signed bits, the caller drops both outputs and pushes the full
    // target.
    int32_t v = target;
    *bits = VARREF_SCOPE_IMMEDIATE;
    if (target >= INSTANCE_ID_BASE) {
      v = target - INSTANCE_ID_BASE;
      *bits |= VARREF_INSTANCE_ID;
    }
    *imm = v;
    return v >= -32768 && v <= 32767;
  }

  // Pushes what a variable reference takes from the stack and returns its reference word bits
  // and immediate: scope (unless immediate) and index (unless none).
  uint32_t Reference(const CodeNode& n, int32_t* imm) {
    *imm = 0;
    // Masking the id keeps it clear of the flag bits that are added to the same word.
    uint32_t ref = static_cast<uint32_t>(n.value) & VARREF_ID_MASK;
    if (n.kind == NODE_RESOLVED_VARIABLE) {
      uint32_t bits;
      if (ImmediateScope(n.target, imm, &bits)) return ref | bits | VARREF_NO_INDEX;
      // Too large for the immediate: the target goes on the stack.
      *imm = 0;
      PushInt(n.target);
      return ref | VARREF_NO_INDEX;
    }
    if (n.childCount < 1) {
      Fail("variable without a target");
      return ref | VARREF_NO_INDEX;
    }
    Expression(n.children[0]);
    Convert(VM_TYPE_INT);
    if (n.childCount == 1) return ref | VARREF_NO_INDEX;
    Expression(n.children[1]);
    Convert(VM_TYPE_INT);
    // Two indexes are folded into one number, the first times ARRAY_ROW_STRIDE plus the second, so
    // [2, 3] becomes 2 * ARRAY_ROW_STRIDE + 3 and the reference still takes a single index from
    // the stack.
    if (n.childCount >= 3) {
      PushInt(ARRAY_ROW_STRIDE);
      Binary(OP_MUL, VM_TYPE_INT, VM_TYPE_INT);
      Expression(n.children[2]);
      Convert(VM_TYPE_INT);
      Binary(OP_ADD, VM_TYPE_INT, VM_TYPE_INT);
    }
    return ref;
  }

  // Pops the reference's operands off the type stack.
  void DropReference(uint32_t ref) {
    // The index was pushed after the scope, so it comes off first.
    if (!(ref & VARREF_NO_INDEX)) PopType();
    if (!(ref & VARREF_SCOPE_IMMEDIATE)) PopType();
  }

  void ReadVariable(const CodeNode& n) {
    int32_t imm;
    const uint32_t ref = Reference(n, &imm);
    // The read takes its scope and index off the stack before it pushes the value, and the type
    // stack follows in that order.
    DropReference(ref);
    Emit(VM_MakeWord(OP_PUSH, VM_TYPE_VAR, 0, imm));
    Emit(ref);
    PushType(VM_TYPE_VAR);
  }

  // Emits a binary operator over the two types on top (already popped by the caller's view).
  void Binary(uint8_t op, uint8_t left, uint8_t right) {
    PopType();
    PopType();
    // The right operand's type comes first in the word, as that operand was pushed last and lies
    // on top.
    Emit(VM_MakeWord(op, right, left));
    // A result type of 0xFF is tracked as var.
    uint8_t r = VM_BinaryResultType(op, left, right);
    PushType(r == 0xFF ? VM_TYPE_VAR : r);
  }

  // Maps an operator token to its opcode, or to 0 when there is none. Inside an expression the
  // assignment token compares, just as the equality token does. Logical and bitwise operators
  // share opcodes; the operand types that Adjust sets, bool or int, tell them apart.
  static uint8_t BinaryOpcode(int32_t token) {
    switch (token) {
      case TOKEN_ASSIGN: case TOKEN_EQUAL: return OP_SEQ;
      case TOKEN_LESS: return OP_SLT;
      case TOKEN_LESS_EQUAL: return OP_SLE;
      case TOKEN_NOT_EQUAL: return OP_SNE;
      case TOKEN_GREATER_EQUAL: return OP_SGE;
      case TOKEN_GREATER: return OP_SGT;
      case TOKEN_AND: case TOKEN_BIT_AND: return OP_AND;
      case TOKEN_OR: case TOKEN_BIT_OR: return OP_OR;
      case TOKEN_XOR: case TOKEN_BIT_XOR: return OP_XOR;
      case TOKEN_PLUS: return OP_ADD;
      case TOKEN_MINUS: return OP_SUB;
      case TOKEN_TIMES: return OP_MUL;
      case TOKEN_DIVIDE: return OP_DIV;
      case TOKEN_DIV: return OP_REM;
      case TOKEN_MOD: return OP_MOD;
      case TOKEN_SHIFT_LEFT: return OP_SHL;
      case TOKEN_SHIFT_RIGHT: return OP_SHR;
      default: return 0;
    }
  }

  // The conversion an operand of the operator gets before the instruction.
  void Adjust(int32_t token) {
    const uint8_t t = types.empty() ? VM_TYPE_IMM : types.back();
    switch (token) {
      case TOKEN_AND: case TOKEN_OR: case TOKEN_XOR:
        if (t != VM_TYPE_BOOL) Convert(VM_TYPE_BOOL);
        break;
      case TOKEN_BIT_OR: case TOKEN_BIT_AND: case TOKEN_BIT_XOR: case TOKEN_SHIFT_LEFT:
      case TOKEN_SHIFT_RIGHT:
        if (t != VM_TYPE_INT) Convert(VM_TYPE_INT);
        break;
      case TOKEN_PLUS: case TOKEN_MINUS: case TOKEN_TIMES: case TOKEN_DIVIDE: case TOKEN_DIV:
      case TOKEN_MOD:
        // Arithmetic keeps the operand types as they are, except that a bool becomes an int.
        if (t == VM_TYPE_BOOL) Convert(VM_TYPE_INT);
        break;
      default:
        break;
    }
  }

  // Generates code that leaves the value of the node on the stack and its type on top of types,
  // where callers read it with types.back(). Operands are generated by recursion before the
  // instruction that uses them.
  void Expression(const CodeNode& n) {
    switch (n.kind) {
      case NODE_CONSTANT: Constant(n); return;
      case NODE_CALL: Call(n); return;
      case NODE_VARIABLE: case NODE_RESOLVED_VARIABLE: ReadVariable(n); return;
      case NODE_UNARY: {
        if (n.childCount < 1) break;
        Expression(n.children[0]);
        const uint8_t t = types.back();
        if (n.value == TOKEN_NOT) {
          // A string reaches the instruction unconverted; other types become bool first.
          if (t != VM_TYPE_BOOL && t != VM_TYPE_STRING) Convert(VM_TYPE_BOOL);
          Emit(VM_MakeWord(OP_NOT, types.back(), 0));
        } else if (n.value == TOKEN_MINUS) {
          Emit(VM_MakeWord(OP_NEG, t, 0));
        } else if (n.value == TOKEN_BIT_NOT) {
          // Numbers that may have a fraction, and vars, become int; an int or long operand keeps
          // its width.
          if (t == VM_TYPE_DOUBLE || t == VM_TYPE_FLOAT || t == VM_TYPE_VAR) Convert(VM_TYPE_INT);
          Emit(VM_MakeWord(OP_NOT, types.back(), 0));
        }
        return;
      }
      case NODE_BINARY: {
        if (n.childCount < 2) break;
        const uint8_t op = BinaryOpcode(n.value);
        Expression(n.children[0]);
        // The left operand must be adjusted before the right one is generated, because a
        // conversion acts only on the top of the stack.
        Adjust(n.value);
        Expression(n.children[1]);
        Adjust(n.value);
        if (!op) {
          Fail("unknown binary operator");
          return;
        }
        const uint8_t right = types.back();
        const uint8_t left = types[types.size() - 2];
        Binary(op, left, right);
        return;
      }
      default:
        break;
    }
    // Not an expression: a value all the same, so the stack stays as the type stack says.
    Fail("malformed expression");
    Emit(VM_MakeWord(OP_PUSH, VM_TYPE_IMM, 0, 0));
    PushType(VM_TYPE_INT);
  }

  // ---- stores ----

  void Store(const CodeNode& var, uint8_t valueType) {
    // The value to store is already on the stack, and the reference's scope and index go on top of
    // it. Their types therefore come off before the type of the value.
    int32_t imm;
    const uint32_t ref = Reference(var, &imm);
    DropReference(ref);
    PopType();  // the value
    Emit(VM_MakeWord(OP_POP, VM_TYPE_VAR, valueType, imm));
    Emit(ref);
  }

  void Assign(const CodeNode& n) {
    if (n.childCount < 2) return;
    const CodeNode& var = n.children[0];
    const CodeNode& value = n.children[1];
    uint8_t op = 0;
    bool toInt = false;
    switch (n.value) {
      case TOKEN_ASSIGN:
        Expression(value);
        // The value's type is read here, before Store pushes the reference operands above it.
        Store(var, types.back());
        return;
      case TOKEN_ASSIGN_PLUS: op = OP_ADD; break;
      case TOKEN_ASSIGN_MINUS: op = OP_SUB; break;
      case TOKEN_ASSIGN_TIMES: op = OP_MUL; break;
      case TOKEN_ASSIGN_DIVIDE: op = OP_DIV; break;
      case TOKEN_ASSIGN_OR: op = OP_OR; toInt = true; break;
      case TOKEN_ASSIGN_AND: op = OP_AND; toInt = true; break;
      case TOKEN_ASSIGN_XOR: op = OP_XOR; toInt = true; break;
      default: return;
    }
    // A compound assignment reads the variable, combines it with the value and stores the result,
    // so the code for the variable's target and index is emitted twice, once for the read and once
    // for the store.
    ReadVariable(var);
    Expression(value);
    const uint8_t t = types.back();
    // The bitwise forms need an int, while the arithmetic forms change only a bool.
    if (toInt ? t != VM_TYPE_INT : t == VM_TYPE_BOOL) Convert(VM_TYPE_INT);
    Binary(op, VM_TYPE_VAR, types.back());
    Store(var, VM_TYPE_VAR);
  }

  // ---- statements ----

  struct LoopScope {
    Generator& g;
    Label* savedBreak;
    Label* savedContinue;
    size_t savedSwitchBase;
    // Redirects break and continue for as long as a loop body is being generated. Without a
    // continue label, continue keeps its outer target.
    LoopScope(Generator& gen, Label* brk, Label* cont)
        : g(gen), savedBreak(gen.breakLabel), savedContinue(gen.continueLabel),
          savedSwitchBase(gen.continueSwitchBase) {
      g.breakLabel = brk;
      if (cont) {
        g.continueLabel = cont;
        g.continueSwitchBase = g.switchTypes.size();
      }
    }
    // Restores the outer targets at the end of the block around the body, so code generated after
    // it, such as a for loop's step, sees them again.
    ~LoopScope() {
      g.breakLabel = savedBreak;
      g.continueLabel = savedContinue;
      g.continueSwitchBase = savedSwitchBase;
    }
  };

  // Leaves a bool for a conditional branch, which the caller must emit next. The type is popped
  // here already, on behalf of that branch.
  void Condition(const CodeNode& n) {
    Expression(n);
    Convert(VM_TYPE_BOOL);
    PopType();
  }

  // Generates one statement, which leaves the type stack as deep as it found it. After a failure
  // nothing more is generated, as the result will be thrown away.
  void Statement(const CodeNode& n) {
    if (failed) return;
    if (LineInfo().on && n.kind != NODE_BLOCK) {
      const auto at = static_cast<int32_t>(words.size() * 4);
      // A statement that emits no code, such as a var declaration, shares its offset with the next
      // one; the later source position replaces the earlier.
      if (!lines.empty() && lines.back().codeOffset == at) {
        lines.back().sourcePosition = n.position;
      } else {
        lines.push_back({at, n.position});
      }
    }
    const CodeNode* c = n.children;
    switch (n.kind) {
      case NODE_CALL:
        Call(n);
        // A call used as a statement still leaves its result, which must be dropped to keep the
        // stack level.
        Emit(VM_MakeWord(OP_POPZ, PopType(), 0));
        break;
      case NODE_ASSIGN:
        Assign(n);
        break;
      case NODE_BLOCK:
        for (int32_t i = 0; i < n.childCount; ++i) Statement(c[i]);
        break;
      case NODE_IF: {
        if (n.childCount < 2) break;
        Label elseLabel, end;
        Condition(c[0]);
        Branch(OP_BF, elseLabel);
        Statement(c[1]);
        if (n.childCount >= 3) {
          Branch(OP_B, end);
          Place(elseLabel);
          Statement(c[2]);
        } else {
          Place(elseLabel);
        }
        Place(end);
        break;
      }
      case NODE_WHILE: {
        if (n.childCount < 2) break;
        Label repeat, end;
        Place(repeat);
        Condition(c[0]);
        Branch(OP_BF, end);
        {
          // Continue goes back to the test, and break goes past the closing branch.
          LoopScope scope(*this, &end, &repeat);
          Statement(c[1]);
        }
        Branch(OP_B, repeat);
        Place(end);
        break;
      }
      case NODE_DO: {
        if (n.childCount < 2) break;
        Label repeat, cont, end;
        Place(repeat);
        {
          LoopScope scope(*this, &end, &cont);
          Statement(c[0]);
        }
        Place(cont);
        Condition(c[1]);
        // Branches back while the condition is false, so the loop runs until it becomes true. The
        // body comes first and runs at least once.
        Branch(OP_BF, repeat);
        Place(end);
        break;
      }
      case NODE_FOR: {
        if (n.childCount < 4) break;
        Label start, repeat, end;
        Statement(c[0]);
        Place(start);
        Condition(c[1]);
        Branch(OP_BF, end);
        {
          // The body is the fourth child but is generated before the step, the third. Continue
          // lands on the step, so the loop still advances.
          LoopScope scope(*this, &end, &repeat);
          Statement(c[3]);
        }
        Place(repeat);
        Statement(c[2]);
        Branch(OP_B, start);
        Place(end);
        break;
      }
      case NODE_REPEAT: {
        if (n.childCount < 2) break;
        Label repeat, cont, end;
        // The count stays on the stack for the whole loop, and copies of it are tested. With a
        // count of 3 the body runs, the count drops to 2, then 1, then 0, and the loop ends. A
        // count of zero or less skips the body.
        Expression(c[0]);
        Convert(VM_TYPE_INT);
        Emit(VM_MakeWord(OP_DUP, VM_TYPE_INT, 0, 0));
        PushType(VM_TYPE_INT);
        PushInt(0);
        Binary(OP_SLE, VM_TYPE_INT, VM_TYPE_INT);
        PopType();
        Branch(OP_BT, end);
        Place(repeat);
        {
          LoopScope scope(*this, &end, &cont);
          Statement(c[1]);
        }
        Place(cont);
        PushInt(1);
        Binary(OP_SUB, VM_TYPE_INT, VM_TYPE_INT);
        Emit(VM_MakeWord(OP_DUP, VM_TYPE_INT, 0, 0));
        PushType(VM_TYPE_INT);
        Convert(VM_TYPE_BOOL);
        PopType();
        Branch(OP_BT, repeat);
        Place(end);
        // The skip, a break and the normal end meet here with the count still on the stack, so it
        // is dropped once for the three of them.
        Emit(VM_MakeWord(OP_POPZ, PopType(), 0));
        break;
      }
      case NODE_EXIT:
        Emit(VM_MakeWord(OP_EXIT, VM_TYPE_INT, 0));
        break;
      case NODE_BREAK:
        // A break with no loop, with statement or switch around it emits nothing.
        if (breakLabel) {
          ++breakLabel->breaks;
          Branch(OP_B, *breakLabel);
        }
        break;
      case NODE_CONTINUE:
        if (continueLabel) {
          // Every switch opened inside the loop leaves its value on the stack.
          for (size_t i = switchTypes.size(); i > continueSwitchBase; --i)
            Emit(VM_MakeWord(OP_POPZ, switchTypes[i - 1], 0));
          // The types stay on the type stack, because the code after the continue is generated for
          // paths on which those values are still there.
          Branch(OP_B, *continueLabel);
        }
        break;
      case NODE_WITH: {
        if (n.childCount < 2) break;
        Label start, popEnv, end, cleanUp;
        Expression(c[0]);
        Convert(VM_TYPE_INT);
        PopType();
        // This instruction takes the target from the stack and names the closing OP_POPENV as its
        // branch target; that one in turn branches back to the start of the body. Continue also
        // goes to the closing instruction.
        Branch(OP_PUSHENV, popEnv);
        Place(start);
        {
          LoopScope scope(*this, &end, &popEnv);
          Statement(c[1]);
        }
        Place(popEnv);
        Branch(OP_POPENV, start);
        // A break leaves through its own word, VM_WORD_LEAVE_WITH, and the normal end must branch
        // around it. Without a break the extra words are left out.
        if (end.breaks > 0) {
          Branch(OP_B, cleanUp);
          Place(end);
          Emit(VM_WORD_LEAVE_WITH);
          Place(cleanUp);
        } else {
          Place(end);
        }
        break;
      }
      case NODE_RETURN:
        if (n.childCount < 1) break;
        Expression(c[0]);
        Convert(VM_TYPE_VAR);
        Emit(VM_MakeWord(OP_RET, PopType(), 0));
        break;
      case NODE_SWITCH:
        Switch(n);
        break;
      case NODE_GLOBALVAR:
        // Takes effect while the code is being generated; no instruction is emitted for it.
        for (int32_t i = 0; i < n.childCount; ++i) Variable_DeclareGlobal(c[i].value);
        break;
      default:
        break;  // var, labels outside a switch, empty statements
    }
  }

  static bool IsLabel(const CodeNode& n) {
    return n.kind == NODE_CASE || n.kind == NODE_CASE_CONSTANT || n.kind == NODE_DEFAULT;
  }

  // Emits the tests first and the bodies after them, in source order, so that one clause falls
  // through into the next. The value under test stays on the machine's stack from the first test
  // until the end label.
  void Switch(const CodeNode& n) {
    if (n.childCount < 1) return;
    Expression(n.children[0]);
    // During the tests the type stack leaves this value out, though the machine still holds it;
    // the type returns before the bodies are generated.
    const uint8_t t = PopType();
    Label end;
    std::vector<Label> clauses(static_cast<size_t>(n.childCount));  // by child index
    // Marks the labels that a branch aims at; only these are placed later.
    std::vector<bool> tested(static_cast<size_t>(n.childCount), false);
    for (int32_t i = 1; i < n.childCount; ++i) {
      const CodeNode& l = n.children[i];
      if (l.kind == NODE_DEFAULT) {
        Branch(OP_B, clauses[i]);
        tested[i] = true;
        break;
      }
      if (l.kind != NODE_CASE && l.kind != NODE_CASE_CONSTANT) continue;
      if (l.childCount < 1) continue;
      // The comparison consumes its operands, so it works on a copy and leaves the value for the
      // next test.
      Emit(VM_MakeWord(OP_DUP, t, 0, 0));
      PushType(t);
      Expression(l.children[0]);
      Binary(OP_SEQ, t, types.back());
      PopType();
      Branch(OP_BT, clauses[i]);
      tested[i] = true;
    }
    Branch(OP_B, end);
    PushType(t);
    // Tells a continue inside the bodies that this value must be dropped on the way out.
    switchTypes.push_back(t);
    Label* savedBreak = breakLabel;
    breakLabel = &end;
    int32_t placedUpTo = 1;
    for (int32_t i = 1; i < n.childCount; ++i) {
      if (IsLabel(n.children[i])) continue;
      // Places the labels passed since the last statement, so neighbours share one position. In
      // "case 1: case 2: a; case 3: b;" the first two are placed before a and the third before b.
      for (; placedUpTo < i; ++placedUpTo)
        if (tested[placedUpTo]) Place(clauses[placedUpTo]);
      Statement(n.children[i]);
    }
    breakLabel = savedBreak;
    switchTypes.pop_back();
    // Labels with no statement after them land at the end of the switch.
    for (; placedUpTo < n.childCount; ++placedUpTo)
      if (tested[placedUpTo]) Place(clauses[placedUpTo]);
    Place(end);
    // A break, a value without a match and the end of the last body all arrive here, so one
    // instruction drops the value.
    Emit(VM_MakeWord(OP_POPZ, PopType(), 0));
  }
};

void WriteError(char* error, int32_t size, const std::string& text) {
  if (error && size > 0) std::snprintf(error, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

// Returns a buffer that the caller must delete, or null. Null with an empty error means that the
// tree produced no code; null with a message means that generation or the check of the result
// failed.
VMBuffer* CodeGen_Compile(const CodeNode* root, bool expression, char* error, int32_t errorSize) {
  WriteError(error, errorSize, "");
  if (!root) return nullptr;
  Generator g;
  // Drops the pairs of an earlier compile, so that a return before new ones are stored leaves none
  // to take.
  LineInfo().last.clear();
  if (expression) {
    g.Expression(*root);
    // The result of an expression is handed over as a var, whatever type it was computed in.
    g.Convert(VM_TYPE_VAR);
  } else if (root->kind == NODE_BLOCK) {
    g.Statement(*root);
  }
  if (g.failed) {
    WriteError(error, errorSize, "code generator: " + g.error);
    return nullptr;
  }
  if (g.words.empty()) return nullptr;

  auto* buffer = new VMBuffer();
  const size_t bytes = g.words.size() * 4;
  buffer->data = static_cast<uint8_t*>(QV_ALLOC(bytes));
  std::memcpy(buffer->data, g.words.data(), bytes);
  buffer->length = static_cast<int32_t>(bytes);
  buffer->ownsData = true;
  if (!g.pool.empty()) {
    auto** texts = static_cast<char**>(QV_ALLOC(g.pool.size() * sizeof(char*)));
    for (size_t i = 0; i < g.pool.size(); ++i) texts[i] = g.pool[i];
    buffer->AdoptStrings(texts, static_cast<int32_t>(g.pool.size()));
    // The buffer owns the texts now; clearing the pool keeps the generator's destructor from
    // freeing them too.
    g.pool.clear();
  }
  LineInfo().last = std::move(g.lines);
  char verifyError[256];
  if (!VM_Verify(buffer, verifyError, sizeof verifyError)) {
    WriteError(error, errorSize, std::string("code generator produced invalid code: ") + verifyError);
    delete buffer;
    return nullptr;
  }
  return buffer;
}

void CodeGen_SetLineInfo(bool on) { LineInfo().on = on; }

// Hands over the pairs of the last compile once, in a buffer the caller must delete. A second
// call, or a compile that recorded none, gives null.
VMBuffer* CodeGen_TakeLineInfo() {
  std::vector<VMLinePair>& last = LineInfo().last;
  if (last.empty()) return nullptr;
  auto* buffer = new VMBuffer();
  const size_t bytes = last.size() * sizeof(VMLinePair);
  buffer->data = static_cast<uint8_t*>(QV_ALLOC(bytes));
  std::memcpy(buffer->data, last.data(), bytes);
  buffer->length = static_cast<int32_t>(bytes);
  buffer->ownsData = true;
  last.clear();
  return buffer;
}
