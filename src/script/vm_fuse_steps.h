// Making runs: the steps of a stretch of plain instructions, shortened to the run kinds that
// carry their operands (FuseAt).
//
// Part of the making of runs in one unit: vm_fused.cpp includes its parts in order (step runs,
// register runs) and then holds VM_FuseCode and the passes over the table.
#pragma once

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
    if ((VM_IsArithmeticOpcode(op) || VM_IsComparisonOpcode(op)) && VM_WordLowType(first) == VM_TYPE_VAR &&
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
      if (VM_IsArithmeticOpcode(op) || VM_IsComparisonOpcode(op)) {
        if (depth < 2) goto end;
        const Entry& right = stack[depth - 1];
        const Entry& left = stack[depth - 2];
        if (lo != right.type || hi != left.type || !IsNumber(lo) || !IsNumber(hi)) goto end;
        const uint8_t result = VM_BinaryResultType(op, lo, hi);
        s.leftInt = left.type == VM_TYPE_INT;
        s.rightInt = right.type == VM_TYPE_INT;
        if (VM_IsComparisonOpcode(op)) {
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

}  // namespace
