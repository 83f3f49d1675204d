#include "script/vm_switch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/script_value.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/vm_operators.h"

namespace {

// Dense enough for a jump table: at most this many slots per case, or a few slots in all.
constexpr int64_t kJumpSlotsPerCase = 2;
constexpr int64_t kJumpSlotsAlways = 16;
constexpr double kWholeLimit = 9007199254740992.0;  // 2^53: every whole real below is exact

bool Reached(const VMBuffer* code, int32_t offset) {
  return offset >= 0 && offset + 4 <= code->length && code->verified->ShapeAt(offset);
}

// The constant `push` at `offset` (not a variable read): its stack type and value, and the
// offset after it.
bool ConstantPush(const VMBuffer* code, int32_t offset, VMSwitchCase* c, int32_t* after) {
  if (!Reached(code, offset)) return false;
  const uint32_t w = VM_OriginalWord(code, offset);
  if (VM_WordOpcode(w) != OP_PUSH) return false;
  const uint8_t t = VM_WordLowType(w);
  const uint8_t* operand = code->data + offset + 4;
  *after = offset + 4 + VM_OperandSize(static_cast<uint8_t>(w >> 16));
  c->type = t;
  switch (t) {
    case VM_TYPE_IMM:
      c->type = VM_TYPE_INT;
      c->integer = VM_WordImmediate(w);
      return true;
    case VM_TYPE_DOUBLE: c->real = VM_Read<double>(operand); return true;
    case VM_TYPE_INT: case VM_TYPE_BOOL: c->integer = VM_Read<int32_t>(operand); return true;
    case VM_TYPE_LONG: c->integer = VM_Read<int64_t>(operand); return true;
    case VM_TYPE_STRING: {
      const int32_t n = VM_Read<int32_t>(operand);
      const char* text = n >= 0 && n < code->stringCount && code->strings ? code->strings[n] : nullptr;
      c->text = text ? text : "";
      return true;
    }
    default: return false;
  }
}

bool IsNumber(uint8_t t) { return t == VM_TYPE_DOUBLE || t == VM_TYPE_INT || t == VM_TYPE_LONG; }
double RealOf(const VMSwitchCase& c) {
  return c.type == VM_TYPE_DOUBLE ? c.real : static_cast<double>(c.integer);
}

void MakeSearches(VMSwitchTable* t) {
  const auto n = static_cast<int32_t>(t->cases.size());
  t->firstText = t->firstNumber = n;
  bool anyBool = false;
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint8_t type = t->cases[static_cast<size_t>(i)].type;
    if (type == VM_TYPE_STRING) t->firstText = i;
    else t->firstNumber = i;
    anyBool = anyBool || type == VM_TYPE_BOOL;
  }
  for (int32_t i = 0; i < n; ++i) {
    const VMSwitchCase& c = t->cases[static_cast<size_t>(i)];
    if (c.type == VM_TYPE_STRING) t->texts.emplace_back(c.text, i);
    else if (IsNumber(c.type) && !std::isnan(RealOf(c))) t->numbers.emplace_back(RealOf(c), i);
  }
  // Sorted by value then by place, so the first of equal values is the first case in order.
  auto byValue = [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); };
  auto sameValue = [](const auto& a, const auto& b) { return a.first == b.first; };
  std::sort(t->texts.begin(), t->texts.end(), byValue);
  t->texts.erase(std::unique(t->texts.begin(), t->texts.end(), sameValue), t->texts.end());
  std::sort(t->numbers.begin(), t->numbers.end(), byValue);
  t->numbers.erase(std::unique(t->numbers.begin(), t->numbers.end(), sameValue), t->numbers.end());
  // A .b case compares by another rule (the difference truncated): such tables compare in order.
  t->searchNumbers = !anyBool;
  if (!t->searchNumbers || t->numbers.empty()) return;
  const bool whole = std::all_of(t->numbers.begin(), t->numbers.end(), [](const auto& e) {
    return e.first == std::trunc(e.first) && std::fabs(e.first) < 2147483648.0;
  });
  if (!whole) return;
  const auto lo = static_cast<int64_t>(t->numbers.front().first);
  const int64_t span = static_cast<int64_t>(t->numbers.back().first) - lo + 1;
  if (span > std::max(kJumpSlotsAlways, kJumpSlotsPerCase * static_cast<int64_t>(t->numbers.size()))) return;
  t->jumpBase = lo;
  t->jump.assign(static_cast<size_t>(span), -1);
  for (const auto& [value, index] : t->numbers) t->jump[static_cast<size_t>(static_cast<int64_t>(value) - lo)] = index;
}

// Operand kinds of seq, as the general operator sorts them.
enum class Kind : uint8_t { Real, Int, Long, Bool, Text };
struct Operand {
  Kind kind;
  double real;
  int64_t integer;
  const char* text;
};

