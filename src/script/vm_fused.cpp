#include "script/vm_fused.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/script_value.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/vm.h"

namespace {

constexpr int32_t kMaxDepth = 8;
constexpr int32_t kMaxSteps = 32;

uint32_t WordAt(const VMBuffer* c, int32_t o) {
  uint32_t w;
  std::memcpy(&w, c->data + o, 4);
  return w;
}

constexpr uint32_t kRefFlags = VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID;

// A reference to a plain local: immediate local scope, no index.
bool LocalRef(uint32_t word, uint32_t ref) {
  return (ref & kRefFlags) == (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) &&
         VM_WordImmediate(word) == TARGET_LOCAL;
}

// argument0..argument15 without an index, read through the built-in scope or self.
bool ArgumentRef(uint32_t word, uint32_t ref) {
  const int32_t scope = VM_WordImmediate(word);
  return (ref & kRefFlags) == (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) &&
         (scope == TARGET_BUILTIN || scope == TARGET_SELF) &&
         VM_ArgumentSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK)) >= 0;
}

// Operators runs take: the arithmetic ones and the bitwise ones (whose operands the generator
// makes integers, or a compound assignment leaves one real).
bool IsArithmetic(uint8_t op) {
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_REM: case OP_MOD:
    case OP_AND: case OP_OR: case OP_XOR: case OP_SHL: case OP_SHR:
      return true;
    default:
      return false;
  }
}
bool IsComparison(uint8_t op) { return op >= OP_SLT && op <= OP_SGT; }
bool IsNumber(uint8_t t) { return t == VM_TYPE_INT || t == VM_TYPE_DOUBLE || t == VM_TYPE_VAR; }

// What the run knows of a value it pushed.
struct Entry {
  uint8_t type;
  bool constant;
  int32_t value;     // of an integer constant
  int32_t step = -1;  // the step that pushed an integer constant
};

// The scopes that name the running instances' own variables: a bare name (built-in scope),
// `self.` and `other.`.
bool InstanceScope(int32_t scope) {
  return scope == TARGET_BUILTIN || scope == TARGET_SELF || scope == TARGET_OTHER;
}

// A user variable of self or other, named by the instruction; plain (no index) or an element
// whose scope is on the stack.
bool InstanceRef(uint32_t word, uint32_t ref) {
  return (ref & kRefFlags) == (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) &&
         InstanceScope(VM_WordImmediate(word)) && (ref & VARREF_ID_MASK) >= VARIABLE_ID_BUILTIN_LIMIT;
}
// A built-in variable of self without an index, as the instruction names it: its plain-real
// forms, or null when it has none (then the general path reads and writes it).
const BuiltinRealAccess* SelfBuiltinRef(uint32_t word, uint32_t ref) {
  const int32_t scope = VM_WordImmediate(word);
  const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
  if ((ref & kRefFlags) != (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) ||
      (scope != TARGET_BUILTIN && scope != TARGET_SELF) || id >= VARIABLE_ID_BUILTIN_LIMIT)
    return nullptr;
  return Variable_BuiltInReal(id);
}
bool InstanceElementRef(uint32_t ref, const Entry& scope) {
  return (ref & kRefFlags) == 0 && scope.type == VM_TYPE_INT && scope.constant &&
         InstanceScope(scope.value) && (ref & VARREF_ID_MASK) >= VARIABLE_ID_BUILTIN_LIMIT;
}

// Whether the last steps (after `base`) read a local and make it an integer: a scope or an index
// the local holds, which the step or store that takes it may read itself.
bool LocalAsInteger(const std::vector<VMFusedStep>& steps, size_t base) {
  const size_t n = steps.size();
  return n >= base + 2 && steps[n - 2].kind == VM_STEP_LOCAL && steps[n - 1].kind == VM_STEP_TO_INT;
}

// A run of two operands and one real operator (or comparison) gets its short form.
bool IsRead(const VMFusedStep& s) {
  return s.kind == VM_STEP_LOCAL || s.kind == VM_STEP_ARGUMENT || s.kind == VM_STEP_ELEMENT ||
         s.kind == VM_STEP_INSTANCE || s.kind == VM_STEP_INSTANCE_ELEMENT ||
         s.kind == VM_STEP_LOCAL_TARGET || s.kind == VM_STEP_INSTANCE_ELEMENT_AT ||
         s.kind == VM_STEP_ELEMENT_AT;
}

// A read a two-operand form may take as an operand by its step: one value, popping nothing.
bool IsOperandRead(const VMFusedStep& s) {
  return s.kind == VM_STEP_INSTANCE || s.kind == VM_STEP_LOCAL_TARGET ||
         s.kind == VM_STEP_INSTANCE_ELEMENT_AT || s.kind == VM_STEP_ELEMENT_AT;
}

bool IsLeaf(const VMFusedStep& s) {
  return s.kind == VM_STEP_LOCAL || s.kind == VM_STEP_ARGUMENT || s.kind == VM_STEP_REAL ||
         s.kind == VM_STEP_INT;
}

// Operand a (i 0) or b (i 1) of a short form from a leaf step.
void SetOperand(VMFusedOp* f, int32_t i, const VMFusedStep& s) {
  int32_t& local = i ? f->b : f->a;
  double& k = i ? f->kb : f->ka;
  switch (s.kind) {
    case VM_STEP_LOCAL: local = s.id; break;
    case VM_STEP_ARGUMENT:
      local = s.id;
      (i ? f->argB : f->argA) = true;
      break;
    case VM_STEP_REAL: k = s.k; break;
    default: k = s.id; break;  // VM_STEP_INT
  }
}

// A 2-D element of a local written from one leaf or two leaves and a real operator, or read
// into a local, alone or after one leaf and a real operator: the element forms.
bool ShortenElement(VMFusedOp* f, const VMFusedStep* s) {
  const int32_t n = f->stepCount;
  if (f->kind == VM_FUSED_STORE_ELEMENT) {
    if (f->indexSlot >= 0) return false;
    const VMFusedStep& index = s[n - 1];
    if (index.kind != VM_STEP_INDEX2) return false;
    if (n == 2 && IsLeaf(s[0])) {
      SetOperand(f, 0, s[0]);
    } else if (n == 4 && IsLeaf(s[0]) && IsLeaf(s[1]) && s[2].kind == VM_STEP_REAL_OP) {
      SetOperand(f, 0, s[0]);
      SetOperand(f, 1, s[1]);
      f->op = s[2].op;
    } else {
      return false;
    }
    f->row = index.id;
    f->column = index.id2;
    f->kind = VM_FUSED_STORE_ELEMENT2;
    return true;
  }
  if (f->kind != VM_FUSED_STORE || f->resultInt) return false;
  const bool withOperand = n == 4 && IsLeaf(s[0]) && s[3].kind == VM_STEP_REAL_OP;
  if (!withOperand && n != 2) return false;
  const VMFusedStep* read = s + withOperand;  // the index and the element step
  if (read[0].kind != VM_STEP_INDEX2 || read[1].kind != VM_STEP_ELEMENT) return false;
  if (withOperand) {
    SetOperand(f, 0, s[0]);
    f->op = s[3].op;
  }
  f->row = read[0].id;
  f->column = read[0].id2;
  f->b = read[1].id;
  f->kind = VM_FUSED_STORE_OF_ELEMENT2;
  return true;
}

// An element of an instance's variable at an index a local holds, written from one leaf, or read
// into a local alone or before one leaf and a real operator: the instance element forms.
bool ShortenInstanceElement(VMFusedOp* f, const VMFusedStep* s) {
  const int32_t n = f->stepCount;
  if (f->kind == VM_FUSED_INSTANCE_STORE_ELEMENT) {
    if (n != 3 || !IsLeaf(s[0]) || s[1].kind != VM_STEP_LOCAL || s[2].kind != VM_STEP_TO_INT) return false;
    SetOperand(f, 0, s[0]);
    f->indexSlot = s[1].id;
    f->kind = VM_FUSED_INSTANCE_STORE_ELEMENT1;
    return true;
  }
  if (f->kind != VM_FUSED_STORE || f->resultInt || s[0].kind != VM_STEP_INSTANCE_ELEMENT_AT) return false;
  if (n == 3 && IsLeaf(s[1]) && s[2].kind == VM_STEP_REAL_OP) {
    SetOperand(f, 1, s[1]);
    f->op = s[2].op;
  } else if (n != 1) {
    return false;
  }
  f->kind = VM_FUSED_STORE_OF_INSTANCE_ELEMENT;
  return true;
}

