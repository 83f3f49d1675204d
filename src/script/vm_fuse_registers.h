// Making runs: statements and loops over built-ins' values in register form (CompileRegisters,
// CompileLoop).
//
// Part of the making of runs in one unit: vm_fused.cpp includes its parts in order (step runs,
// register runs) and then holds VM_FuseCode and the passes over the table.
#pragma once

#include "script/vm_fuse_steps.h"

namespace {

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
      // The real form and the real call (an element's access among them) have kinds of their own.
      const uint8_t form = VM_CallFormOf(r.fn, r.argCount, false, false);
      if (form == VM_CALL_REAL_FORM) return VM_REG_REAL_FORM;
      if (form != VM_CALL_REAL_CALL) return r.kind;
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
    if (VM_IsArithmeticOpcode(op) || VM_IsComparisonOpcode(op)) {
      if (depth < 2) return false;
      const RegEntry right = stack[depth - 1], left = stack[depth - 2];
      if (lo != right.type || hi != left.type || !IsNumber(lo) || !IsNumber(hi)) return false;
      const uint8_t result = VM_BinaryResultType(op, lo, hi);
      uint8_t kind;
      if (VM_IsComparisonOpcode(op)) {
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
  for (VMRegOp& r : *ops) {
    r.kind = CommonRegForm(r);
    // A call's form, chosen here once: that of the kinds that are one form, else the fastest the
    // run's registers can give (texts where the call may read them: a text call, or the routine).
    switch (r.kind) {
      case VM_REG_REAL_FORM: r.callForm = VM_CALL_REAL_FORM; break;
      case VM_REG_REAL_CALL: case VM_REG_ELEMENT_READ: case VM_REG_ELEMENT_WRITE: r.callForm = VM_CALL_REAL_CALL; break;
      case VM_REG_CALL: case VM_REG_TEXT_CALL:
        // The text call has a kind of its own; every other form of these (the routine, or one a
        // text argument may stop) is made through the general call, which takes texts.
        r.callForm = VM_CallFormOf(r.fn, r.argCount, r.argText != 0, true);
        r.kind = r.callForm == VM_CALL_TEXT_CALL ? VM_REG_TEXT_CALL : VM_REG_CALL;
        break;
      default: break;
    }
  }
  out->kind = loop ? VM_FUSED_REGISTER_LOOP : VM_FUSED_REGISTERS;
  out->builtinChanges = Core_BuiltinTable().changes;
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

}  // namespace