Operand CaseOperand(const VMSwitchCase& c) {
  switch (c.type) {
    case VM_TYPE_DOUBLE: return {Kind::Real, c.real, 0, nullptr};
    case VM_TYPE_LONG: return {Kind::Long, 0, c.integer, nullptr};
    case VM_TYPE_BOOL: return {Kind::Bool, 0, c.integer != 0, nullptr};
    case VM_TYPE_STRING: return {Kind::Text, 0, 0, c.text.c_str()};
    default: return {Kind::Int, 0, c.integer, nullptr};
  }
}

// The value on top, or false for one seq refuses whatever it meets (an array, a malformed value).
bool ValueOperand(uint8_t type, const uint8_t* slot, Operand* out) {
  switch (type) {
    case VM_TYPE_DOUBLE: *out = {Kind::Real, VM_Read<double>(slot), 0, nullptr}; return true;
    case VM_TYPE_INT: *out = {Kind::Int, 0, VM_Read<int32_t>(slot), nullptr}; return true;
    case VM_TYPE_LONG: *out = {Kind::Long, 0, VM_Read<int64_t>(slot), nullptr}; return true;
    case VM_TYPE_BOOL: *out = {Kind::Bool, 0, VM_Read<int32_t>(slot) != 0, nullptr}; return true;
    case VM_TYPE_STRING: *out = {Kind::Text, 0, 0, VM_Read<const char*>(slot)}; return true;
    case VM_TYPE_VAR: {
      ScriptValue v;
      std::memcpy(&v, slot, sizeof v);
      if (ScriptValue_Kind(v) == VALUE_REAL) *out = {Kind::Real, v.real, 0, nullptr};
      else if (ScriptValue_Kind(v) == VALUE_STRING) *out = {Kind::Text, 0, 0, v.str};
      else return false;
      return true;
    }
    default: return false;
  }
}

double AsReal(const Operand& o) { return o.kind == Kind::Real ? o.real : static_cast<double>(o.integer); }

// seq of value s (below) and case f (on top) as the general operator computes it; false when it
// reports an error.
bool Equal(const Operand& s, const Operand& f, double e, bool* equal) {
  double h;
  if (s.kind == Kind::Text || f.kind == Kind::Text) {
    if (s.kind != f.kind) return false;
    const int c = std::strcmp(s.text ? s.text : "", f.text ? f.text : "");
    h = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    const bool anyBool = s.kind == Kind::Bool || f.kind == Kind::Bool;
    if (anyBool && (s.kind == Kind::Long || f.kind == Kind::Long)) return false;
    if (s.kind == Kind::Real || f.kind == Kind::Real) {
      h = AsReal(s) - AsReal(f);
      if (anyBool) h = std::trunc(h);
    } else {
      h = static_cast<double>(static_cast<__int128>(s.integer) - static_cast<__int128>(f.integer));
    }
  }
  *equal = -e < h && h < e;
  return true;
}

// The first case in order a real matches, or -1. The difference v - c falls as c rises, so the
// cases seq holds equal form one stretch of the sorted values, found by the same comparisons;
// within it the first in order wins. A whole v against whole cases under an epsilon in (0, 1]
// can only equal a case of the same value: the jump table says which.
// JumpMatch gives it (or -1) when the jump table applies, and false when it does not.
inline bool JumpMatch(const VMSwitchTable& t, double v, double e, int32_t* match) {
  // (Whole by a conversion, not std::trunc: a call of the library's where no instruction rounds.)
  if (t.jump.empty() || !(e > 0 && e <= 1) || !(std::fabs(v) < kWholeLimit) ||
      static_cast<double>(static_cast<int64_t>(v)) != v)
    return false;
  const int64_t slot = static_cast<int64_t>(v) - t.jumpBase;
  *match = slot >= 0 && slot < static_cast<int64_t>(t.jump.size()) ? t.jump[static_cast<size_t>(slot)] : -1;
  return true;
}

[[gnu::noinline]] int32_t SortedMatch(const VMSwitchTable& t, double v, double e) {
  const auto& n = t.numbers;
  const auto lo = std::partition_point(n.begin(), n.end(), [&](const auto& c) { return !(v - c.first < e); });
  const auto hi = std::partition_point(lo, n.end(), [&](const auto& c) { return v - c.first > -e; });
  int32_t first = -1;
  for (auto it = lo; it < hi; ++it)
    if (first < 0 || it->second < first) first = it->second;
  return first;
}

int32_t FirstRealMatch(const VMSwitchTable& t, double v, double e) {
  int32_t match;
  return JumpMatch(t, v, e, &match) ? match : SortedMatch(t, v, e);
}

// The first case a text matches, when only equal bytes compare equal (an epsilon in (0, 1]).
int32_t FirstTextMatch(const VMSwitchTable& t, const char* s) {
  const char* text = s ? s : "";
  const auto it = std::lower_bound(t.texts.begin(), t.texts.end(), text,
                                   [](const auto& c, const char* x) { return std::strcmp(c.first.c_str(), x) < 0; });
  return it != t.texts.end() && std::strcmp(it->first.c_str(), text) == 0 ? it->second : -1;
}

}  // namespace