void Shorten(VMFusedOp* f, VMFusedStep* s) {
  if (ShortenElement(f, s) || ShortenInstanceElement(f, s)) return;
  if (f->stepCount == 5 && f->kind == VM_FUSED_STORE && !f->resultInt && IsLeaf(s[0]) &&
      IsLeaf(s[1]) && s[4].kind == VM_STEP_REAL_OP) {
    const bool right = IsLeaf(s[2]) && s[3].kind == VM_STEP_REAL_OP;
    const bool left = s[2].kind == VM_STEP_REAL_OP && IsLeaf(s[3]);
    if (right || left) {
      for (int32_t i = 0; i < 5; ++i)
        if (s[i].kind == VM_STEP_INT) s[i].k = s[i].id;
      const VMFusedStep& k = s[right ? 2 : 3];
      if (s[0].kind == VM_STEP_LOCAL && s[1].kind == VM_STEP_LOCAL &&
          (k.kind == VM_STEP_REAL || k.kind == VM_STEP_INT)) {
        // Two locals and a constant, the common shape: operands and operators in the run.
        f->kind = right ? VM_FUSED_STORE_L_LK : VM_FUSED_STORE_LL_K;
        f->a = s[0].id;
        f->b = s[1].id;
        f->kb = k.k;
        f->op = s[right ? 3 : 2].op;
        f->op2 = s[4].op;
        return;
      }
      f->kind = VM_FUSED_STORE3;
      f->op = right;
      return;
    }
  }
  // A push, or a call run of one value: the value has the push's short forms.
  const bool push = f->kind == VM_FUSED_PUSH || (f->kind == VM_FUSED_CALL && f->callValues == 1);
  if (push && f->stepCount == 1) {  // a lone read of a local or an argument: a (op stays 0)
    // (A lone 2-D index is no read: its steps compute it.)
    if (s[0].kind != VM_STEP_LOCAL && s[0].kind != VM_STEP_ARGUMENT) return;
    f->a = s[0].id;
    f->argA = s[0].kind == VM_STEP_ARGUMENT;
    return;
  }
  // (An instance store's scope and an element store's index must not be left by the steps:
  // only the two operands are.)
  const bool instanceStore = f->kind == VM_FUSED_INSTANCE_STORE && (f->scope || f->scopeSlot >= 0);
  const bool elementStore = f->kind == VM_FUSED_STORE_ELEMENT && f->indexSlot >= 0 && !f->resultInt;
  if (f->stepCount != 3 || (f->kind != VM_FUSED_STORE && f->kind != VM_FUSED_BRANCH_IF && !push &&
                            !instanceStore && !elementStore))
    return;
  if (s[2].kind != (f->kind == VM_FUSED_BRANCH_IF ? VM_STEP_COMPARE : VM_STEP_REAL_OP)) return;
  // An operand the steps compute (a 2-D index) leaves the run to them, with no operand set; one
  // read (an element, an instance's variable) is read by its step.
  const bool readA = IsOperandRead(s[0]), readB = IsOperandRead(s[1]);
  if (!(IsLeaf(s[0]) || readA) || !(IsLeaf(s[1]) || readB)) return;
  if ((readA || readB) && push) return;
  for (int32_t i = 0; i < 2; ++i)
    if (IsLeaf(s[i])) SetOperand(f, i, s[i]);
  f->op = s[2].op;
  if (instanceStore || elementStore) {  // operands taken as the _READ forms take them, read or not
    f->readA = readA;
    f->readB = readB;
    f->kind = instanceStore ? VM_FUSED_INSTANCE_STORE2 : VM_FUSED_ELEMENT_STORE2;
    return;
  }
  if (readA || readB) {
    f->readA = readA;
    f->readB = readB;
    f->kind = f->kind == VM_FUSED_STORE ? VM_FUSED_STORE2_READ : VM_FUSED_BRANCH_IF2_READ;
    return;
  }
  // A push keeps its kind: its operator (never 0) marks the two-operand form.
  if (!push) f->kind = f->kind == VM_FUSED_STORE ? VM_FUSED_STORE2 : VM_FUSED_BRANCH_IF2;
}

// The 2-D element index the generator writes, row * stride + column over two locals, becomes one
// step: the index reads two locals instead of running seven steps.
void CollapseIndexes(std::vector<VMFusedStep>* steps, size_t base) {
  auto is = [](const VMFusedStep& s, uint8_t kind, uint8_t op = 0) {
    return s.kind == kind && (op == 0 || s.op == op);
  };
  size_t out = base;
  for (size_t i = base; i < steps->size(); ++out) {
    const VMFusedStep* s = steps->data() + i;
    if (i + 7 <= steps->size() && is(s[0], VM_STEP_LOCAL) && is(s[1], VM_STEP_TO_INT) &&
        is(s[2], VM_STEP_INT) && s[2].id == ARRAY_ROW_STRIDE && is(s[3], VM_STEP_INT_OP, OP_MUL) &&
        is(s[4], VM_STEP_LOCAL) && is(s[5], VM_STEP_TO_INT) && is(s[6], VM_STEP_INT_OP, OP_ADD)) {
      VMFusedStep index{};
      index.kind = VM_STEP_INDEX2;
      index.id = s[0].id;
      index.id2 = s[4].id;
      (*steps)[out] = index;
      i += 7;
    } else {
      (*steps)[out] = *s;
      ++i;
    }
  }
  steps->resize(out);
}

// Whether steps each take the value so far: a read, then operators with a constant and reads
// each followed by a real operator (VM_FUSED_INSTANCE_STORE_ACC).
bool Accumulates(const VMFusedStep* s, int32_t n) {
  auto read = [](const VMFusedStep& r) {
    return r.kind == VM_STEP_LOCAL || r.kind == VM_STEP_ARGUMENT || r.kind == VM_STEP_INSTANCE ||
           r.kind == VM_STEP_REAL || r.kind == VM_STEP_INT;
  };
  if (n < 1 || !read(s[0])) return false;
  for (int32_t i = 1; i < n; ++i) {
    const uint8_t k = s[i].kind;
    if (k == VM_STEP_ADD_K || k == VM_STEP_MUL_K || k == VM_STEP_MOD_K || k == VM_STEP_OP_K ||
        k == VM_STEP_LOCAL_OP || k == VM_STEP_ARGUMENT_OP)
      continue;
    if (i + 1 == n || !read(s[i]) || s[i + 1].kind != VM_STEP_REAL_OP) return false;
    ++i;
  }
  return true;
}

// Whether the machine evaluates a run's steps one by one (no short form took them).
bool StepsEvaluated(const VMFusedOp& f) {
  switch (f.kind) {
    case VM_FUSED_STORE: case VM_FUSED_STORE_ELEMENT: case VM_FUSED_BRANCH_IF:
    case VM_FUSED_INSTANCE_STORE: case VM_FUSED_INSTANCE_STORE_ELEMENT: case VM_FUSED_BUILTIN_STORE:
      return true;
    case VM_FUSED_PUSH: case VM_FUSED_CALL: return f.op == 0 && f.a < 0;
    default: return false;
  }
}

// A constant, local or argument pushed for a real operator to take as its right operand joins
// the operator's step: one step instead of two.
void FoldOperands(std::vector<VMFusedStep>* steps, size_t base) {
  size_t out = base;
  for (size_t i = base; i < steps->size(); ++out) {
    const VMFusedStep& k = (*steps)[i];
    const bool constant = k.kind == VM_STEP_INT || k.kind == VM_STEP_REAL;
    const bool read = k.kind == VM_STEP_LOCAL || k.kind == VM_STEP_ARGUMENT;
    if (!(constant || read) || i + 1 == steps->size() || (*steps)[i + 1].kind != VM_STEP_REAL_OP ||
        (*steps)[i + 1].leftInt || (read && (*steps)[i + 1].rightInt)) {
      (*steps)[out] = (*steps)[i++];
      continue;
    }
    VMFusedStep s = (*steps)[i + 1];
    if (read) {
      s.kind = k.kind == VM_STEP_LOCAL ? VM_STEP_LOCAL_OP : VM_STEP_ARGUMENT_OP;
      s.id = k.id;
      (*steps)[out] = s;
      i += 2;
      continue;
    }
    s.k = k.kind == VM_STEP_INT ? k.id : k.k;
    int32_t whole;
    if (s.op == OP_ADD || s.op == OP_SUB) {
      s.kind = VM_STEP_ADD_K;
      if (s.op == OP_SUB) s.k = -s.k;  // x - k is x + -k to the bit
    } else if (s.op == OP_MUL) {
      s.kind = VM_STEP_MUL_K;
    } else if (s.op == OP_MOD && qv::WholeInt32(s.k, &whole) && whole != 0 && whole != -1) {
      s.kind = VM_STEP_MOD_K;
      s.id = whole;
    } else {
      s.kind = VM_STEP_OP_K;
    }
    (*steps)[out] = s;
    i += 2;
  }
  steps->resize(out);
}

// Whether the truth value on top, alone on the stack, feeds a conditional branch at `p`: then
// the run ends in that branch.
bool TestEnds(const VMBuffer* c, int32_t p, int32_t depth, const Entry* stack, VMFusedOp* f) {
  if (depth != 1 || stack[0].type != VM_TYPE_BOOL || p + 4 > c->length) return false;
  const uint32_t b = WordAt(c, p);
  if (VM_WordOpcode(b) != OP_BT && VM_WordOpcode(b) != OP_BF) return false;
  f->kind = VM_FUSED_BRANCH_IF;
  f->branchOp = VM_WordOpcode(b);
  f->target = p + 4 * VM_WordBranchOffset(b);
  f->next = p + 4;
  return true;
}

