// The fast paths for plain numbers: argument slots, reals on the stack, operators over reals,
// variables and elements read and written in place, and the steps and operands of fused runs.
//
// Part of the machine's one unit: vm.cpp includes its parts in order (frames, fast paths,
// built-in calls, register runs, fused runs, stack runs) and then holds the loop, so that the
// compiler sees them together, as one file, and inlines and lays out the loop as it did.
#pragma once

#include "core/text_block.h"
#include "script/vm_frames.h"

namespace {

// ---- fast paths for plain numbers (everything else goes to the general handlers) ----

// The argument slots of the built-in variables (ArgumentSlotTable, script/vm_state.h).
__attribute__((noinline)) void MakeArgumentSlots();

inline void RefreshArgumentSlots() {
  if (__builtin_expect(Variable_BuiltInChanges() != Machine().argumentSlots.changes, 0))
    MakeArgumentSlots();
}

void MakeArgumentSlots() {
  const int32_t count = Variable_BuiltInCount();
  std::memset(Machine().argumentSlots.slot, -1, sizeof Machine().argumentSlots.slot);
  Machine().argumentSlots.array = -1;
  Machine().argumentSlots.changes = Variable_BuiltInChanges();
  ++Machine().argumentTable;
  VM_ForgetScripts();  // the runs they remember are made anew
  // The first variable of each name counts, as a look-up by name finds it, and only a readable
  // one: without a getter the read is the general path's error.
  bool seen[VM_MAX_ARGUMENTS] = {};
  for (int32_t at = 0; at < count && at < BUILTIN_VARIABLE_MAX; ++at) {
    const BuiltinVariable* v = Variable_BuiltIn(at);
    if (Machine().argumentSlots.array < 0 && v->getter && v->name && std::strcmp(v->name, "argument") == 0)
      Machine().argumentSlots.array = at;
    const int32_t k = Variable_ArgumentNumber(v->name, VM_MAX_ARGUMENTS);
    if (k < 0 || seen[k]) continue;
    seen[k] = true;
    if (v->getter) Machine().argumentSlots.slot[at] = static_cast<int8_t>(k);
  }
}

inline int32_t ArgumentSlotOf(int32_t id) {
  return static_cast<uint32_t>(id) < static_cast<uint32_t>(BUILTIN_VARIABLE_MAX)
             ? Machine().argumentSlots.slot[id]
             : -1;
}

// Argument slot `slot` (0..15) holding a plain real: where the value its getter would copy
// lies; null for another kind of value. Runs hold the slot, resolved when they were made.
constexpr double kUnusedArgument = 0;  // what a slot past the script's arguments holds
inline const double* ArgumentRealAtSlot(const VMState* st, int32_t slot) {
  if (slot >= st->argLimit) return &kUnusedArgument;
  const ScriptValue& v = st->args[slot];
  return v.kind == VALUE_REAL ? &v.real : nullptr;
}
// The argument `argument[k]` reads, when the script was given one there and it is a plain real
// (the count is the frame's, or the shared slots' once they hold the arguments); null for every
// other case, which the getter reports or copies.
inline const double* ArgumentRealByIndex(const VMState* st, int32_t k) {
  const int32_t count = st->args == Core_ScriptArguments() ? Core_ScriptArgumentCount() : st->argLimit;
  if (k < 0 || k >= count || k >= VM_MAX_ARGUMENTS) return nullptr;
  const ScriptValue& v = st->args[k];
  return v.kind == VALUE_REAL ? &v.real : nullptr;
}
// The argument slot a write to argument k stores into, when it holds a plain real where the script
// reads it (a slot the script was not given is written in the shared slots: the plain loop's).
inline ScriptValue* ArgumentRealToWrite(VMState* st, int32_t k) {
  if (static_cast<uint32_t>(k) >= static_cast<uint32_t>(std::min<int32_t>(st->argLimit, VM_MAX_ARGUMENTS))) return nullptr;
  ScriptValue* v = &st->args[k];
  return v->kind == VALUE_REAL ? v : nullptr;
}
// Argument slot `slot` holding a value of any other kind but an array (a text): what its getter
// would copy, as a copy of the slot where the script reads it; null past the script's arguments.
// An array is the getter's, which marks its owner.
inline const ScriptValue* ArgumentValueAtSlot(const VMState* st, int32_t slot) {
  if (slot >= st->argLimit) return nullptr;
  const ScriptValue* v = &st->args[slot];
  return v->kind == VALUE_ARRAY ? nullptr : v;
}

inline bool CopyReal(const double* at, double* out) {
  if (!at) return false;
  *out = *at;
  return true;
}

// Reads a slot of type .i, .d or .v holding a real; false for anything else.
inline bool PlainNumber(uint8_t type, const uint8_t* p, double* out) {
  switch (type) {
    case VM_TYPE_INT: *out = VM_Read<int32_t>(p); return true;
    case VM_TYPE_DOUBLE: *out = VM_Read<double>(p); return true;
    case VM_TYPE_VAR:
      if (VM_Read<uint32_t>(p) != VALUE_REAL) return false;
      *out = VM_Read<double>(p + offsetof(ScriptValue, real));
      return true;
    default: return false;
  }
}

inline void WriteReal(uint8_t* p, double d) {
  ScriptValue v{};
  v.real = d;
  std::memcpy(p, &v, sizeof v);
}

// A text lent to a built-in's argument (see VMFusedOp::lent), from its push to the call: a kind
// no value has, so whatever releases the stack in between leaves the text to its owner.
constexpr uint32_t VM_VALUE_LENT = 0x00FFFFFDu;
static_assert(VM_VALUE_LENT != VM_LOCAL_UNSET && (VM_VALUE_LENT & VALUE_KIND_MASK) == VM_VALUE_LENT);

inline void WriteLent(uint8_t* p, char* text) {
  ScriptValue v{};
  v.kind = VM_VALUE_LENT;
  v.str = text;
  std::memcpy(p, &v, sizeof v);
}

// Shows a call's lent texts to the routine as strings. A routine that may keep them (one set
// in place of the routine the pushes were made for) gets copies. The positions it borrows.
uint32_t LendArguments(const BuiltinFunction* f, int32_t n, ScriptValue* args) {
  uint32_t borrowed = 0;
  for (int32_t i = 0; i < n && i < 32; ++i) {
    if (args[i].kind != VM_VALUE_LENT) continue;
    args[i].kind = VALUE_STRING;
    if (f && f->borrowsArguments)
      borrowed |= 1u << i;
    else
      args[i].str = Text_ShareHeld(args[i].str);
  }
  return borrowed;
}

// A real operator; false for a divisor the general path must report. The common operators
// are tested first: as a jump table, every one of them would pay for the rare ones.
__attribute__((noinline)) bool RareRealOp(uint8_t op, double x, double y, double* r) {
  return VM_RealBinary(op, x, y, r);
}
__attribute__((always_inline)) inline bool RealOp(uint8_t op, double x, double y, double* r) {
  if (op == OP_ADD) {
    *r = x + y;
    return true;
  }
  if (op == OP_SUB) {
    *r = x - y;
    return true;
  }
  if (op == OP_MUL) {
    *r = x * y;
    return true;
  }
  if (op == OP_DIV || op == OP_MOD) {
    if (std::fabs(y) < 1e-10) return false;
    *r = op == OP_DIV ? x / y : VM_RealMod(x, y);
    return true;
  }
  // Through a value of its own: r passed on would pin the caller's result to memory, on the
  // path of every operator.
  double rare;
  if (!RareRealOp(op, x, y, &rare)) return false;
  *r = rare;
  return true;
}

// The arithmetic, bitwise and comparison operators on .i, .d and real .v operands. Returns the
// new stack pointer, or null when the general handler must run (strings, arrays, a zero
// divisor, longs).
inline uint8_t* FastBinary(uint8_t op, uint8_t lo, uint8_t hi, uint8_t* sp) {
  if (lo == VM_TYPE_INT && hi == VM_TYPE_INT) {
    const int32_t f = VM_Read<int32_t>(sp), s = VM_Read<int32_t>(sp + 8);
    int32_t r;
    if (op >= OP_SLT && op <= OP_SGT) r = VM_CompareHolds(op, static_cast<double>(int64_t(s) - int64_t(f)));
    else if (!VM_IntBinary(op, s, f, &r)) return nullptr;
    sp += 8;
    VM_Write<int32_t>(sp, r);
    return sp;
  }
  if (lo == VM_TYPE_BOOL && hi == VM_TYPE_BOOL && (op == OP_AND || op == OP_OR || op == OP_XOR)) {
    const bool f = VM_Read<int32_t>(sp) != 0, s = VM_Read<int32_t>(sp + 8) != 0;
    sp += 8;
    VM_Write<int32_t>(sp, op == OP_AND ? (s && f) : op == OP_OR ? (s || f) : (s != f));
    return sp;
  }
  double f, s;
  if (!PlainNumber(lo, sp, &f)) return nullptr;
  const int32_t flo = VM_SlotSize(lo);
  if (!PlainNumber(hi, sp + flo, &s)) return nullptr;
  uint8_t* out;
  const int32_t size = flo + VM_SlotSize(hi);
  if (op >= OP_SLT && op <= OP_SGT) {
    const bool r = VM_CompareHolds(op, s - f);
    out = sp + size - 8;
    VM_Write<int32_t>(out, r);
    return out;
  }
  double r;
  if (!RealOp(op, s, f, &r)) return nullptr;
  if (lo == VM_TYPE_VAR || hi == VM_TYPE_VAR) {
    out = sp + size - V;
    WriteReal(out, r);
  } else {
    out = sp + size - 8;
    VM_Write<double>(out, r);
  }
  return out;
}

// The store a scope's user variable lives in, when it is a plain store (null otherwise).
// The element index and scope of a variable reference: the index from the stack unless the
// reference has none (-1), the scope from the instruction's immediate or from the stack. Returns
// the stack position past what it took.
inline uint8_t* TakeVariableRef(uint32_t word, uint32_t ref, uint8_t* p, int32_t* index, int32_t* scope) {
  *index = -1;
  if (!(ref & VARREF_NO_INDEX)) {
    *index = VM_Read<int32_t>(p);
    p += 8;
  }
  if (ref & VARREF_SCOPE_IMMEDIATE) {
    *scope = VM_WordImmediate(word) + ((ref & VARREF_INSTANCE_ID) ? INSTANCE_ID_BASE : 0);
  } else {
    *scope = VM_Read<int32_t>(p);
    p += 8;
  }
  return p;
}

// The value of a user variable of the instance's store that the scope names (self, other or an
// instance by id), or null when the general path must run (no such store, or a variable not
// yet made).
__attribute__((always_inline)) inline ScriptValue* InstanceValue(VMState* st, int32_t scope, int32_t id) {
  CVariableList* list = InstanceStores_Of(st, scope, id);
  VariableNode* n = list ? list->Find(id) : nullptr;
  return n ? &n->value : nullptr;
}

// The value of a plain variable of the store a scope names, or null when the general path must
// run. A local is its frame slot (the instruction's `localSlot`), whose kind says whether it
// was ever written.
inline ScriptValue* FastValue(VMState* st, int32_t scope, int32_t id, const VMFusedOp* word) {
  if (scope == TARGET_LOCAL) return &st->locals[word->localSlot].value;
  return InstanceValue(st, scope, id);
}

// The plain-real forms of a built-in variable of self, when it has them (else null).
// (User variables, ids far past the table, make no call.)
inline const BuiltinRealAccess* SelfBuiltInReal(int32_t scope, int32_t id) {
  if (scope != TARGET_SELF && scope != TARGET_BUILTIN) return nullptr;
  return static_cast<uint32_t>(id) < static_cast<uint32_t>(BUILTIN_VARIABLE_MAX) ? Variable_BuiltInReal(id) : nullptr;
}

// The frame slot a variable reference's local is, when its scope is local (else null).
inline VMLocal* LocalOf(VMState* st, int32_t scope, const VMFusedOp* word) {
  return scope == TARGET_LOCAL ? st->locals + word->localSlot : nullptr;
}

// A plain-real read of a variable; false when the general path must run.
inline bool FastRead(const ScriptValue* v, uint8_t* slot) {
  if (!v || v->kind != VALUE_REAL) return false;
  WriteReal(slot, v->real);
  return true;
}

// `s += "text"` on a local: push.v s, push.s "text", add.s.v, pop.v.v s, with the push.v's
// reference `ref` ending at `pc`. The text's string index when the code at pc is that form for
// the same local, else -1.
int32_t SelfAppendedText(const VMBuffer* code, const VMFusedOp* fops, int32_t pc, uint32_t ref,
                         int32_t localSlot) {
  constexpr uint32_t kFlags = VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX | VARREF_INSTANCE_ID;
  // Neither scope nor index on the stack: the pop finds the stack as the push left it.
  if ((ref & kFlags) != (VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX) || pc + 20 > code->length) return -1;
  const uint8_t* at = code->data + pc;
  if (VM_Read<uint32_t>(at) != VM_MakeWord(OP_PUSH, VM_TYPE_STRING) ||
      VM_Read<uint32_t>(at + 8) != VM_MakeWord(OP_ADD, VM_TYPE_STRING, VM_TYPE_VAR) ||
      VM_Read<uint32_t>(at + 12) != VM_MakeWord(OP_POP, VM_TYPE_VAR, VM_TYPE_VAR, TARGET_LOCAL) ||
      VM_Read<uint32_t>(at + 16) != ref || fops[(pc + 12) >> 2].localSlot != localSlot)
    return -1;
  return VM_Read<int32_t>(at + 4);
}

// A plain-real write over a plain-real variable.
inline bool FastWrite(ScriptValue* v, double d) {
  if (!v || v->kind != VALUE_REAL) return false;
  v->real = d;
  return true;
}

// Whether a packed element index names row 0..31999 and column 0..31999, and then the two. Only
// such indexes (and so only such rows and columns) take the fast element paths: everything else
// may be out of range, and the general path words the error.
__attribute__((always_inline)) inline bool UnpackIndex(int32_t index, uint32_t* row,
                                                       uint32_t* column) {
  if (static_cast<uint32_t>(index) < uint32_t{ARRAY_ROW_STRIDE}) {  // a 1-D index: no divide
    *row = 0;
    *column = static_cast<uint32_t>(index);
    return true;
  }
  if (static_cast<uint32_t>(index) >= uint32_t{ARRAY_ROW_STRIDE} * ARRAY_ROW_STRIDE) return false;
  *row = static_cast<uint32_t>(index) / ARRAY_ROW_STRIDE;
  *column = static_cast<uint32_t>(index) - *row * ARRAY_ROW_STRIDE;
  return true;
}

// UnpackIndex for an index real that TruncToIndex found past row 0, from the truncation it left:
// no second conversion. The truncation of NaN and of reals out of the int range reads 2^31 here,
// past every row, so those take the general path, which converts them as the instructions do.
__attribute__((always_inline)) inline bool UnpackTruncated(uint32_t truncated, uint32_t* row,
                                                           uint32_t* column) {
  return UnpackIndex(static_cast<int32_t>(truncated), row, column);
}

// A read of an element (row and column below 32000) that is a plain real, in range, of an array
// held by a plain variable: what the general read would copy, without its copy and range-record
// work. The general read adopts an ownerless block for the variable read from; so does this.
// With kAhead, the element 24 places on is fetched early: a loop that walks a long array (more
// than the caches hold) no longer waits on memory at each new line and page.
template <bool kAhead = false>
__attribute__((always_inline)) inline bool FastItemRead(ScriptValue* v, uint32_t row,
                                                        uint32_t column, double* out) {
  if (!v || v->kind != VALUE_ARRAY) return false;
  ScriptArray* block = v->arr;
  if (!block || row >= static_cast<uint32_t>(block->rowCount)) return false;
  const ScriptArrayRow& r = block->rows[row];
  if (column >= static_cast<uint32_t>(r.length)) return false;
  const ScriptValue& item = r.items[column];
  if (kAhead) __builtin_prefetch(&item + 24);
  if (item.kind != VALUE_REAL) return false;
  if (!block->owner) block->owner = v;
  *out = item.real;
  return true;
}

inline bool FastElementRead(ScriptValue* v, int32_t index, double* out) {
  uint32_t row, column;
  return UnpackIndex(index, &row, &column) && FastItemRead(v, row, column, out);
}

// FastItemWrite's rarest case, out of line: an element outside the rows' storage, or one that
// holds something other than a real.
__attribute__((noinline)) bool FastItemWriteElsewhere(ScriptValue* v, uint32_t row, uint32_t column,
                                                      double d) {
  ScriptValue* element =
      ScriptArray_ElementForWrite(v, static_cast<int32_t>(row * ARRAY_ROW_STRIDE + column));
  if (!element) return false;  // not reached for rows and columns below 32000
  ScriptValue_Free(element);
  *element = ScriptValue_Real(d);
  return true;
}

// A plain-real write into an element (row and column below 32000) of an array whose block only
// the variable refers to: the general write would neither clone nor copy-check it, and grows it
// the same way.
__attribute__((always_inline)) inline bool FastItemWrite(ScriptValue* v, uint32_t row,
                                                         uint32_t column, double d) {
  if (!v || v->kind != VALUE_ARRAY) return false;
  ScriptArray* block = v->arr;
  if (!block || block->refCount != 1) return false;
  if (!block->owner) block->owner = v;
  if (row < static_cast<uint32_t>(block->rowCount)) {
    ScriptArrayRow& r = block->rows[row];
    if (column < static_cast<uint32_t>(r.length)) {
      ScriptValue& item = r.items[column];
      if (item.kind == VALUE_REAL) {
        item.real = d;  // a real owns nothing: only its value changes
        return true;
      }
    } else if (column < static_cast<uint32_t>(r.capacity)) {
      ScriptArrayRow_Lengthen(&r, static_cast<int32_t>(column), ScriptValue_Real(d));
      return true;
    }
  }
  return FastItemWriteElsewhere(v, row, column, d);
}

// The same for a packed index; indexes that may be out of range (negative, or past the last row)
// take the general path.
inline bool FastElementWrite(ScriptValue* v, int32_t index, double d) {
  uint32_t row, column;
  return UnpackIndex(index, &row, &column) && FastItemWrite(v, row, column, d);
}

// Keeps a conditional jump to the code at `pc` a real branch. Chosen by a conditional move instead,
// the next instruction's address would wait for the condition, and with it everything the next
// instruction does; as a branch it is predicted and the work goes on.
#define KEEP_BRANCH(pc) asm volatile("" : "+r"(pc))

// The value of the running code's local in frame slot `slot`.
__attribute__((always_inline)) inline ScriptValue* SlotValue(VMState* st, int32_t slot) {
  return &st->locals[slot].value;
}

// Whether a local's value is a plain real. (Callers test the kind rather than a pointer made
// null for other kinds: the null test would cost two instructions at every read.)
__attribute__((always_inline)) inline bool IsReal(const ScriptValue* v) {
  return __builtin_expect(v->kind == VALUE_REAL, 1);
}

// A local that was never written, about to take a plain real: made real 0 as its first write
// would make it (the stores' order counts it written now).
static_assert(offsetof(VMLocal, value) == 0);
[[gnu::noinline]] bool ClaimUnset(ScriptValue* v) {
  if (v->kind != VM_LOCAL_UNSET) return false;
  VMLocal* l = reinterpret_cast<VMLocal*>(v);
  l->value = ScriptValue{};
  l->created = ++Machine().locals.written;
  return true;
}

// Whether a local's slot can take a plain real as it is: it holds one, or it was never written
// (then it is made real). Only for frame slots, and only right before the write.
__attribute__((always_inline)) inline bool ClaimReal(ScriptValue* v) {
  return IsReal(v) || ClaimUnset(v);
}

// The 2-D element index of two locals holding plain reals, wrapping as the integer multiply and
// add it stands for; false when one is not a plain real.
__attribute__((always_inline)) inline bool Index2(VMState* st, int32_t rowSlot, int32_t columnSlot,
                                                  int32_t* index) {
  const ScriptValue* row = SlotValue(st, rowSlot);
  const ScriptValue* column = SlotValue(st, columnSlot);
  if (!IsReal(row) || !IsReal(column)) return false;
  const uint32_t r = static_cast<uint32_t>(qv::TruncToInt32(row->real));
  const uint32_t c = static_cast<uint32_t>(qv::TruncToInt32(column->real));
  *index = static_cast<int32_t>(r * static_cast<uint32_t>(ARRAY_ROW_STRIDE) + c);
  return true;
}

// The row and column of a 2-D element named by two locals holding plain reals, when both
// truncate to 0..31999: there the packed index and the pair say the same, and the fast element
// paths take the pair. False otherwise (Index2 and the general path then see to it).
// (Of the frame `locals`, which the translated loop keeps at hand.)
__attribute__((always_inline)) inline bool CellAt(const VMLocal* locals, int32_t rowSlot, int32_t columnSlot,
                                                  uint32_t* row, uint32_t* column) {
  const ScriptValue* r = &locals[rowSlot].value;
  const ScriptValue* c = &locals[columnSlot].value;
  return IsReal(r) && IsReal(c) && qv::TruncToIndex(r->real, ARRAY_ROW_STRIDE, row) &&
         qv::TruncToIndex(c->real, ARRAY_ROW_STRIDE, column);
}
__attribute__((always_inline)) inline bool Cell2(VMState* st, int32_t rowSlot, int32_t columnSlot,
                                                 uint32_t* row, uint32_t* column) {
  return CellAt(st->locals, rowSlot, columnSlot, row, column);
}

// The value a site holds for the instance `key` (self's or other's address), or null when it
// holds none: then the variable is found anew, out of line, so that a hit neither loads what a
// look-up needs nor keeps registers for it.
__attribute__((always_inline)) inline ScriptValue* SiteValue(const InstanceSite* site, uintptr_t key) {
  if (__builtin_expect(site->stamp == InstanceStores().stamp && site->key == key, 1))
    return &site->node->value;
  return nullptr;
}

// A step's variable of self or other when its site missed: found as the instructions find it
// (and the site filled), or null when the general path must run.
[[gnu::noinline]] ScriptValue* StepVariableMissed(VMState* st, const VMFusedStep& s) {
  return InstanceStores_Named(st, s.id2, s.id, s.site);
}

// The value of the variable of self or other an element step names. (A plain variable's step
// finds it in line: in a `with` over many instances each visit misses.)
__attribute__((always_inline)) inline ScriptValue* StepVariable(VMState* st, const VMFusedStep& s) {
  const CInstance* i = s.id2 == TARGET_OTHER ? st->other : st->self;
  if (ScriptValue* v = SiteValue(s.site, reinterpret_cast<uintptr_t>(i))) return v;
  return StepVariableMissed(st, s);
}

// The instance whose variable an element run reaches: self, or other as the fuser decided
// (otherInstance) from the scope the code names. An index rather than a test of the scope: no
// branch, and nothing but the flag to load.
__attribute__((always_inline)) inline uintptr_t RunInstanceKey(const VMState* st, const VMFusedOp* f) {
  static_assert(offsetof(VMState, other) == offsetof(VMState, self) + sizeof(CInstance*));
  const char* at = reinterpret_cast<const char*>(&st->self) + f->otherInstance * sizeof(CInstance*);
  return reinterpret_cast<uintptr_t>(*reinterpret_cast<CInstance* const*>(at));
}

// The same for an element run (variable `id`).
[[gnu::noinline]] ScriptValue* RunVariableMissed(VMState* st, const VMFusedOp* f, int32_t id) {
  return InstanceStores_Named(st, f->scope, id, f->site);
}

// The value of the variable of self or other an element run names. `id()` gives the variable's
// id, which only a miss reads.
template <typename Id>
__attribute__((always_inline)) inline ScriptValue* RunVariable(VMState* st, const VMFusedOp* f, Id id) {
  if (ScriptValue* v = SiteValue(f->site, RunInstanceKey(st, f))) return v;
  return RunVariableMissed(st, f, id());
}

// An element of a variable of self or other, a plain real in range, at the index local
// `indexSlot` holds; false when the general path must run. `variable()` finds the variable once
// the index passes. A 1-D index reads row 0 with the row known: no row arithmetic on the common
// path. Such reads mostly walk an instance's arrays in a loop, so they fetch ahead.
template <typename Variable>
__attribute__((always_inline)) inline bool ElementAtLocal(VMState* st, int32_t indexSlot,
                                                          Variable variable, double* out) {
  const ScriptValue* index = SlotValue(st, indexSlot);
  if (!IsReal(index)) return false;
  uint32_t row, column;
  if (qv::TruncToIndex(index->real, ARRAY_ROW_STRIDE, &column))
    return FastItemRead<true>(variable(), 0, column, out);
  return UnpackTruncated(column, &row, &column) && FastItemRead<true>(variable(), row, column, out);
}

// An element of local `slot` at `index` read as the element instruction reads it, when that
// gives a plain real (out of line: the fast reads take the common cases).
[[gnu::noinline]] bool ElementByInstruction(VMState* st, int32_t slot, int32_t index, double* out) {
  ScriptValue v{};
  if (!LocalGet(st->locals + slot, index, &v) || v.kind != VALUE_REAL) {
    ScriptValue_Free(&v);
    return false;
  }
  *out = v.real;
  return true;
}

// The element a VM_STEP_INSTANCE_ELEMENT_AT step reads.
__attribute__((always_inline)) inline bool InstanceElementAt(VMState* st, const VMFusedStep& s, double* out) {
  return ElementAtLocal(st, s.indexSlot, [&] { return StepVariable(st, s); }, out);
}

// The element an instance element read run reads (its step's index, site and instance are the
// run's own: see otherInstance).
__attribute__((always_inline)) inline bool RunElementRead(VMState* st, const VMFusedOp* f, double* out) {
  auto id = [&] { return f->steps->id; };
  return ElementAtLocal(st, f->indexSlot, [&] { return RunVariable(st, f, id); }, out);
}

// The element a VM_STEP_ELEMENT_AT step reads: in place when it is a plain real in range, else
// as the element instruction reads it; false when the general path must run.
__attribute__((always_inline)) inline bool LocalElementAt(VMState* st, const VMFusedStep& s, double* out) {
  if (ElementAtLocal(st, s.indexSlot, [&] { return SlotValue(st, s.id); }, out)) return true;
  const ScriptValue* index = SlotValue(st, s.indexSlot);
  return IsReal(index) && ElementByInstruction(st, s.id, qv::TruncToInt32(index->real), out);
}

// A built-in variable of self through its plain-real read; false when the table has since lost it
// (released while code ran).
__attribute__((always_inline)) inline bool BuiltinRead(const VMState* st, const VMFusedStep& s, double* out) {
  double (*read)(const CInstance*) = s.builtin->read;
  if (!read) return false;
  *out = read(st->self);
  return true;
}

// Whether a test run's branch is taken, given whether its test holds.
__attribute__((always_inline)) inline bool TestTaken(const VMFusedOp* f, bool holds) {
  return holds != f->branchIfFalse;
}

// The step of a LOOP_STEP run taken by the machine's loop or a stretch of stack runs: its local
// stepped, the new value in *x, and the bound it is compared with. False, with nothing changed,
// when either is not a plain real.
__attribute__((always_inline)) inline bool StepLoopLocal(VMState* st, const VMFusedOp* f, double* x,
                                                         double* bound) {
  ScriptValue* n = SlotValue(st, f->a);
  if (!IsReal(n)) return false;
  *bound = f->ka;
  if (f->b >= 0) {  // read before anything changes
    const ScriptValue* nb = SlotValue(st, f->b);
    if (!IsReal(nb)) return false;
    *bound = nb->real;
  }
  *x = n->real + f->kb;
  n->real = *x;
  return true;
}

// x `mod` the whole constant of a VM_STEP_MOD_K: VM_RealMod with only the dividend tested.
__attribute__((always_inline)) inline double ModByWhole(double x, const VMFusedStep& s) {
  int32_t a;
  return qv::WholeInt32(x, &a) ? std::copysign(static_cast<double>(a % s.id), x) : VM_RealMod(x, s.k);
}

// A local's value when it holds a real; false otherwise.
__attribute__((always_inline)) inline bool LocalReal(VMState* st, int32_t slot, double* out) {
  const ScriptValue* v = SlotValue(st, slot);
  if (!IsReal(v)) return false;
  *out = v->real;
  return true;
}

// A read step of an accumulating run (a local, an argument, a variable of self or other, a
// constant) as a real; false when the general path must run.
__attribute__((always_inline)) inline bool ReadReal(VMState* st, const VMFusedStep& s, double* out) {
  switch (s.kind) {
    case VM_STEP_LOCAL: case VM_STEP_LOCAL_OP: return LocalReal(st, s.id, out);
    case VM_STEP_ARGUMENT: case VM_STEP_ARGUMENT_OP: return CopyReal(ArgumentRealAtSlot(st, s.id), out);
    case VM_STEP_INSTANCE: {
      const ScriptValue* v = InstanceStores_Named(st, s.id2, s.id, s.site);
      if (!v || !IsReal(v)) return false;
      *out = v->real;
      return true;
    }
    case VM_STEP_REAL: *out = s.k; return true;
    case VM_STEP_INT: *out = s.id; return true;
    default: __builtin_unreachable();  // the fuser makes no other read
  }
}

// The value of an accumulating run's steps (VM_FUSED_INSTANCE_STORE_ACC), kept in a register
// from one step to the next; false when the general path must run.
__attribute__((always_inline)) inline bool Accumulate(VMState* st, const VMFusedStep* s, int32_t n,
                                                      double* out) {
  double x;
  if (!ReadReal(st, s[0], &x)) return false;
  for (const VMFusedStep *p = s + 1, *end = s + n; p != end; ++p) {
    switch (p->kind) {
      case VM_STEP_ADD_K: x += p->k; break;
      case VM_STEP_MUL_K: x *= p->k; break;
      case VM_STEP_MOD_K: x = ModByWhole(x, *p); break;
      case VM_STEP_OP_K: {
        double r;
        if (!RealOp(p->op, x, p->k, &r)) return false;
        x = r;
        break;
      }
      case VM_STEP_LOCAL: case VM_STEP_ARGUMENT: case VM_STEP_INSTANCE: case VM_STEP_REAL:
      case VM_STEP_INT: {  // a read and the operator after it
        double y, r;
        if (!ReadReal(st, *p, &y) || !RealOp(p[1].op, x, y, &r)) return false;
        x = r;
        ++p;
        break;
      }
      case VM_STEP_LOCAL_OP: case VM_STEP_ARGUMENT_OP: {  // the same in one step
        double y, r;
        if (!ReadReal(st, *p, &y) || !RealOp(p->op, x, y, &r)) return false;
        x = r;
        break;
      }
      default: __builtin_unreachable();  // the fuser makes no other step
    }
  }
  *out = x;
  return true;
}

// The value one read step gives (a value of a call run that reads each, an operand of a _READ
// form), as the steps would read it; false when the general path must run.
__attribute__((always_inline)) inline bool ReadStep(VMState* st, const VMFusedStep& s, double* out) {
  switch (s.kind) {
    case VM_STEP_LOCAL: return LocalReal(st, s.id, out);
    case VM_STEP_ARGUMENT: return CopyReal(ArgumentRealAtSlot(st, s.id), out);
    case VM_STEP_REAL: *out = s.k; return true;
    case VM_STEP_INSTANCE_ELEMENT_AT: return InstanceElementAt(st, s, out);
    case VM_STEP_ELEMENT_AT: return LocalElementAt(st, s, out);
    case VM_STEP_INSTANCE: {
      const ScriptValue* v = InstanceStores_Named(st, s.id2, s.id, s.site);
      if (!v || !IsReal(v)) return false;
      *out = v->real;
      return true;
    }
    case VM_STEP_LOCAL_TARGET: {
      const ScriptValue* scope = SlotValue(st, s.id);
      if (!IsReal(scope)) return false;
      const ScriptValue* v = InstanceStores_Computed(st, qv::TruncToInt32(scope->real), s.id2, s.site);
      if (!v || !IsReal(v)) return false;
      *out = v->real;
      return true;
    }
    default: __builtin_unreachable();  // the fuser makes no other read
  }
}

union FusedCell {
  double d;
  int32_t i;
};

// The arguments of a script's value computed at its call (see ValueRunOf): the caller's values,
// argument0 at first[0], argument k at first[-k], k below count; the others read as real 0.
struct CellArguments {
  const FusedCell* first = nullptr;
  int32_t count = 0;
  double operator[](int32_t k) const { return k < count ? first[-k].d : 0; }
};

// Evaluates the steps of a fused run into cells (bottom first). False, with nothing changed,
// when an operand is not a plain real or a division would need the general path's report.
// The first `filled` cells may be given already. With kCellArguments, arguments are read from
// `cellArguments` instead of the running code's (any type reading argument k by [k] as
// CellArguments does).
template <bool kCellArguments = false, typename Arguments = CellArguments>
__attribute__((always_inline)) inline bool EvalSteps(VMState* st, const VMFusedStep* s, int32_t n,
                                                     FusedCell* cells, int32_t filled = 0,
                                                     Arguments cellArguments = {}) {
  FusedCell* top = cells + filled;  // one past the last cell
  for (const VMFusedStep* end = s + n; s != end; ++s) {
    switch (s->kind) {
      case VM_STEP_LOCAL: {
        const ScriptValue* v = SlotValue(st, s->id);
        if (!IsReal(v)) return false;
        (top++)->d = v->real;
        break;
      }
      case VM_STEP_NEG: top[-1].d = -top[-1].d; break;
      case VM_STEP_ARGUMENT:
        if constexpr (kCellArguments) (top++)->d = cellArguments[s->id];
        else if (!CopyReal(ArgumentRealAtSlot(st, s->id), &(top++)->d)) return false;
        break;
      case VM_STEP_REAL: (top++)->d = s->k; break;
      case VM_STEP_INT: (top++)->i = s->id; break;
      case VM_STEP_INSTANCE: {
        const ScriptValue* v = InstanceStores_Named(st, s->id2, s->id, s->site);
        if (!v || !IsReal(v)) return false;
        (top++)->d = v->real;
        break;
      }
      case VM_STEP_TARGET: {
        const ScriptValue* v = InstanceStores_Computed(st, top[-1].i, s->id, s->site);
        if (!v || !IsReal(v)) return false;
        top[-1].d = v->real;
        break;
      }
      case VM_STEP_LOCAL_TARGET: {
        const ScriptValue* scope = SlotValue(st, s->id);
        if (!IsReal(scope)) return false;
        const ScriptValue* v = InstanceStores_Computed(st, qv::TruncToInt32(scope->real), s->id2, s->site);
        if (!v || !IsReal(v)) return false;
        (top++)->d = v->real;
        break;
      }
      case VM_STEP_INSTANCE_ELEMENT:
        if (!FastElementRead(StepVariable(st, *s), top[-1].i, &top[-1].d))
          return false;
        break;
      case VM_STEP_INSTANCE_ELEMENT_AT:
        if (!InstanceElementAt(st, *s, &(top++)->d)) return false;
        break;
      case VM_STEP_ELEMENT: {
        double element;
        if (FastElementRead(SlotValue(st, s->id), top[-1].i, &element) ||
            ElementByInstruction(st, s->id, top[-1].i, &element)) {
          top[-1].d = element;
          break;
        }
        return false;
      }
      case VM_STEP_ELEMENT_AT:
        if (!LocalElementAt(st, *s, &(top++)->d)) return false;
        break;
      case VM_STEP_BUILTIN:
        if (!BuiltinRead(st, *s, &(top++)->d)) return false;
        break;
      case VM_STEP_REAL_OP: {
        const double x = s->leftInt ? top[-2].i : top[-2].d;
        const double y = s->rightInt ? top[-1].i : top[-1].d;
        double r;
        if (!RealOp(s->op, x, y, &r)) return false;
        --top;
        top[-1].d = r;
        break;
      }
      case VM_STEP_LOCAL_OP: {
        const ScriptValue* v = SlotValue(st, s->id);
        if (!IsReal(v) || !RealOp(s->op, top[-1].d, v->real, &top[-1].d)) return false;
        break;
      }
      case VM_STEP_ARGUMENT_OP: {
        double y;
        if constexpr (kCellArguments) y = cellArguments[s->id];
        else if (!CopyReal(ArgumentRealAtSlot(st, s->id), &y)) return false;
        if (!RealOp(s->op, top[-1].d, y, &top[-1].d)) return false;
        break;
      }
      case VM_STEP_ADD_K: top[-1].d += s->k; break;
      case VM_STEP_MUL_K: top[-1].d *= s->k; break;
      case VM_STEP_MOD_K: top[-1].d = ModByWhole(top[-1].d, *s); break;
      case VM_STEP_OP_K:
        if (!RealOp(s->op, top[-1].d, s->k, &top[-1].d)) return false;
        break;
      case VM_STEP_INT_OP: {
        int32_t r;
        if (!VM_IntBinary(s->op, top[-2].i, top[-1].i, &r)) return false;
        --top;
        top[-1].i = r;
        break;
      }
      case VM_STEP_TO_INT: top[-1].i = qv::TruncToInt32(top[-1].d); break;
      case VM_STEP_TO_BOOL: top[-1].i = std::fabs(top[-1].d) > 0.5; break;
      case VM_STEP_NOT: top[-1].i = !top[-1].i; break;
      case VM_STEP_INDEX2: {
        int32_t index;
        if (!Index2(st, s->id, s->id2, &index)) return false;
        // g[i, j] read at once: the element step after the index, when its fast read applies.
        double element;
        if (s + 1 != end && s[1].kind == VM_STEP_ELEMENT &&
            FastElementRead(SlotValue(st, s[1].id), index, &element)) {
          (top++)->d = element;
          ++s;
          break;
        }
        (top++)->i = index;
        break;
      }
      case VM_STEP_COMPARE: {
        const double x = s->leftInt ? top[-2].i : top[-2].d;
        const double y = s->rightInt ? top[-1].i : top[-1].d;
        --top;
        top[-1].i = VM_CompareHolds(s->op, x - y);
        break;
      }
      default: __builtin_unreachable();  // the fuser makes no other kind
    }
  }
  return true;
}

// A BUILTIN_STORE run: its steps' value written through the variable's plain-real write. False,
// with nothing changed, when the general path must run.
__attribute__((always_inline)) inline bool BuiltinStore(VMState* st, const VMFusedOp* f, FusedCell* cells) {
  void (*write)(CInstance*, double) = f->builtin->write;
  if (!write || !EvalSteps(st, f->steps, f->stepCount, cells)) return false;
  write(st->self, f->resultInt ? cells[0].i : cells[0].d);
  return true;
}

// An operand of a two-operand run: where its value lies, when it is a local or an argument
// holding a plain real, or the constant k; null otherwise. (A pointer rather than an out value,
// which would keep the value in memory on its way to the operator.)
__attribute__((always_inline)) inline const double* ShortOperand(VMState* st, bool argument,
                                                                int32_t local, const double* k) {
  if (local < 0) return k;
  if (argument) return ArgumentRealAtSlot(st, local);
  const ScriptValue* v = SlotValue(st, local);
  return IsReal(v) ? &v->real : nullptr;
}

// Both operands of a two-operand run, or false when one needs the instructions.
__attribute__((always_inline)) inline bool ShortOperands(VMState* st, const VMFusedOp* f,
                                                         double* x, double* y) {
  const double* a = ShortOperand(st, f->argA, f->a, &f->ka);
  if (!a) return false;
  const double* b = ShortOperand(st, f->argB, f->b, &f->kb);
  if (!b) return false;
  *x = *a;
  *y = *b;
  return true;
}

// Both operands of a _READ form, a read by its step first where it is one; false when one needs
// the instructions.
__attribute__((always_inline)) inline bool ReadOperands(VMState* st, const VMFusedOp* f, double* x,
                                                        double* y) {
  if (f->readA) {
    if (!ReadStep(st, f->steps[0], x)) return false;
  } else if (const double* a = ShortOperand(st, f->argA, f->a, &f->ka)) {
    *x = *a;
  } else {
    return false;
  }
  if (f->readB) return ReadStep(st, f->steps[1], y);
  const double* b = ShortOperand(st, f->argB, f->b, &f->kb);
  if (!b) return false;
  *y = *b;
  return true;
}

// Whether the branch of an argument's comparison OP with a constant (the COMPARE_AK kinds) is
// taken; false when the argument is not a plain real.
template <uint8_t OP>
__attribute__((always_inline)) inline bool ArgumentTestTakes(const VMState* st, const VMFusedOp* f,
                                                             bool* take) {
  const double* x = ArgumentRealAtSlot(st, f->a);
  if (!x) return false;
  *take = TestTaken(f, VM_CompareHolds(OP, *x - f->kb));
  return true;
}

// A leaf step of a three-operand run: a local holding a plain real, or its constant.
__attribute__((always_inline)) inline bool LeafValue(VMState* st, const VMFusedStep& s,
                                                     double* out) {
  if (s.kind == VM_STEP_LOCAL) {
    const ScriptValue* v = SlotValue(st, s.id);
    if (!IsReal(v)) return false;
    *out = v->real;
    return true;
  }
  if (s.kind == VM_STEP_ARGUMENT) return CopyReal(ArgumentRealAtSlot(st, s.id), out);
  *out = s.k;
  return true;
}


// The variable an instance store writes, holding a real: self's or other's as the code names
// it, or of the instance a local holds or the steps left after the value (in cells[1]); null
// when the general path must run.
__attribute__((always_inline)) inline ScriptValue* StoredVariable(VMState* st, const VMFusedOp* f,
                                                                  const FusedCell* cells) {
  ScriptValue* n;
  if (f->scope) {
    n = InstanceStores_Named(st, f->scope, f->dest, f->site);
  } else if (f->scopeSlot >= 0) {
    const ScriptValue* l = SlotValue(st, f->scopeSlot);
    if (!IsReal(l)) return nullptr;
    n = InstanceStores_Computed(st, qv::TruncToInt32(l->real), f->dest, f->site);
  } else {
    n = InstanceStores_Computed(st, cells[1].i, f->dest, f->site);
  }
  return n && IsReal(n) ? n : nullptr;
}

// The values of a push or call run, bottom first: by the two-operand or lone-read short form
// when the run has one, else by its steps. False when an operand needs the instructions.
// `top` gets the last value as well, so that a run of one value keeps it out of memory.
__attribute__((always_inline)) inline bool PushedValues(VMState* st, const VMFusedOp* f, FusedCell* cells,
                                                        FusedCell* top) {
  if (f->op) {
    double x, y;
    return ShortOperands(st, f, &x, &y) && RealOp(f->op, x, y, &top->d);
  }
  if (f->a >= 0) {
    const double* a = ShortOperand(st, f->argA, f->a, &f->ka);
    if (!a) return false;
    top->d = *a;
    return true;
  }
  if (!EvalSteps(st, f->steps, f->stepCount, cells)) return false;
  *top = cells[f->callValues > 1 ? f->callValues - 1 : 0];  // a call's argument0, else the value
  return true;
}

// Pushes a run's value as the instructions would have left it: a value, a .d, or a .i/.b.
inline uint8_t* PushCell(uint8_t* sp, uint8_t type, FusedCell c) {
  switch (type) {
    case VM_TYPE_VAR:
      sp -= V;
      WriteReal(sp, c.d);
      return sp;
    case VM_TYPE_DOUBLE:
      sp -= 8;
      VM_Write<double>(sp, c.d);
      return sp;
    default:
      sp -= 8;
      VM_Write<int32_t>(sp, c.i);
      return sp;
  }
}

}  // namespace