std::shared_ptr<const VMSwitchTable> VM_RecogniseSwitch(const VMBuffer* code, int32_t offset) {
  if (!Reached(code, offset)) return nullptr;
  const std::vector<uint8_t>* shape = code->verified->ShapeAt(offset);
  if (shape->empty()) return nullptr;
  const uint8_t t = shape->back();
  const uint32_t dup = VM_MakeWord(OP_DUP, t, 0, 0);
  auto table = std::make_shared<VMSwitchTable>();
  table->valueType = t;
  int32_t p = offset;
  while (Reached(code, p) && VM_OriginalWord(code, p) == dup) {
    VMSwitchCase c;
    int32_t at;
    if (!ConstantPush(code, p + 4, &c, &at)) break;
    if (!Reached(code, at) || VM_OriginalWord(code, at) != VM_MakeWord(OP_SEQ, c.type, t)) break;
    const uint32_t bt = Reached(code, at + 4) ? VM_OriginalWord(code, at + 4) : 0;
    if (VM_WordOpcode(bt) != OP_BT) break;
    c.target = at + 4 + 4 * VM_WordBranchOffset(bt);
    table->cases.push_back(std::move(c));
    p = at + 8;
  }
  if (table->cases.empty()) return nullptr;
  const auto n = static_cast<int32_t>(table->cases.size());
  const uint32_t b = Reached(code, p) ? VM_OriginalWord(code, p) : 0;
  if (VM_WordOpcode(b) == OP_B) {
    table->fallTarget = p + 4 * VM_WordBranchOffset(b);
    table->fallBranches = n + 1;
    table->end = p + 4;
  } else {
    table->fallTarget = table->end = p;
    table->fallBranches = n;
  }
  MakeSearches(table.get());
  return table;
}

namespace {

// Where the chain goes for the first case it matches (-1: none), unless a case it compares first
// is of the other kind (an error of seq).
bool Outcome(const VMSwitchTable& t, int32_t match, int32_t otherKind, VMSwitchOutcome* out) {
  const auto n = static_cast<int32_t>(t.cases.size());
  if (otherKind < (match < 0 ? n : match)) return false;
  if (match < 0) {
    *out = {t.fallTarget, t.fallBranches, -1};
  } else {
    *out = {t.cases[static_cast<size_t>(match)].target, match + 1, match};
  }
  return true;
}

[[gnu::noinline]] bool SortedLookup(const VMSwitchTable& t, double v, double e, VMSwitchOutcome* out) {
  return Outcome(t, SortedMatch(t, v, e), t.firstText, out);
}

// Any value: sorted as seq sorts its operands.
[[gnu::noinline]] bool LookupAny(const VMSwitchTable& t, const uint8_t* slot, double e, VMSwitchOutcome* out) {
  Operand v;
  if (!ValueOperand(t.valueType, slot, &v)) return false;
  const auto n = static_cast<int32_t>(t.cases.size());
  int32_t match = -1;
  int32_t otherKind;  // the first case seq refuses with this value
  if (v.kind == Kind::Real && t.searchNumbers) {
    match = FirstRealMatch(t, v.real, e);
    otherKind = t.firstText;
  } else if (v.kind == Kind::Text && e > 0 && e <= 1) {
    match = FirstTextMatch(t, v.text);
    otherKind = t.firstNumber;
  } else {
    // In order, as the chain compares: ints and bools, or an epsilon under which texts that
    // differ compare equal (or none do).
    for (int32_t i = 0; i < n && match < 0; ++i) {
      bool equal;
      if (!Equal(v, CaseOperand(t.cases[static_cast<size_t>(i)]), e, &equal)) return false;
      if (equal) match = i;
    }
    otherKind = n;
  }
  return Outcome(t, match, otherKind, out);
}

}  // namespace

bool VM_SwitchLookup(const VMSwitchTable& t, const uint8_t* slot, double e, VMSwitchOutcome* out) {
  // A plain real among numeric cases first, the common case, with little to set up.
  double real = 0;
  bool plainReal = t.valueType == VM_TYPE_DOUBLE;
  if (plainReal) {
    std::memcpy(&real, slot, sizeof real);
  } else if (t.valueType == VM_TYPE_VAR) {
    ScriptValue v;
    std::memcpy(&v, slot, sizeof v);
    plainReal = ScriptValue_Kind(v) == VALUE_REAL;
    real = v.real;
  }
  if (plainReal && t.searchNumbers) {
    if (int32_t match; JumpMatch(t, real, e, &match)) return Outcome(t, match, t.firstText, out);
    return SortedLookup(t, real, e, out);
  }
  return LookupAny(t, slot, e, out);
}