// Follows the instructions from `o` while they form an expression the machine can evaluate
// without the value stack, and records the run when it ends in a store or a branch, or, when
// an instruction that no run takes follows one computed value, as a run that pushes it.
VMFusedOp FuseAt(const VMBuffer* c, int32_t o, const std::vector<uint8_t>* shape,
                 std::vector<VMFusedStep>* steps) {
  VMFusedOp f;
  if (o + 4 > c->length) return f;
  const uint32_t first = WordAt(c, o);
  if (VM_WordOpcode(first) == OP_B) {
    f.kind = VM_FUSED_BRANCH;
    f.target = o + 4 * VM_WordBranchOffset(first);
    f.next = o + 4;
    return f;
  }
  if (VM_WordOpcode(first) == OP_POPENV && first != VM_WORD_LEAVE_WITH) {
    f.kind = VM_FUSED_WITH_STEP;
    f.target = o + 4 * VM_WordBranchOffset(first);
    f.next = o + 4;
    return f;
  }
  const size_t base = steps->size();
  auto fail = [&] {
    steps->resize(base);
    return VMFusedOp{};
  };
  Entry stack[kMaxDepth];
  int32_t depth = 0;
  int32_t p = o;
  f.firstStep = static_cast<int32_t>(base);
  // An operator first, over the two values on top of the stack (a call's result and what was
  // pushed before the call, say): the run takes them as its first two cells.
  int32_t borrowed = 0;
  {
    const uint8_t op = VM_WordOpcode(first);
    if ((IsArithmetic(op) || IsComparison(op)) && VM_WordLowType(first) == VM_TYPE_VAR &&
        VM_WordHighType(first) == VM_TYPE_VAR && shape && shape->size() >= 2 &&
        shape->back() == VM_TYPE_VAR && (*shape)[shape->size() - 2] == VM_TYPE_VAR) {
      borrowed = 2;
      stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
      stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
    }
  }
  for (;;) {
    if (p + 4 > c->length || steps->size() - base >= kMaxSteps) goto end;
    {
      const uint32_t w = WordAt(c, p);
      const uint8_t op = VM_WordOpcode(w);
      const uint8_t lo = VM_WordLowType(w), hi = VM_WordHighType(w);
      VMFusedStep s{};
      s.op = op;
      if (op == OP_PUSH) {
        if (depth == kMaxDepth) goto end;
        const int32_t size = VM_OperandSize(static_cast<uint8_t>(w >> 16));
        if (p + 4 + size > c->length) goto end;
        const uint8_t* operand = c->data + p + 4;
        switch (lo) {
          case VM_TYPE_IMM:
            s.kind = VM_STEP_INT;
            s.id = VM_WordImmediate(w);
            stack[depth++] = Entry{VM_TYPE_INT, true, s.id, static_cast<int32_t>(steps->size())};
            break;
          case VM_TYPE_INT:
            s.kind = VM_STEP_INT;
            std::memcpy(&s.id, operand, 4);
            stack[depth++] = Entry{VM_TYPE_INT, true, s.id, static_cast<int32_t>(steps->size())};
            break;
          case VM_TYPE_DOUBLE:
            s.kind = VM_STEP_REAL;
            std::memcpy(&s.k, operand, 8);
            stack[depth++] = Entry{VM_TYPE_DOUBLE, false, 0};
            break;
          case VM_TYPE_VAR: {
            uint32_t ref;
            std::memcpy(&ref, operand, 4);
            s.id = static_cast<int32_t>(ref & VARREF_ID_MASK);
            if (LocalRef(w, ref) || ArgumentRef(w, ref)) {
              s.kind = LocalRef(w, ref) ? static_cast<uint8_t>(VM_STEP_LOCAL) : VM_STEP_ARGUMENT;
              if (s.kind == VM_STEP_ARGUMENT) s.id = VM_ArgumentSlotOf(s.id);
              stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
            } else if (InstanceRef(w, ref)) {
              s.kind = VM_STEP_INSTANCE;
              s.id2 = VM_WordImmediate(w);
              stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
            } else if (const BuiltinRealAccess* b = SelfBuiltinRef(w, ref); b && b->read) {
              s.kind = VM_STEP_BUILTIN;
              s.builtin = b;
              stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
            } else if ((ref & kRefFlags) == VARREF_NO_INDEX && depth >= 1 &&
                       stack[depth - 1].type == VM_TYPE_INT &&
                       (ref & VARREF_ID_MASK) >= VARIABLE_ID_BUILTIN_LIMIT) {
              // A variable of the instance the scope on top names.
              s.kind = VM_STEP_TARGET;
              stack[depth - 1] = Entry{VM_TYPE_VAR, false, 0};
              if (LocalAsInteger(*steps, base)) {
                s.kind = VM_STEP_LOCAL_TARGET;
                s.id2 = s.id;
                s.id = (*steps)[steps->size() - 2].id;
                steps->resize(steps->size() - 2);
              }
              steps->push_back(s);
              p += 4 + size;
              continue;
            } else if (depth >= 2 && stack[depth - 1].type == VM_TYPE_INT &&
                       InstanceElementRef(ref, stack[depth - 2])) {
              // An element of an instance's variable: as a local's below, the scope push is dropped.
              s.kind = VM_STEP_INSTANCE_ELEMENT;
              s.id2 = stack[depth - 2].value;
              steps->erase(steps->begin() + stack[depth - 2].step);
              if (LocalAsInteger(*steps, base)) {
                s.kind = VM_STEP_INSTANCE_ELEMENT_AT;
                s.indexSlot = (*steps)[steps->size() - 2].id;
                steps->resize(steps->size() - 2);
              }
              depth -= 2;
              stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
            } else if ((ref & kRefFlags) == 0 && depth >= 2 &&
                       stack[depth - 1].type == VM_TYPE_INT && stack[depth - 2].type == VM_TYPE_INT &&
                       stack[depth - 2].constant && stack[depth - 2].value == TARGET_LOCAL) {
              // An element of a local: the index on top, the scope below it. The scope is
              // known, so its push is dropped and the step takes only the index.
              s.kind = VM_STEP_ELEMENT;
              steps->erase(steps->begin() + stack[depth - 2].step);
              if (LocalAsInteger(*steps, base)) {
                s.kind = VM_STEP_ELEMENT_AT;
                s.indexSlot = (*steps)[steps->size() - 2].id;
                steps->resize(steps->size() - 2);
              }
              depth -= 2;
              stack[depth++] = Entry{VM_TYPE_VAR, false, 0};
            } else {
              goto end;
            }
            break;
          }
          default: goto end;
        }
        steps->push_back(s);
        p += 4 + size;
        continue;
      }
      // Truth values (of comparisons and conversions) combine with and, or, xor and not; the
      // one left feeds the conditional branch that ends the run.
      const bool logical = op == OP_AND || op == OP_OR || op == OP_XOR;
      bool truth = true;
      if (logical && lo == VM_TYPE_BOOL && hi == VM_TYPE_BOOL && depth >= 2 &&
          stack[depth - 1].type == VM_TYPE_BOOL && stack[depth - 2].type == VM_TYPE_BOOL) {
        s.kind = VM_STEP_INT_OP;  // on 0 and 1 the bitwise operators are the logical ones
        depth -= 2;
        stack[depth++] = Entry{VM_TYPE_BOOL, false, 0};
      } else if (op == OP_NOT && lo == VM_TYPE_BOOL && depth >= 1 &&
                 stack[depth - 1].type == VM_TYPE_BOOL) {
        s.kind = VM_STEP_NOT;
      } else if (op == OP_CONV && lo == VM_TYPE_VAR && hi == VM_TYPE_BOOL && depth >= 1 &&
                 stack[depth - 1].type == VM_TYPE_VAR) {
        s.kind = VM_STEP_TO_BOOL;
        stack[depth - 1] = Entry{VM_TYPE_BOOL, false, 0};
      } else {
        truth = false;
      }
      if (truth) {
        steps->push_back(s);
        p += 4;
        if (TestEnds(c, p, depth, stack, &f)) break;
        continue;
      }
      if (IsArithmetic(op) || IsComparison(op)) {
        if (depth < 2) goto end;
        const Entry& right = stack[depth - 1];
        const Entry& left = stack[depth - 2];
        if (lo != right.type || hi != left.type || !IsNumber(lo) || !IsNumber(hi)) goto end;
        const uint8_t result = VM_BinaryResultType(op, lo, hi);
        s.leftInt = left.type == VM_TYPE_INT;
        s.rightInt = right.type == VM_TYPE_INT;
        if (IsComparison(op)) {
          s.kind = VM_STEP_COMPARE;
          if (result != VM_TYPE_BOOL) goto end;
        } else if (s.leftInt && s.rightInt) {
          if (op == OP_DIV || result != VM_TYPE_INT) goto end;
          s.kind = VM_STEP_INT_OP;
        } else {
          if (result != VM_TYPE_VAR && result != VM_TYPE_DOUBLE) goto end;
          s.kind = VM_STEP_REAL_OP;
        }
        depth -= 2;
        stack[depth++] = Entry{result, false, 0};
        steps->push_back(s);
        p += 4;
        if (s.kind == VM_STEP_COMPARE && TestEnds(c, p, depth, stack, &f)) break;
        continue;
      }
      if (op == OP_NEG && (lo == VM_TYPE_VAR || lo == VM_TYPE_DOUBLE) && depth >= 1 &&
          stack[depth - 1].type == lo) {
        s.kind = VM_STEP_NEG;
        steps->push_back(s);
        p += 4;
        continue;
      }
      if (op == OP_CONV && lo == VM_TYPE_INT && hi == VM_TYPE_VAR && depth >= 1 &&
          stack[depth - 1].constant && stack[depth - 1].step >= 0) {
        // An integer constant made a value (a call's argument, say): a real constant.
        VMFusedStep& k = (*steps)[static_cast<size_t>(stack[depth - 1].step)];
        k.kind = VM_STEP_REAL;
        k.k = k.id;
        stack[depth - 1] = Entry{VM_TYPE_VAR, false, 0};
        p += 4;
        continue;
      }
      if (op == OP_CONV) {
        if (depth < 1 || lo != VM_TYPE_VAR || hi != VM_TYPE_INT || stack[depth - 1].type != VM_TYPE_VAR)
          goto end;
        s.kind = VM_STEP_TO_INT;
        stack[depth - 1] = Entry{VM_TYPE_INT, false, 0};
        steps->push_back(s);
        p += 4;
        continue;
      }
      if (op == OP_POP && lo == VM_TYPE_VAR && p + 8 <= c->length &&
          (hi == VM_TYPE_INT || hi == VM_TYPE_DOUBLE || hi == VM_TYPE_VAR)) {
        uint32_t ref = WordAt(c, p + 4);
        if (LocalRef(w, ref) && depth == 1 && stack[0].type == hi) {
          f.kind = VM_FUSED_STORE;
        } else if ((ref & kRefFlags) == 0 && depth == 3 && stack[0].type == hi &&
                   stack[1].type == VM_TYPE_INT && stack[1].constant &&
                   stack[1].value == TARGET_LOCAL && stack[2].type == VM_TYPE_INT) {
          f.kind = VM_FUSED_STORE_ELEMENT;  // its steps leave the value and the index
          steps->erase(steps->begin() + stack[1].step);
          if (LocalAsInteger(*steps, base)) {  // or the store reads the index from a local
            f.indexSlot = (*steps)[steps->size() - 2].id;
            steps->resize(steps->size() - 2);
          }
        } else if (InstanceRef(w, ref) && depth == 1 && stack[0].type == hi) {
          f.kind = VM_FUSED_INSTANCE_STORE;
          f.scope = static_cast<int8_t>(VM_WordImmediate(w));
        } else if (const BuiltinRealAccess* b = SelfBuiltinRef(w, ref);
                   b && b->write && depth == 1 && stack[0].type == hi) {
          f.kind = VM_FUSED_BUILTIN_STORE;
          f.builtin = b;
        } else if ((ref & kRefFlags) == VARREF_NO_INDEX && depth == 2 && stack[0].type == hi &&
                   stack[1].type == VM_TYPE_INT && (ref & VARREF_ID_MASK) >= VARIABLE_ID_BUILTIN_LIMIT) {
          f.kind = VM_FUSED_INSTANCE_STORE;  // scope 0: the steps leave it after the value
          if (LocalAsInteger(*steps, base)) {  // or the store reads it from a local
            f.scopeSlot = (*steps)[steps->size() - 2].id;
            steps->resize(steps->size() - 2);
          }
        } else if (depth == 3 && stack[0].type == hi && InstanceElementRef(ref, stack[1]) &&
                   stack[2].type == VM_TYPE_INT) {
          f.kind = VM_FUSED_INSTANCE_STORE_ELEMENT;
          f.scope = static_cast<int8_t>(stack[1].value);
          steps->erase(steps->begin() + stack[1].step);
        } else {
          goto end;
        }
        f.dest = static_cast<int32_t>(ref & VARREF_ID_MASK);
        f.next = p + 8;
        f.resultInt = hi == VM_TYPE_INT;
        break;
      }
    }
  end:
    // A truth value only a conditional branch takes: nothing else reads it from a run.
    for (int32_t i = 0; i < depth; ++i)
      if (stack[i].type == VM_TYPE_BOOL) return fail();
    if (depth > 0 && steps->size() > base && p + 8 <= c->length) {
      // The arguments of a call, all computed here.
      const uint32_t w = WordAt(c, p);
      int32_t id;
      std::memcpy(&id, c->data + p + 4, 4);
      bool values = true;
      for (int32_t i = 0; i < depth; ++i) values = values && stack[i].type == VM_TYPE_VAR;
      const int32_t n = VM_WordImmediate(w);
      if (VM_WordOpcode(w) == OP_CALL && n >= 1 && n <= depth && values && id >= 0) {
        f.kind = VM_FUSED_CALL;
        f.dest = id;
        if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE && n <= VM_MAX_ARGUMENTS)
          f.script = id - FUNCTION_ID_SCRIPT_BASE;
        f.callValues = static_cast<uint8_t>(depth);
        f.op2 = static_cast<uint8_t>(n);
        f.next = p + 8;
        break;
      }
    }
    // One value computed by more than a constant push is worth a run; it is pushed as the
    // instructions would have left it, and the instruction at p runs next.
    if (depth != 1 || (steps->size() - base == 1 && !IsRead((*steps)[base]) && !borrowed))
      return fail();
    f.kind = VM_FUSED_PUSH;
    f.op2 = stack[0].type;
    f.next = p;
    break;
  }
  // A value pushed for `ret.v` is handed back by the run itself.
  if (f.kind == VM_FUSED_PUSH && f.op2 == VM_TYPE_VAR && f.next + 4 <= c->length &&
      VM_WordOpcode(WordAt(c, f.next)) == OP_RET)
    f.returns = true;
  if (borrowed) {
    // Only a store to a local (of a real) or a push takes borrowed values; the machine's loop
    // runs them.
    if ((f.kind != VM_FUSED_STORE || f.resultInt) && f.kind != VM_FUSED_PUSH) return fail();
    f.kind = f.kind == VM_FUSED_STORE ? VM_FUSED_STACK_STORE : VM_FUSED_STACK_PUSH;
    f.op = static_cast<uint8_t>(borrowed);
    f.stepCount = static_cast<uint8_t>(steps->size() - base);
    const VMFusedStep& s = (*steps)[base];
    if (borrowed == 2 && f.stepCount == 1 && s.kind == VM_STEP_REAL_OP && !s.leftInt && !s.rightInt)
      f.stackOp = s.op;
    return f;
  }
  CollapseIndexes(steps, base);
  f.stepCount = static_cast<uint8_t>(steps->size() - base);
  Shorten(&f, steps->data() + base);
  if (StepsEvaluated(f)) {
    FoldOperands(steps, base);
    f.stepCount = static_cast<uint8_t>(steps->size() - base);
  }
  return f;
}

// A value a register run's stack would hold: its register and the type the instructions give it.
struct RegEntry {
  uint8_t reg;
  uint8_t type;
};
constexpr int32_t kMaxRegDepth = 16;
constexpr int32_t kMaxRegCallValues = VM_REG_MAX_ARGUMENTS;  // arguments of a call, and values below them
constexpr size_t kMaxRegOps = 200;
static_assert(kMaxRegOps + 1 < VM_REG_OUT);  // (a loop's branches name operations by place)

// The kind a register operation runs as: its common form (VM_REG_ADD .. VM_REG_REAL_CALL, an
// element's access) when it has one.
uint8_t CommonRegForm(const VMRegOp& r) {
  switch (r.kind) {
    case VM_REG_REAL_OP:
      if (r.op == OP_ADD) return VM_REG_ADD;
      if (r.op == OP_SUB) return VM_REG_SUB;
      if (r.op == OP_MUL) return VM_REG_MUL;
      return r.kind;
    case VM_REG_COMPARE:
      switch (r.op) {
        case OP_SLT: return VM_REG_LT;
        case OP_SLE: return VM_REG_LE;
        case OP_SEQ: return VM_REG_EQ;
        case OP_SNE: return VM_REG_NE;
        case OP_SGE: return VM_REG_GE;
        case OP_SGT: return VM_REG_GT;
        default: return r.kind;
      }
    case VM_REG_CALL: {
      // A pure maths built-in of one real keeps its own form.
      if (!r.fn->realCall || (r.argCount == 1 && r.fn->realForm)) return r.kind;
      const BuiltinElementAccess& e = r.fn->element;
      const int32_t positions = BuiltinElementPositions(e.shape);
      if (positions && r.argCount == positions + e.write) return e.write ? VM_REG_ELEMENT_WRITE : VM_REG_ELEMENT_READ;
      return VM_REG_REAL_CALL;
    }
    default: return r.kind;
  }
}

// A loop a register run carries (see LoopRegion): where it ends, the locals it stores (frame
// slots), and for each offset inside it that a branch goes to, which of those locals every way
// there has read or stored since the run began, so that their registers hold them: what this
// pass takes (`in`, every local at first) and what the branches gave (`out`, for the next pass).
struct LoopKnown {
  int32_t end = -1;
  std::vector<int32_t> stored;
  std::vector<std::pair<int32_t, std::vector<bool>>> in, out;
  std::vector<bool>* At(std::vector<std::pair<int32_t, std::vector<bool>>>& v, int32_t p) {
    for (auto& e : v)
      if (e.first == p) return &e.second;
    return nullptr;
  }
};

// Whether `o` starts a loop a register run may carry: straight-line code from `o` up to a
// conditional branch to the loop's end, just before which a plain branch goes back to `o`, and
// every instruction between reached. Fills *k.
bool LoopRegion(const VMBuffer* c, int32_t o, const VMVerifyInfo* info, LoopKnown* k) {
  constexpr int32_t kMaxTestWords = 64;
  auto size = [&](int32_t p) {
    const uint32_t w = WordAt(c, p);
    return 4 + ((VM_WordOpcode(w) & 0x40) ? VM_OperandSize(static_cast<uint8_t>(w >> 16)) : 0);
  };
  int32_t p = o;
  for (int32_t n = 0;; ++n, p += size(p)) {
    if (n == kMaxTestWords || p + 4 > c->length || !info->ShapeAt(p)) return false;
    const uint8_t op = VM_WordOpcode(WordAt(c, p));
    if (op == OP_BT || op == OP_BF) break;
    if (VM_IsBranchOpcode(op)) return false;
  }
  const int32_t end = k->end = p + 4 * VM_WordBranchOffset(WordAt(c, p));
  const int32_t back = end - 4;
  if (back <= p || back + 4 > c->length || !info->ShapeAt(back) ||
      WordAt(c, back) != VM_MakeBranch(OP_B, (o - back) / 4))
    return false;
  std::vector<int32_t> targets;
  for (p = o; p < end; p += size(p)) {
    if (!info->ShapeAt(p) || p + 4 > c->length) return false;
    const uint32_t w = WordAt(c, p);
    const uint8_t op = VM_WordOpcode(w);
    if (VM_IsBranchOpcode(op)) {
      const int32_t t = p + 4 * VM_WordBranchOffset(w);
      if (t > o && t < end) targets.push_back(t);
    }
    if (op != OP_POP || p + 8 > c->length) continue;
    const uint32_t ref = WordAt(c, p + 4);
    const int32_t slot = LocalRef(w, ref) ? info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK)) : -1;
    if (slot >= 0 && std::find(k->stored.begin(), k->stored.end(), slot) == k->stored.end())
      k->stored.push_back(slot);
  }
  for (int32_t t : targets)
    if (!k->At(k->in, t)) k->in.emplace_back(t, std::vector<bool>(k->stored.size(), true));
  k->out = k->in;
  return p == end;
}

// Points the branches of a loop's run at the operations their offsets start (each must start a
// statement), or out of the run; the operations are then placed as the run keeps them: the reads
// of locals it does not store, then its constants (neither changes while it runs), then the
// rest in order.
bool PlaceLoop(int32_t o, int32_t end, const std::vector<std::pair<int32_t, size_t>>& starts,
               std::vector<VMRegOp>* ops, VMFusedOp* out) {
  const size_t n = ops->size();
  // A comparison whose one use is the branch after it goes into the branch.
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i + 1 < n; ++i) {
    const VMRegOp& compare = (*ops)[i];
    VMRegOp& branch = (*ops)[i + 1];
    if (compare.kind != VM_REG_COMPARE || branch.kind != VM_REG_BRANCH || branch.a != compare.dst) continue;
    branch.kind = static_cast<uint8_t>(VM_REG_BRANCH_LT + (compare.op - OP_SLT));
    branch.a = compare.a;
    branch.b = compare.b;
    taken[i] = true;
  }
  auto hoisted = [&](size_t i) {
    const uint8_t kind = (*ops)[i].kind;
    return kind == VM_REG_LOCAL || kind == VM_REG_LOCAL_TEXT || kind == VM_REG_CONST || taken[i];
  };
  std::vector<VMRegOp> placed;
  for (uint8_t kind : {VM_REG_LOCAL, VM_REG_LOCAL_TEXT, VM_REG_CONST})
    for (size_t i = 0; i < n; ++i)
      if ((*ops)[i].kind == kind && !taken[i]) placed.push_back((*ops)[i]);
  // The place of the first operation at or after each one that is not hoisted.
  std::vector<int32_t> at(n + 1, -1);
  for (size_t i = 0, k = placed.size(); i < n; ++i)
    if (!hoisted(i)) at[i] = static_cast<int32_t>(k++);
  for (size_t i = n; i-- > 0;)
    if (at[i] < 0) at[i] = at[i + 1];
  for (size_t i = 0; i < n; ++i) {
    VMRegOp& r = (*ops)[i];
    if (r.kind < VM_REG_BRANCH || r.kind > VM_REG_BRANCH_GT) continue;
    if (r.id < o || r.id >= end) continue;  // leaves the loop
    const auto s = std::find_if(starts.begin(), starts.end(), [&](const auto& e) { return e.first == r.id; });
    if (s == starts.end() || at[s->second] < 0) return false;
    r.to = static_cast<uint8_t>(at[s->second]);
  }
  for (size_t i = 0; i < n; ++i)
    if (!hoisted(i)) placed.push_back((*ops)[i]);
  *ops = std::move(placed);
  out->next = out->target = end;
  return true;
}

// Settles which registers of a register run may hold texts, once its operations are made: a
// local lent to built-ins that only read their arguments and read by nothing else reads as
// VM_REG_LOCAL_TEXT, and a call with a text among its arguments, a value that may stay a text or
// such a value held below its arguments runs as VM_REG_TEXT_CALL; so does every call of a run
// that lends a local, which sees to an error report's effects on it. A built-in that keeps its
// arguments is given a copy of a lent local's text (a map's key), and a local only such built-ins
// are given is read as a real. False when a local is lent and also read as a real, or held below
// a call (a hand-over there would have to copy it).
bool TextRegisters(std::vector<VMRegOp>* ops, const bool* localReg, const bool* lentReg, const bool* readReg,
                   const int16_t* callOf) {
  bool lends = false;
  for (VMRegOp& r : *ops) {
    if (r.kind != VM_REG_LOCAL || !lentReg[r.dst]) continue;
    if (readReg[r.dst]) return false;
    r.kind = VM_REG_LOCAL_TEXT;
    lends = true;
  }
  for (VMRegOp& r : *ops) {
    if (r.kind != VM_REG_CALL) continue;
    for (int32_t i = 0; i < r.argCount; ++i)
      if ((r.argCopied >> i & 1) && !lentReg[r.args[i]]) {  // a real there
        r.argText &= static_cast<uint8_t>(~(1u << i));
        r.argCopied &= static_cast<uint8_t>(~(1u << i));
      }
    for (int32_t i = 0; i < r.liveCount; ++i) {
      const uint8_t reg = r.live[i];
      if (localReg[reg] && lentReg[reg]) return false;
      if (callOf[reg] >= 0 && (*ops)[static_cast<size_t>(callOf[reg])].textValue)
        r.liveText |= static_cast<uint8_t>(1u << i);
    }
  }
  for (VMRegOp& r : *ops)
    if (r.kind == VM_REG_CALL && (lends || r.argText || r.liveText || r.textValue)) r.kind = VM_REG_TEXT_CALL;
  return true;
}

// Follows the instructions from `o` while they form one statement over locals, arguments,
// constants and calls of built-ins that run no other code, ending in a store to a local, a
// conditional branch or the drop of a call's value; on success *out is its register run (its
// operations in *ops). Locals, arguments and constants get one register each however often the
// statement reads them (no call can change a running code's locals or arguments); each
// computed value gets one of its own.
// With `loop`, `o` is the test of a loop (LoopRegion) and the run is the whole loop: every
// statement of its body (stores to locals, drops of calls' values, the tests and branches of
// loops and ifs inside it) down to the branch back to `o`, so no turn leaves the run.
bool CompileRegisters(const VMBuffer* c, int32_t o, const VMVerifyInfo* info, VMFusedOp* out,
                      std::vector<VMRegOp>* ops, LoopKnown* loop = nullptr) {
  struct Named {
    uint8_t kind;
    int32_t id;
    uint64_t bits;
    uint8_t reg;
  };
  std::vector<Named> named;
  bool localReg[VM_REG_MAX] = {};  // the register holds a local
  // Texts: a local lent to built-ins that only read it, and read by nothing else, may hold a
  // text; so may a call's value that such a built-in reads next.
  bool lentReg[VM_REG_MAX] = {}, readReg[VM_REG_MAX] = {};  // a local lent / read as a real
  int16_t callOf[VM_REG_MAX];  // the call whose value the register holds (its op), else -1
  std::fill(std::begin(callOf), std::end(callOf), int16_t{-1});
  int32_t regs = 0, calls = 0;
  bool computes = false;  // an operation other than a read or a call
  auto namedReg = [&](uint8_t kind, int32_t id, double k) -> int32_t {
    uint64_t bits;
    std::memcpy(&bits, &k, 8);
    for (const Named& n : named)
      if (n.kind == kind && n.id == id && n.bits == bits) return n.reg;
    if (regs == VM_REG_MAX) return -1;
    VMRegOp r;
    r.kind = kind;
    r.id = id;
    r.k = k;
    r.dst = static_cast<uint8_t>(regs++);
    ops->push_back(r);
    named.push_back({kind, id, bits, r.dst});
    localReg[r.dst] = kind == VM_REG_LOCAL;
    return r.dst;
  };
  RegEntry stack[kMaxRegDepth];
  int32_t depth = 0;
  // Of a loop: where it ends, where each statement starts (its offset and first operation, for
  // the branches), the register of each local it stores, and which of those hold their locals
  // here (read where the code reads them unless they do); whether the last instruction goes on
  // to this one.
  const int32_t end = loop ? loop->end : -1;
  const std::vector<int32_t> noLocals;
  const std::vector<int32_t>& stored = loop ? loop->stored : noLocals;
  std::vector<std::pair<int32_t, size_t>> starts;
  std::vector<int32_t> storedReg(stored.size(), -1);
  std::vector<bool> known(stored.size(), false);
  bool fallsIn = true;
  auto storedAt = [&](int32_t slot) -> int32_t {
    const auto i = std::find(stored.begin(), stored.end(), slot);
    return i == stored.end() ? -1 : static_cast<int32_t>(i - stored.begin());
  };
  // (A stored local's register holds a plain real only: its reads and stores see to that. So
  // a built-in given it reads a real, never a lent text.)
  auto registerOf = [&](int32_t i) {
    if (storedReg[i] < 0 && regs < VM_REG_MAX) storedReg[i] = regs++;
    return storedReg[i];
  };
  // A statement's end: what ends it, and its effect made.
  auto mark = [&](uint8_t kind, int32_t a, int32_t id, uint8_t type, int32_t next) {
    VMRegOp r;
    r.kind = kind;
    r.a = static_cast<uint8_t>(a);
    r.id = id;
    r.op = type;
    r.next = next;
    ops->push_back(r);
    depth = 0;
    // (An argument is read again: the statement that read it may not run before the next.)
    std::erase_if(named, [](const Named& n) { return n.kind == VM_REG_ARGUMENT; });
  };
  // An operation of one or two operands whose value gets a register of its own.
  auto compute = [&](uint8_t kind, uint8_t op, int32_t operands, uint8_t type) {
    if (regs == VM_REG_MAX) return false;
    VMRegOp r;
    r.kind = kind;
    r.op = op;
    r.a = stack[depth - operands].reg;
    r.b = stack[depth - 1].reg;
    readReg[r.a] = readReg[r.b] = true;
    r.dst = static_cast<uint8_t>(regs++);
    ops->push_back(r);
    depth -= operands;
    stack[depth++] = RegEntry{r.dst, type};
    computes = true;
    return true;
  };
  for (int32_t p = o;;) {
    if (p + 4 > c->length || ops->size() >= kMaxRegOps || (loop && p >= end)) return false;
    if (loop && depth == 0) {
      starts.emplace_back(p, ops->size());
      // Where branches come in, only what every way there brings is known.
      if (const std::vector<bool>* in = loop->At(loop->in, p))
        for (size_t i = 0; i < known.size(); ++i) known[i] = (*in)[i] && (known[i] || !fallsIn);
    }
    fallsIn = true;
    const uint32_t w = WordAt(c, p);
    const uint8_t op = VM_WordOpcode(w), lo = VM_WordLowType(w), hi = VM_WordHighType(w);
    if (op == OP_PUSH) {
      const int32_t size = VM_OperandSize(static_cast<uint8_t>(w >> 16));
      if (depth == kMaxRegDepth || p + 4 + size > c->length) return false;
      const uint8_t* operand = c->data + p + 4;
      int32_t reg = -1;
      switch (lo) {
        case VM_TYPE_IMM: reg = namedReg(VM_REG_CONST, 0, VM_WordImmediate(w)); break;
        case VM_TYPE_INT: {
          int32_t k;
          std::memcpy(&k, operand, 4);
          reg = namedReg(VM_REG_CONST, 0, k);
          break;
        }
        case VM_TYPE_DOUBLE: {
          double k;
          std::memcpy(&k, operand, 8);
          reg = namedReg(VM_REG_CONST, 0, k);
          break;
        }
        case VM_TYPE_VAR: {
          uint32_t ref;
          std::memcpy(&ref, operand, 4);
          const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
          if (LocalRef(w, ref)) {
            const int32_t slot = info->LocalSlotOf(id);
            const int32_t i = storedAt(slot);
            if (slot >= 0 && i >= 0 && (reg = registerOf(i)) >= 0 && !known[i]) {
              VMRegOp r;  // read where the code reads it
              r.kind = VM_REG_LOCAL_NOW;
              r.id = slot;
              r.dst = static_cast<uint8_t>(reg);
              ops->push_back(r);
              known[i] = true;
            } else if (slot >= 0 && i < 0) {
              reg = namedReg(VM_REG_LOCAL, slot, 0);
            }
          } else if (ArgumentRef(w, ref)) {
            reg = namedReg(VM_REG_ARGUMENT, VM_ArgumentSlotOf(id), 0);
          }
          break;
        }
        default: break;
      }
      if (reg < 0) return false;
      stack[depth++] = RegEntry{static_cast<uint8_t>(reg), lo == VM_TYPE_IMM ? uint8_t{VM_TYPE_INT} : lo};
      p += 4 + size;
      continue;
    }
    const bool bools = lo == VM_TYPE_BOOL && hi == VM_TYPE_BOOL && depth >= 2 &&
                       stack[depth - 1].type == VM_TYPE_BOOL && stack[depth - 2].type == VM_TYPE_BOOL;
    if ((op == OP_AND || op == OP_OR || op == OP_XOR) && bools) {
      // On 0 and 1 the bitwise operators are the logical ones.
      if (!compute(VM_REG_INT_OP, op, 2, VM_TYPE_BOOL)) return false;
      p += 4;
      continue;
    }
    if (IsArithmetic(op) || IsComparison(op)) {
      if (depth < 2) return false;
      const RegEntry right = stack[depth - 1], left = stack[depth - 2];
      if (lo != right.type || hi != left.type || !IsNumber(lo) || !IsNumber(hi)) return false;
      const uint8_t result = VM_BinaryResultType(op, lo, hi);
      uint8_t kind;
      if (IsComparison(op)) {
        if (result != VM_TYPE_BOOL) return false;
        kind = VM_REG_COMPARE;
      } else if (left.type == VM_TYPE_INT && right.type == VM_TYPE_INT) {
        if (op == OP_DIV || result != VM_TYPE_INT) return false;
        kind = VM_REG_INT_OP;
      } else {
        if (result != VM_TYPE_VAR && result != VM_TYPE_DOUBLE) return false;
        kind = VM_REG_REAL_OP;
      }
      if (!compute(kind, op, 2, result)) return false;
      p += 4;
      continue;
    }
    if (op == OP_NOT && lo == VM_TYPE_BOOL && depth >= 1 && stack[depth - 1].type == VM_TYPE_BOOL) {
      if (!compute(VM_REG_NOT, op, 1, VM_TYPE_BOOL)) return false;
      p += 4;
      continue;
    }
    if (op == OP_NEG && (lo == VM_TYPE_VAR || lo == VM_TYPE_DOUBLE) && depth >= 1 &&
        stack[depth - 1].type == lo) {
      if (!compute(VM_REG_NEG, op, 1, lo)) return false;
      p += 4;
      continue;
    }
    if (op == OP_CONV && depth >= 1 && stack[depth - 1].type == lo) {
      RegEntry& top = stack[depth - 1];
      if (lo == VM_TYPE_VAR && hi == VM_TYPE_BOOL) {
        if (!compute(VM_REG_TO_BOOL, op, 1, VM_TYPE_BOOL)) return false;
      } else if (lo == VM_TYPE_VAR && hi == VM_TYPE_INT) {
        if (!compute(VM_REG_TO_INT, op, 1, VM_TYPE_INT)) return false;
      } else if (hi == VM_TYPE_VAR && (lo == VM_TYPE_INT || lo == VM_TYPE_BOOL || lo == VM_TYPE_DOUBLE)) {
        top.type = VM_TYPE_VAR;  // the same number, made a value
      } else {
        return false;
      }
      p += 4;
      continue;
    }
    if (op == OP_CALL) {
      if (p + 8 > c->length) return false;
      int32_t id;
      std::memcpy(&id, c->data + p + 4, 4);
      const int32_t n = VM_WordImmediate(w);
      if (id < 0 || id >= FUNCTION_ID_SCRIPT_BASE || n < 0 || n > kMaxRegCallValues || n > depth ||
          depth - n > kMaxRegCallValues || regs == VM_REG_MAX)
        return false;
      const BuiltinFunction* fn = Code_Function_Get(id);
      if (!fn || !fn->routine || !fn->runsNoCode) return false;
      VMRegOp r;
      r.kind = VM_REG_CALL;
      r.id = id;
      r.fn = fn;
      r.argCount = static_cast<uint8_t>(n);
      for (int32_t i = 0; i < n; ++i) {  // argument0 on top
        const RegEntry& e = stack[depth - 1 - i];
        if (e.type != VM_TYPE_VAR) return false;
        r.args[i] = e.reg;
        if (!fn->borrowsArguments && localReg[e.reg]) {
          // A local given to a built-in that keeps its arguments: its text goes as a copy, as the
          // instructions push one (a map's key), and its real as the real (a map's id).
          // (Only where the run lends it to a built-in that reads it too: else it is a real.)
          r.argText |= static_cast<uint8_t>(1u << i);
          r.argCopied |= static_cast<uint8_t>(1u << i);
          continue;
        }
        if (!fn->borrowsArguments || (!localReg[e.reg] && callOf[e.reg] < 0)) {
          readReg[e.reg] = true;
          continue;
        }
        // A local given to a built-in that only reads its arguments is mostly a text, lent in
        // place; a call's value it reads may be a text the run made, freed after this call.
        r.argText |= static_cast<uint8_t>(1u << i);
        if (localReg[e.reg]) {
          lentReg[e.reg] = true;
        } else {
          r.argOwned |= static_cast<uint8_t>(1u << i);
          (*ops)[static_cast<size_t>(callOf[e.reg])].textValue = true;
        }
      }
      depth -= n;
      r.liveCount = static_cast<uint8_t>(depth);
      for (int32_t i = 0; i < depth; ++i) {
        r.live[i] = stack[i].reg;
        r.liveType[i] = stack[i].type;
      }
      r.next = p + 8;
      r.dst = static_cast<uint8_t>(regs++);
      callOf[r.dst] = static_cast<int16_t>(ops->size());
      ops->push_back(r);
      stack[depth++] = RegEntry{r.dst, VM_TYPE_VAR};
      ++calls;
      p += 8;
      if (depth == 1 && p + 4 <= c->length && VM_WordOpcode(WordAt(c, p)) == OP_POPZ &&
          VM_WordLowType(WordAt(c, p)) == VM_TYPE_VAR) {
        if (loop) {
          mark(VM_REG_DROP, 0, 0, 0, p + 4);
          p += 4;
          continue;
        }
        // Made for its effect: a lone call of plain reads stays a call run (a stretch of runs
        // makes those).
        if (calls == 1 && !computes) return false;
        out->op2 = VM_REG_END_DROP;
        out->next = p + 4;
        break;
      }
      continue;
    }
    if (op == OP_POP && lo == VM_TYPE_VAR && p + 8 <= c->length && depth == 1 && stack[0].type == hi &&
        (hi == VM_TYPE_INT || hi == VM_TYPE_DOUBLE || hi == VM_TYPE_VAR)) {
      const uint32_t ref = WordAt(c, p + 4);
      const int32_t slot = LocalRef(w, ref) ? info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK)) : -1;
      if (slot < 0) return false;
      if (loop) {
        const int32_t i = storedAt(slot), reg = i >= 0 ? registerOf(i) : -1;
        if (reg < 0) return false;
        mark(VM_REG_STORE, stack[0].reg, slot, hi, p + 8);
        ops->back().dst = static_cast<uint8_t>(reg);
        known[i] = true;
        p += 8;
        continue;
      }
      out->op2 = VM_REG_END_STORE;
      out->dest = slot;
      out->next = p + 8;
      break;
    }
    if (loop && (op == OP_BT || op == OP_BF || op == OP_B) && depth == (op == OP_B ? 0 : 1) &&
        (op == OP_B || stack[0].type == VM_TYPE_BOOL)) {
      const int32_t t = p + 4 * VM_WordBranchOffset(w);
      if (std::vector<bool>* out = loop->At(loop->out, t))
        for (size_t i = 0; i < known.size(); ++i) (*out)[i] = (*out)[i] && known[i];
      mark(op == OP_B ? VM_REG_JUMP : VM_REG_BRANCH, op == OP_B ? 0 : stack[0].reg, t, op, p);
      fallsIn = op != OP_B;
      p += 4;
      if (p == end) break;  // the branch back
      continue;
    }
    if ((op == OP_BT || op == OP_BF) && depth == 1 && stack[0].type == VM_TYPE_BOOL) {
      out->op2 = VM_REG_END_BRANCH;
      out->branchOp = op;
      out->target = p + 4 * VM_WordBranchOffset(w);
      out->next = p + 4;
      break;
    }
    return false;
  }
  if (calls == 0) return false;
  if (!TextRegisters(ops, localReg, lentReg, readReg, callOf)) return false;
  if (loop && !PlaceLoop(o, end, starts, ops, out)) return false;
  // The reads of locals go first: no call can change them, and a local that is no plain real
  // then hands the whole statement to the instructions before anything is done.
  const auto firstOther = std::stable_partition(ops->begin(), ops->end(), [](const VMRegOp& r) {
    return r.kind == VM_REG_LOCAL || r.kind == VM_REG_LOCAL_TEXT;
  });
  out->regLocals = static_cast<uint8_t>(firstOther - ops->begin());
  for (VMRegOp& r : *ops) r.kind = CommonRegForm(r);
  out->kind = loop ? VM_FUSED_REGISTER_LOOP : VM_FUSED_REGISTERS;
  out->builtinChanges = g_builtinTable.changes;
  out->a = stack[0].reg;
  out->op = stack[0].type;
  return true;
}

// A register run carrying the loop that `o` tests, if it can: made again while what its
// branches bring to where they go says less than the pass before took.
bool CompileLoop(const VMBuffer* c, int32_t o, const VMVerifyInfo* info, VMFusedOp* out,
                 std::vector<VMRegOp>* ops) {
  LoopKnown k;
  if (!LoopRegion(c, o, info, &k)) return false;
  for (int32_t pass = 0; pass < 8; ++pass) {
    ops->clear();
    *out = VMFusedOp{};
    if (!CompileRegisters(c, o, info, out, ops, &k)) return false;
    if (k.out == k.in) return true;
    k.in = k.out;
  }
  return false;
}

// Runs name locals by variable id while they are made; the machine reads them by frame slot.
// Every id a run names came from an instruction the verifier numbered; a run whose local has no
// slot all the same is dropped, and its instructions run one by one.
void LocalsToSlots(VMVerifyInfo* info) {
  auto toSlot = [&](int32_t& id, bool* ok) {
    id = info->LocalSlotOf(id);
    if (id < 0) *ok = false;
  };
  for (VMFusedOp& f : info->fused) {
    if (f.kind == VM_FUSED_NONE || f.kind == VM_FUSED_BRANCH || f.kind == VM_FUSED_END ||
        f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP)  // (made with slots)
      continue;
    bool ok = true;
    // (A call's dest is a function; a store to self's variable names the variable.)
    if (f.kind != VM_FUSED_CALL && f.kind != VM_FUSED_INSTANCE_STORE &&
        f.kind != VM_FUSED_INSTANCE_STORE2 && f.kind != VM_FUSED_INSTANCE_STORE_ELEMENT &&
        f.kind != VM_FUSED_INSTANCE_STORE_ELEMENT1 && f.kind != VM_FUSED_BUILTIN_STORE && f.dest >= 0)
      toSlot(f.dest, &ok);
    if (f.a >= 0 && !f.argA) toSlot(f.a, &ok);
    if (f.b >= 0 && !f.argB) toSlot(f.b, &ok);
    if (f.row >= 0) toSlot(f.row, &ok);
    if (f.column >= 0) toSlot(f.column, &ok);
    if (f.scopeSlot >= 0) toSlot(f.scopeSlot, &ok);
    if (f.indexSlot >= 0) toSlot(f.indexSlot, &ok);
    for (int32_t i = 0; i < f.stepCount; ++i) {
      VMFusedStep& s = info->fusedSteps[static_cast<size_t>(f.firstStep + i)];
      if (s.kind == VM_STEP_LOCAL || s.kind == VM_STEP_ELEMENT || s.kind == VM_STEP_INDEX2 ||
          s.kind == VM_STEP_LOCAL_TARGET || s.kind == VM_STEP_ELEMENT_AT || s.kind == VM_STEP_LOCAL_OP)
        toSlot(s.id, &ok);
      if (s.kind == VM_STEP_INDEX2) toSlot(s.id2, &ok);
      if (s.kind == VM_STEP_INSTANCE_ELEMENT_AT || s.kind == VM_STEP_ELEMENT_AT) toSlot(s.indexSlot, &ok);
    }
    if (!ok) f = VMFusedOp{};
  }
}

// How a site is shared: by the variable and the way the code names it (a bare name, self. or
// other.), so that in a with body the first access on each instance finds the variable for the
// rest. A bare name stays apart from self.: it names a global once declared one. Accesses
// through an instance a local holds (`o.x`) share by the local and the variable: they reach the
// same instance until the local changes, so `o.x += 1; if (o.x > 9)` finds x once. Any other
// access through a scope computed at run time keeps a site of its own: two such accesses mostly
// reach two instances, which would take turns at one site.
struct SiteKey {
  int32_t scope;
  int32_t id;
  int32_t local = -1;  // the frame slot of the local holding the instance, or -1
  auto operator<=>(const SiteKey&) const = default;
};
enum class SiteUse { None, Shared, Own };

// Whether a step or a run reaches an instance variable, and how (the key of a shared site).
SiteUse StepSite(const VMFusedStep& s, SiteKey* key) {
  switch (s.kind) {
    case VM_STEP_INSTANCE: case VM_STEP_INSTANCE_ELEMENT: case VM_STEP_INSTANCE_ELEMENT_AT:
      *key = SiteKey{s.id2, s.id};
      return SiteUse::Shared;
    case VM_STEP_LOCAL_TARGET:
      *key = SiteKey{0, s.id2, s.id};
      return SiteUse::Shared;
    case VM_STEP_TARGET: return SiteUse::Own;
    default: return SiteUse::None;
  }
}
SiteUse RunSite(const VMFusedOp& f, SiteKey* key) {
  switch (f.kind) {
    case VM_FUSED_INSTANCE_STORE: case VM_FUSED_INSTANCE_STORE2:
    case VM_FUSED_INSTANCE_STORE_ELEMENT: case VM_FUSED_INSTANCE_STORE_ELEMENT1:
      *key = SiteKey{f.scope, f.dest, f.scope ? -1 : f.scopeSlot};
      // Scope 0: computed, from a local when scopeSlot says which.
      return f.scope || f.scopeSlot >= 0 ? SiteUse::Shared : SiteUse::Own;
    default: return SiteUse::None;
  }
}

// Gives every step and run that reaches an instance variable its site.
void AssignSites(VMVerifyInfo* info) {
  std::vector<SiteKey> keys;
  size_t own = 0;
  auto note = [&](SiteUse use, const SiteKey& key) {
    if (use == SiteUse::Shared) keys.push_back(key);
    own += use == SiteUse::Own;
  };
  SiteKey key;
  for (const VMFusedStep& s : info->fusedSteps) note(StepSite(s, &key), key);
  for (const VMFusedOp& f : info->fused) note(RunSite(f, &key), key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // The shared sites first, in the order of their keys; then one for each access of its own.
  info->sites.assign(keys.size() + own, InstanceSite{});
  size_t nextOwn = keys.size();
  auto siteOf = [&](SiteUse use, const SiteKey& k) -> InstanceSite* {
    if (use == SiteUse::None) return nullptr;
    const size_t i = use == SiteUse::Own
                         ? nextOwn++
                         : static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
    return &info->sites[i];
  };
  for (VMFusedStep& s : info->fusedSteps) {
    const SiteUse use = StepSite(s, &key);
    s.site = siteOf(use, key);
  }
  for (VMFusedOp& f : info->fused) {
    const SiteUse use = RunSite(f, &key);
    f.site = siteOf(use, key);
  }
}

// The frame slot of the local each instruction may name (whatever run starts there).
void NoteLocalSlots(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0; o + 8 <= code->length; o += 4) {
    if (!info->ShapeAt(o)) continue;
    const uint32_t w = VM_OriginalWord(code, o);  // a breakpoint may be set there
    const uint8_t op = VM_WordOpcode(w);
    if (op != OP_POP && !(op == OP_PUSH && VM_WordLowType(w) == VM_TYPE_VAR)) continue;
    const uint32_t ref = WordAt(code, o + 4);
    if (VM_RefMayBeLocal(w, ref))
      info->fused[static_cast<size_t>(o / 4)].localSlot =
          info->LocalSlotOf(static_cast<int32_t>(ref & VARREF_ID_MASK));
  }
}

// Lent values sit fewer than this many values below the top of their call's arguments.
constexpr int32_t kMaxLentDepth = 16;

// The offset of the call that takes the value pushed at `o` as an argument, unchanged: a plain
// local's, or a constant text with its conversion to a value, with nothing but pushes of
// constants and plain locals (and conversions of those to values) between. Else -1.
int32_t CallTaking(const VMBuffer* c, int32_t o) {
  const uint32_t first = VM_OriginalWord(c, o);
  int32_t p;
  if (VM_WordOpcode(first) != OP_PUSH || o + 12 > c->length) return -1;
  if (VM_WordLowType(first) == VM_TYPE_VAR && LocalRef(first, WordAt(c, o + 4))) {
    p = o + 8;
  } else if (VM_WordLowType(first) == VM_TYPE_STRING &&
             VM_OriginalWord(c, o + 8) == VM_MakeWord(OP_CONV, VM_TYPE_STRING, VM_TYPE_VAR)) {
    p = o + 12;
  } else {
    return -1;
  }
  for (int32_t above = 0; above < kMaxLentDepth && p + 8 <= c->length;) {
    const uint32_t w = VM_OriginalWord(c, p);
    const uint8_t op = VM_WordOpcode(w), lo = VM_WordLowType(w), hi = VM_WordHighType(w);
    if (op == OP_CALL) return above < VM_WordImmediate(w) ? p : -1;
    if (op == OP_PUSH && (lo != VM_TYPE_VAR || LocalRef(w, WordAt(c, p + 4)))) {
      p += 4 + VM_OperandSize(static_cast<uint8_t>(w >> 16));
      ++above;
    } else if (op == OP_CONV && hi == VM_TYPE_VAR && lo != VM_TYPE_VAR && above > 0) {
      p += 4;  // a value pushed over the lent one
    } else {
      return -1;
    }
  }
  return -1;
}

// Pushes whose texts a built-in that only reads its arguments may borrow, and their calls.
void NoteLentArguments(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0; o + 8 <= code->length; o += 4) {
    if (!info->ShapeAt(o)) continue;
    const int32_t call = CallTaking(code, o);
    if (call < 0) continue;
    int32_t id;
    std::memcpy(&id, code->data + call + 4, 4);
    const BuiltinFunction* f = id < FUNCTION_ID_SCRIPT_BASE ? Code_Function_Get(id) : nullptr;
    if (!f || !f->borrowsArguments) continue;
    info->fused[static_cast<size_t>(o / 4)].lent = true;
    info->fused[static_cast<size_t>(call / 4)].lent = true;
  }
}

// Calls whose value the next instruction drops: a call made for its effect.
void NoteDroppedValues(const VMBuffer* code, VMVerifyInfo* info) {
  for (int32_t o = 0; o + 12 <= code->length; o += 4) {
    if (!info->ShapeAt(o) || VM_WordOpcode(code->Word(o)) != OP_CALL) continue;
    const uint32_t next = code->Word(o + 8);
    if (VM_WordOpcode(next) == OP_POPZ && VM_WordLowType(next) == VM_TYPE_VAR)
      info->fused[static_cast<size_t>(o / 4)].dropped = true;
  }
}

// Whether a call run computes each of its values (its arguments and any pushed before them)
// with one read of its own step.
bool ReadsValues(const VMFusedOp& f, const VMFusedStep* s) {
  if (f.op || f.a >= 0 || f.stepCount != f.callValues) return false;
  return std::all_of(s, s + f.stepCount, [](const VMFusedStep& r) {
    return r.kind == VM_STEP_LOCAL || r.kind == VM_STEP_ARGUMENT || r.kind == VM_STEP_REAL ||
           r.kind == VM_STEP_INSTANCE_ELEMENT_AT || r.kind == VM_STEP_ELEMENT_AT;
  });
}

// Call runs: whether each value they push is one read. Those of built-ins that compute every
// argument, run no other code and whose value is dropped a stretch of runs may make without
// leaving for the machine's loop. (A routine replaced since is the machine's loop's again.)
void NoteBuiltinCalls(VMVerifyInfo* info) {
  for (VMFusedOp& f : info->fused) {
    if (f.kind != VM_FUSED_CALL) continue;
    f.readsValues = ReadsValues(f, info->fusedSteps.data() + f.firstStep);
    f.computesArguments = f.script >= 0 && !f.readsValues && f.callValues >= f.op2;
    if (f.dest >= FUNCTION_ID_SCRIPT_BASE) continue;
    const bool dropped = info->fused[static_cast<size_t>((f.next - 8) / 4)].dropped;
    if (dropped) f.next2 = f.next + 4;  // past the drop
    const BuiltinFunction* fn = Code_Function_Get(f.dest);
    if (fn && fn->routine && fn->runsNoCode) {
      f.function = fn;
      f.builtinChanges = g_builtinTable.changes;
    }
    if (f.callValues != f.op2 || !fn || !fn->runsNoCode || !dropped) continue;
    f.kind = VM_FUSED_BUILTIN_CALL;
    if (f.readsValues && f.op2 >= 2) f.kind = VM_FUSED_BUILTIN_CALL_READS;
  }
}

}  // namespace

const VMFusedOp* VM_FuseCode(VMBuffer* code) {
  VMVerifyInfo* info = code->verified.get();
  if (!info->fused.empty() && info->fusedArgumentTable == Script_State().vm.argumentTable) return info->fused.data();
  // Made anew under another argument table: only at an activation's start, before any of it runs.
  info->fused.clear();
  info->fusedSteps.clear();
  info->regOps.clear();
  info->fusedArgumentTable = Script_State().vm.argumentTable;
  info->runsChecked = false;
  const int32_t words = code->length / 4 + 1;
  info->fused.resize(static_cast<size_t>(words));
  // Only instruction starts the verifier reached get a run.
  for (int32_t w = 0; w + 1 < words; ++w)
    if (const std::vector<uint8_t>* shape = info->ShapeAt(w * 4)) {
      VMFusedOp& f = info->fused[static_cast<size_t>(w)];
      f = FuseAt(code, w * 4, shape, &info->fusedSteps);
      // A statement the step runs stop short of at a built-in call is one register run.
      // One that tests a loop whose body is such statements carries the loop.
      std::vector<VMRegOp> ops;
      VMFusedOp r;
      bool made = CompileLoop(code, w * 4, info, &r, &ops);
      if (!made) {
        ops.clear();
        r = VMFusedOp{};
        made = CompileRegisters(code, w * 4, info, &r, &ops);
      }
      if (made) {
        r.firstStep = static_cast<int32_t>(info->regOps.size());
        r.stepCount = static_cast<uint8_t>(ops.size());
        info->regOps.insert(info->regOps.end(), ops.begin(), ops.end());
        info->regOps.push_back(VMRegOp{.kind = VM_REG_END});
        f = r;
      }
    }
  info->fused.back().kind = VM_FUSED_END;
  // Stores take the plain branch after them.
  static constexpr uint8_t kStores[] = {
      VM_FUSED_STORE,          VM_FUSED_STORE2,           VM_FUSED_STORE3,
      VM_FUSED_STORE_ELEMENT,  VM_FUSED_STORE_ELEMENT2,   VM_FUSED_STORE_OF_ELEMENT2,
      VM_FUSED_STORE_L_LK,     VM_FUSED_STORE_LL_K,       VM_FUSED_INSTANCE_STORE,
      VM_FUSED_INSTANCE_STORE_ELEMENT, VM_FUSED_INSTANCE_STORE_ELEMENT1,
      VM_FUSED_STORE_OF_INSTANCE_ELEMENT, VM_FUSED_STORE2_READ, VM_FUSED_INSTANCE_STORE2,
      VM_FUSED_ELEMENT_STORE2, VM_FUSED_BUILTIN_STORE};
  for (VMFusedOp& f : info->fused) {
    if (std::find(std::begin(kStores), std::end(kStores), f.kind) == std::end(kStores)) continue;
    const VMFusedOp& after = info->fused[static_cast<size_t>(f.next / 4)];
    if (after.kind != VM_FUSED_BRANCH) continue;
    f.jumpFrom = after.next;
    f.next = after.target;
  }
  LocalsToSlots(info);
  AssignSites(info);
  // The kind says what the common runs' fields would: the operator of two-operand runs over a
  // local and a local or a constant; an argument's test against a constant, a call on an
  // argument plus a constant and a push of an argument alone; the sum of two values on top; an
  // element of self's array alone or plus a local, and a local written to one; a 2-D element written
  // with the sum of two locals, and one added to a local.
  for (VMFusedOp& f : info->fused) {
    if (f.kind == VM_FUSED_BRANCH_IF2 && f.a >= 0 && f.argA && f.b < 0) {
      f.kind = static_cast<uint8_t>(VM_FUSED_COMPARE_AK + f.op - OP_SLT);
      continue;
    }
    if (f.kind == VM_FUSED_CALL && f.callValues == 1 && f.a >= 0 && f.argA && f.b < 0 &&
        (f.op == OP_ADD || f.op == OP_SUB)) {
      // x - k is x + -k to the bit.
      if (f.op == OP_SUB) f.kb = -f.kb;
      f.op = OP_ADD;
      f.kind = VM_FUSED_CALL_AK;
      continue;
    }
    if (f.kind == VM_FUSED_PUSH && f.op == 0 && f.a >= 0 && f.argA && f.op2 == VM_TYPE_VAR) {
      f.kind = VM_FUSED_PUSH_ARGUMENT;
      continue;
    }
    if (f.kind == VM_FUSED_STACK_PUSH && f.stackOp == OP_ADD) {
      f.kind = VM_FUSED_STACK_ADD;
      continue;
    }
    if (f.kind == VM_FUSED_INSTANCE_STORE && f.scope && !f.resultInt &&
        Accumulates(info->fusedSteps.data() + f.firstStep, f.stepCount)) {
      f.kind = VM_FUSED_INSTANCE_STORE_ACC;
      continue;
    }
    if (f.kind == VM_FUSED_STORE_OF_INSTANCE_ELEMENT && f.op == OP_ADD && f.b >= 0 && !f.argB) {
      f.kind = VM_FUSED_INSTANCE_ELEMENT_ADD_L;
      continue;
    }
    if (f.kind == VM_FUSED_STORE_OF_INSTANCE_ELEMENT && f.op == 0) {
      f.kind = VM_FUSED_INSTANCE_ELEMENT_L;
      continue;
    }
    if (f.kind == VM_FUSED_INSTANCE_STORE_ELEMENT1 && f.a >= 0 && !f.argA) {
      f.kind = VM_FUSED_INSTANCE_STORE_ELEMENT_L;
      continue;
    }
    const bool localA = f.a >= 0 && !f.argA, localB = f.b >= 0 && !f.argB;
    if (f.kind == VM_FUSED_STORE_ELEMENT2 && f.op == OP_ADD && localA && localB) {
      f.kind = VM_FUSED_STORE_ELEMENT2_ADD_LL;
      continue;
    }
    if (f.kind == VM_FUSED_STORE_OF_ELEMENT2 && f.op == OP_ADD && localA) {
      f.kind = VM_FUSED_ELEMENT2_ADD_L;
      continue;
    }
    if (f.a < 0 || f.argA || (f.b >= 0 && f.argB)) continue;
    const bool lk = f.b < 0;
    if (f.kind == VM_FUSED_STORE2 && (f.op == OP_ADD || f.op == OP_SUB || f.op == OP_MUL)) {
      const int32_t i = f.op == OP_ADD ? 0 : f.op == OP_SUB ? 1 : 2;
      f.kind = static_cast<uint8_t>((lk ? VM_FUSED_ARITH_LK : VM_FUSED_ARITH_LL) + i);
    } else if (f.kind == VM_FUSED_BRANCH_IF2) {
      f.kind = static_cast<uint8_t>((lk ? VM_FUSED_COMPARE_LK : VM_FUSED_COMPARE_LL) + f.op - OP_SLT);
    }
  }
  // Element runs on a variable of self or other hold what their hits need: which instance the
  // site is kept for, and of a read its step's site and index, so that only a miss looks further.
  for (VMFusedOp& f : info->fused) {
    const bool read = f.kind == VM_FUSED_STORE_OF_INSTANCE_ELEMENT || f.kind == VM_FUSED_INSTANCE_ELEMENT_ADD_L ||
                      f.kind == VM_FUSED_INSTANCE_ELEMENT_L;
    if (read) {
      const VMFusedStep& s = info->fusedSteps[static_cast<size_t>(f.firstStep)];
      f.scope = static_cast<int8_t>(s.id2);
      f.site = s.site;
      f.indexSlot = s.indexSlot;
    }
    if (read || f.kind == VM_FUSED_INSTANCE_STORE_ELEMENT1 || f.kind == VM_FUSED_INSTANCE_STORE_ELEMENT_L)
      f.otherInstance = f.scope == TARGET_OTHER;
  }
  // i += k; b top; top: i < K (or a local n other than i); bf out -- one step per turn of
  // the loop.
  for (VMFusedOp& f : info->fused) {
    if (f.kind < VM_FUSED_ARITH_LK || f.kind >= VM_FUSED_ARITH_LK + 2 || f.jumpFrom < 0 ||
        f.dest != f.a)
      continue;
    const VMFusedOp& c = info->fused[static_cast<size_t>(f.next / 4)];
    const bool constantBound = c.kind >= VM_FUSED_COMPARE_LK && c.kind < VM_FUSED_COMPARE_LK + 6;
    const bool localBound = c.kind >= VM_FUSED_COMPARE_LL && c.kind < VM_FUSED_COMPARE_LL + 6 && c.b != f.a;
    if ((!constantBound && !localBound) || c.a != f.a) continue;
    f.kind = static_cast<uint8_t>((localBound ? VM_FUSED_LOOP_STEP_LL : VM_FUSED_LOOP_STEP) + c.op - OP_SLT);
    // i - k is i + -k to the bit, so every step adds.
    if (f.op == OP_SUB) f.kb = -f.kb;
    f.op = OP_ADD;
    f.op2 = c.op;
    f.ka = c.kb;
    f.b = localBound ? c.b : -1;
    f.branchOp = c.branchOp;
    f.target = c.target;
    f.next2 = c.next;
  }
  NoteLocalSlots(code, info);
  NoteLentArguments(code, info);
  NoteDroppedValues(code, info);
  NoteBuiltinCalls(info);
  // Offsets into runs; an offset that is no instruction start (or past the end) has a run of
  // kind none, so it leads to the instruction-by-instruction path as the offset would.
  const int32_t last = words - 1;
  auto opAt = [&](int32_t offset) -> const VMFusedOp* {
    const int32_t w = offset >= 0 && (offset & 3) == 0 ? std::min(offset / 4, last) : last;
    return &info->fused[static_cast<size_t>(w)];
  };
  for (VMFusedOp& f : info->fused) {
    if (f.kind == VM_FUSED_NONE || f.kind == VM_FUSED_END) continue;
    f.branchIfFalse = f.branchOp != OP_BT;
    if (f.kind == VM_FUSED_REGISTERS || f.kind == VM_FUSED_REGISTER_LOOP)
      f.regOps = info->regOps.data() + f.firstStep;
    else
      f.steps = info->fusedSteps.data() + f.firstStep;
    f.nextOp = opAt(f.next);
    f.targetOp = opAt(f.target);
    f.next2Op = opAt(f.next2);
  }
  return info->fused.data();
}
