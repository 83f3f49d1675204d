// The machine's frames: the branch count and the pump, the frame slots of locals, the shared
// argument values a script's arguments move into, an activation's stack and frames (script calls
// and with statements), and reads and writes of variables by scope.
//
// Part of the machine's one unit: vm.cpp includes its parts in order (frames, fast paths,
// built-in calls, register runs, fused runs, stack runs) and then holds the loop, so that the
// compiler sees them together, as one file, and inlines and lays out the loop as it did.
#pragma once

#include "script/vm.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/element_store.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "platform/platform_process.h"
#include "script/breakpoints.h"
#include "script/code_object.h"
#include "script/codegen.h"
#include "script/instance_stores.h"
#include "script/script_state.h"
#include "script/vm_fused.h"
#include "script/vm_operators.h"
#include "script/vm_scripts.h"

namespace {

constexpr int32_t V = static_cast<int32_t>(sizeof(ScriptValue));
constexpr int32_t kMaxActivations = VM_MAX_ACTIVATIONS;
// With statements open at once in one activation, over all its script calls: far more than
// code nests, and a bound for bytecode that opens them in a loop.
constexpr int32_t kMaxWithFrames = 1 << 16;
constexpr int32_t kStackMargin = 1024;

// A script call saves the caller's state from `code` to `codeLength` as one block, in two
// pieces: `code` to `args`, and `argLimit` with `codeLength`. It takes the script's code,
// lines, line text and name as one block, then writes `locals` with `args`, and `argLimit` with
// `codeLength`: the copies read it in the pieces it was written in.
constexpr size_t kSavedStateBytes = offsetof(VMState, codeLength) + sizeof(int32_t) - offsetof(VMState, code);
constexpr size_t kSavedHeadBytes = offsetof(VMState, argLimit) - offsetof(VMState, code);
static_assert(kSavedStateBytes == kSavedHeadBytes + 8 && kSavedHeadBytes % 16 == 0);
static_assert(offsetof(VMFrame, savedCodeLength) + sizeof(int32_t) - offsetof(VMFrame, savedCode) ==
              kSavedStateBytes);
static_assert(offsetof(VMFrame, savedArgs) - offsetof(VMFrame, savedCode) ==
              offsetof(VMState, args) - offsetof(VMState, code));
static_assert(offsetof(VMState, args) == offsetof(VMState, locals) + 8 &&
              offsetof(VMState, codeLength) == offsetof(VMState, argLimit) + 4);
static_assert(offsetof(VMState, name) - offsetof(VMState, code) ==
              offsetof(VMScriptCode, name) - offsetof(VMScriptCode, code));
constexpr size_t kCodeInfoBytes = offsetof(VMState, name) + sizeof(const char*) - offsetof(VMState, code);

// Copies a saved block (see above) in its two pieces.
__attribute__((always_inline)) inline void CopySavedState(void* to, const void* from) {
  std::memcpy(to, from, kSavedHeadBytes);
  std::memcpy(static_cast<uint8_t*>(to) + kSavedHeadBytes, static_cast<const uint8_t*>(from) + kSavedHeadBytes, 8);
}

// The machine's part of the script area's state.
__attribute__((always_inline)) inline VMMachineState& Machine() { return Script_State().vm; }

// Also forgets the instances' stores. (Scripts looked up by index are remembered while the
// script table counts no change.)
inline void ForgetArgumentsInUse() {
  Machine().argumentsInUse = VM_MAX_ARGUMENTS;
  InstanceStores_Forget();
}

void ShareArguments(VMState* st);

// Before code outside the machine runs (a built-in, a getter or setter, the pump, the debugger,
// an error report): it may read or write the running script's argument values, which it finds
// only in the shared slots.
inline void ShareArgumentsIfNeeded(VMState* st) {
  if (__builtin_expect(st->args != Core_ScriptArguments(), 0)) ShareArguments(st);
}

// The message pump may run any code.
inline void Pump(VMState* st) {
  ShareArgumentsIfNeeded(st);
  Machine().hooks.pumpMessages();
  ForgetArgumentsInUse();
}

// A branch of the loop (decoded, a lone test, a run's): every one counts, and the pump runs at
// every 4096th, seeing the code just past the branch. Three outcomes: nothing ran (so nothing
// outside the machine can have changed since the code was dispatched), the pump ran and the code
// goes on (though break requests or breakpoints may have changed), or an error while the pump ran
// stopped the code.
enum class Counted { Quiet, Pumped, Stopped };
inline Counted CountBranchOutcome(VMState* st, int32_t pcAfter) {
  if (__builtin_expect((++Machine().branches % VM_BRANCHES_PER_PUMP) == 0, 0) && Machine().hooks.pumpMessages) {
    st->pc = pcAfter;
    Pump(st);
    return st->stopped ? Counted::Stopped : Counted::Pumped;
  }
  return Counted::Quiet;
}

// The same where the code looks at the flags anyway: true when it stopped.
inline bool CountBranch(VMState* st, int32_t pcAfter) {
  return CountBranchOutcome(st, pcAfter) == Counted::Stopped;
}

// Frame slots of locals (LocalArena, script/vm_state.h).
constexpr int32_t kLocalBlockSlots = 4096;
constexpr int64_t kMaxLocalSlots = int64_t(1) << 21;  // 64 MiB of locals live at once

// Moves on to a block with room for `count` (made when missing); false past the limit.
__attribute__((noinline)) bool NextLocalBlock(int32_t count) {
  LocalArena& a = Machine().locals;
  size_t i = a.blocks.empty() ? 0 : a.current + 1;
  if (i < a.blocks.size() && a.blocks[i].size < count) {  // unused: blocks past the top are
    a.total -= a.blocks[i].size;
    a.blocks.erase(a.blocks.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (i == a.blocks.size()) {
    const int32_t size = std::max(kLocalBlockSlots, count);
    if (a.total + size > kMaxLocalSlots) return false;
    // Left unwritten: TakeLocals marks each slot it hands out, so a block's pages are touched
    // only as deep as calls reach.
    a.blocks.push_back(LocalBlock{std::make_unique_for_overwrite<VMLocal[]>(static_cast<size_t>(size)), size, nullptr});
    a.total += size;
  }
  if (i > 0) a.blocks[a.current].leftAt = a.top;
  a.current = i;
  a.begin = a.top = a.blocks[i].slots.get();
  a.end = a.begin + a.blocks[i].size;
  return true;
}

// The slots of code that starts, every one unset; null past the limit.
inline VMLocal* TakeLocals(int32_t count) {
  VMLocal* p = Machine().locals.top;
  if (count == 0) return p;  // many scripts have no locals
  if (__builtin_expect(count > Machine().locals.end - p, 0)) {
    if (!NextLocalBlock(count)) return nullptr;
    p = Machine().locals.top;
  }
  Machine().locals.top = p + count;
  // Scripts have few locals: a plain pass beats the set-up of a vectorised one.
#if defined(__clang__)
#pragma clang loop unroll(disable) vectorize(disable)
#endif
  for (int32_t i = 0; i < count; ++i) p[i].value.kind = VM_LOCAL_UNSET;
  return p;
}

__attribute__((noinline)) void PreviousLocalBlock() {
  LocalArena& a = Machine().locals;
  --a.current;
  a.begin = a.blocks[a.current].slots.get();
  a.end = a.begin + a.blocks[a.current].size;
  a.top = a.blocks[a.current].leftAt;
}

// Releases the values of the innermost code's slots (from `base` to the top) and gives them back.
// (Code without locals took none: only code that took slots can have moved to a new block.)
inline void ReleaseLocals(VMLocal* base) {
  if (base == Machine().locals.top) return;
  for (VMLocal* l = base; l < Machine().locals.top; ++l)
    if (__builtin_expect(l->value.kind == VALUE_STRING || l->value.kind == VALUE_ARRAY, 0))
      ScriptValue_Free(&l->value);
  Machine().locals.top = base;
  if (__builtin_expect(base == Machine().locals.begin && Machine().locals.current > 0, 0)) PreviousLocalBlock();
}

// A local's value, element or whole (index -1), read as the code's own store read it: a local
// never written reads as a variable that was never set.
bool LocalGet(VMLocal* l, int32_t index, ScriptValue* out) {
  Core_ArrayOutOfRange().flag = false;
  if (l->value.kind != VM_LOCAL_UNSET) return ScriptValue_GetElement(out, &l->value, index);
  ScriptValue_Free(out);
  if (Core_VariableUnsetIsError()) {
    *out = ScriptValue_Real(VARIABLE_UNSET_VALUE);
    return false;
  }
  *out = ScriptValue_Real(0);
  return true;
}

// Writes a local (an element of it, or the whole for index -1); a local written for the first
// time starts as real 0.
void LocalSet(VMLocal* l, int32_t index, const ScriptValue* v) {
  Core_ArrayOutOfRange().flag = false;
  if (l->value.kind == VM_LOCAL_UNSET) {
    l->value = ScriptValue{};
    l->created = ++Machine().locals.written;
  }
  ScriptValue_SetElement(&l->value, v, index);
}

void ShowStackOverflow(const char* name) {
  if (Machine().hooks.messageBox)
    Machine().hooks.messageBox(name ? name : "", "Stack overflow...");
  else
    Platform_ShowMessageBox("Stack overflow...", name ? name : "");
}

// Releases the first `count` slots of a shape laid out downwards from `base`.
void ReleaseShape(const std::vector<uint8_t>& shape, size_t count, uint8_t* base) {
  uint8_t* p = base;
  for (size_t i = 0; i < count && i < shape.size(); ++i) {
    p -= VM_SlotSize(shape[i]);
    VM_ReleaseSlot(shape[i], p);
  }
}

const std::vector<uint8_t>* ShapeAt(const VMBuffer* code, int32_t offset) {
  return code && code->verified ? code->verified->ShapeAt(offset) : nullptr;
}

bool EnsureVerified(VMBuffer* code) {
  if (!code) return false;
  if (code->verified) return true;
  char error[256];
  if (VM_Verify(code, error, sizeof error)) return true;
  if (Core_ErrorLog()) Core_ErrorLog()->Output("Bytecode rejected: %s\n", error);
  return false;
}

constexpr ScriptValue kZeroValue{};  // real 0: all-zero bytes

// A block of saved argument values (ArgumentSaves, script/vm_state.h).
ScriptValue* TakeArgumentSave() {
  ArgumentSaves& s = Machine().argumentSaves;
  if (s.used == s.blocks.size()) s.blocks.push_back(std::make_unique<ScriptValue[]>(VM_MAX_ARGUMENTS));
  return s.blocks[s.used++].get();
}

// Saves the caller's argument values into a frame's block and moves the `used` arguments at args
// into their place; the slots after them read as real 0. Calls pass few arguments, so plain
// passes over the slots either side uses beat library copies.
inline void EnterArguments(VMFrame& f, const ScriptValue* args, int32_t used) {
  int32_t inUse = Machine().argumentsInUse;
  if (__builtin_expect(inUse == VM_MAX_ARGUMENTS, 0)) {
    // Forgotten (other code ran): slots after the last that holds anything but real 0 need
    // no saving, which is cheaper to find than to save them all.
    while (inUse > 0 && std::memcmp(&Core_ScriptArguments()[inUse - 1], &kZeroValue, sizeof kZeroValue) == 0)
      --inUse;
  }
  f.savedArgumentSlots = inUse;
  Machine().argumentsInUse = used;
  ScriptValue* const saved = f.saved;
  ScriptValue* slots = Core_ScriptArguments();
  int32_t i = 0;
#if defined(__clang__)
#pragma clang loop unroll(disable) vectorize(disable)
#endif
  for (; i < used; ++i) {  // (saved slots past inUse are real 0 and never read)
    std::memcpy(static_cast<void*>(&saved[i]), &slots[i], sizeof(ScriptValue));
    std::memcpy(static_cast<void*>(&slots[i]), &args[i], sizeof(ScriptValue));
  }
#if defined(__clang__)
#pragma clang loop unroll(disable) vectorize(disable)
#endif
  for (; i < inUse; ++i) {
    std::memcpy(static_cast<void*>(&saved[i]), &slots[i], sizeof(ScriptValue));
    std::memcpy(static_cast<void*>(&slots[i]), &kZeroValue, sizeof(ScriptValue));
  }
}

// Moves the arguments of the running script from its frame into the shared slots, saving what
// those held in the frame. From then on the script reads them there, as outside code does.
__attribute__((noinline)) void ShareArguments(VMState* st) {
  VMFrame& f = st->frames[st->frameCount - 1];
  f.saved = TakeArgumentSave();
  f.savedArgumentCount = Core_ScriptArgumentCount();
  Core_ScriptArgumentCount() = f.usedArguments;
  EnterArguments(f, st->args, f.usedArguments);
  // The frame's copies now own nothing (the slots took their texts and arrays).
  std::memset(static_cast<void*>(st->args), 0, sizeof(ScriptValue) * static_cast<size_t>(f.usedArguments));
  f.arguments = VMArguments::Shared;
  st->args = Core_ScriptArguments();
  st->argLimit = VM_MAX_ARGUMENTS;
}

// Releases the returning script's argument values and puts the caller's back.
__attribute__((noinline)) void RestoreArguments(const VMFrame& f) {
  const int32_t inUse = Machine().argumentsInUse, saved = f.savedArgumentSlots;
  ScriptValue* slots = Core_ScriptArguments();
  Machine().argumentsInUse = saved;
  int32_t i = 0;
#if defined(__clang__)
#pragma clang loop unroll(disable) vectorize(disable)
#endif
  for (; i < saved; ++i) {
    // Only texts and arrays own anything; most arguments are reals.
    if (__builtin_expect(slots[i].kind != VALUE_REAL, 0)) ScriptValue_Free(&slots[i]);
    std::memcpy(static_cast<void*>(&slots[i]), &f.saved[i], sizeof(ScriptValue));
  }
#if defined(__clang__)
#pragma clang loop unroll(disable) vectorize(disable)
#endif
  for (; i < inUse; ++i) {  // (slots past inUse are real 0 already)
    if (__builtin_expect(slots[i].kind != VALUE_REAL, 0)) ScriptValue_Free(&slots[i]);
    std::memcpy(static_cast<void*>(&slots[i]), &kZeroValue, sizeof(ScriptValue));
  }
  --Machine().argumentSaves.used;
  Core_ScriptArgumentCount() = f.savedArgumentCount;
}

// Releases the returning script's argument values kept in its frame at `args`.
__attribute__((noinline)) void ReleaseFrameArguments(ScriptValue* args, int32_t count) {
  for (int32_t i = 0; i < count; ++i)  // only texts and arrays own anything
    if (args[i].kind != VALUE_REAL) ScriptValue_Free(&args[i]);
}

// A stack block that grew past this is given back when its activation ends (deep recursion).
constexpr int64_t kKeptBlockBytes = 256 * 1024;

// One activation: the state plus the storage it took from its depth (see ActivationStorage).
// (A local of the loop's own: held in the machine's frame, its state needs no register.)
struct Activation : ActivationStorage {
  VMState st;
  // A break took place: breakpoints are armed again before the next instruction. (Kept here
  // rather than in the loop, where it would take a register through every instruction.)
  bool rearm = false;

  // Room for one more frame; false at the depth limit.
  __attribute__((noinline)) bool GrowFrames() {
    if (frameCapacity >= VM_MAX_CALL_DEPTH) return false;
    const int32_t grown = frameCapacity ? std::min(frameCapacity * 2, VM_MAX_CALL_DEPTH) : 16;
    VMFrame* next = new VMFrame[static_cast<size_t>(grown)];
    if (st.frameCount) std::memcpy(static_cast<void*>(next), frameStore, st.frameCount * sizeof(VMFrame));
    delete[] frameStore;
    frameStore = next;
    frameCapacity = grown;
    st.frames = frameStore;
    return true;
  }
  VMFrame& TopFrame() { return st.frames[st.frameCount - 1]; }

  // Makes room for `bytes` more below sp and returns where sp now is (the block may move); null
  // when the stack would pass its limit. (sp is passed by value so the loop keeps it in a
  // register.)
  uint8_t* Reserve(uint8_t* sp, int32_t bytes) {
    if (sp - st.stackBase >= bytes + kStackMargin) return sp;
    const int64_t used = st.stackTop - sp;
    int64_t size = st.stackTop - st.stackBase;
    while (size - used < bytes + kStackMargin) size += VM_STACK_INITIAL_BYTES + size / 2;
    size = (size + 15) & ~int64_t(15);
    if (size > VM_STACK_MAX_BYTES) return nullptr;
    auto* nb = static_cast<uint8_t*>(std::aligned_alloc(16, static_cast<size_t>(size)));
    if (!nb) return nullptr;
    std::memcpy(nb + size - used, sp, static_cast<size_t>(used));
    // Arguments kept in frames on the stack move with it.
    const auto oldBase = reinterpret_cast<uintptr_t>(st.stackBase);
    const auto oldTop = reinterpret_cast<uintptr_t>(st.stackTop);
    auto rebase = [&](ScriptValue*& p) {
      const auto at = reinterpret_cast<uintptr_t>(p);
      if (at >= oldBase && at < oldTop) p = reinterpret_cast<ScriptValue*>(nb + size - (oldTop - at));
    };
    rebase(st.args);
    for (int32_t i = 0; i < st.frameCount; ++i) rebase(st.frames[i].savedArgs);
    std::free(block);
    block = nb;
    st.stackBase = nb;
    st.stackTop = nb + size;
    return st.stackTop - used;
  }

  void ReleaseWithFrame(VMWithFrame& w) {
    QV_FREE(w.list);
    w.list = nullptr;
  }

  // Pops with frames down to `base`, restoring self and other from the outermost one popped.
  void PopWithsTo(int32_t base) {
    while (st.withCount > base) {
      VMWithFrame& w = withStore[--st.withCount];
      st.self = w.savedSelf;
      st.other = w.savedOther;
      ReleaseWithFrame(w);
    }
  }

  // (The caller keeps the count below kMaxWithFrames.)
  void PushWith(const VMWithFrame& w) {
    if (st.withCount == withCapacity) {
      const int32_t grown = withCapacity ? withCapacity * 2 : 8;
      auto* more = static_cast<VMWithFrame*>(std::realloc(withStore, sizeof(VMWithFrame) * static_cast<size_t>(grown)));
      if (!more) OutOfMemoryHandler();
      withStore = more;
      withCapacity = grown;
      st.withFrames = withStore;
    }
    withStore[st.withCount++] = w;
  }

  // Pushes the frame of a call of `target` whose `pushed` arguments (the script sees `used` of
  // them) lie at sp; the script takes the frame slots at `locals`, and the caller goes on at
  // returnPc. The caller has made room for both frame and stack.
  __attribute__((always_inline)) void EnterScript(const VMScriptCacheEntry& target, uint8_t* sp,
                                                  int32_t pushed, int32_t used, VMArguments held,
                                                  VMLocal* locals, int32_t returnPc,
                                                  const VMFusedOp* callerRuns) {
    VMFrame& f = st.frames[st.frameCount++];
    f.savedRuns = callerRuns;
    CopySavedState(&f.savedCode, &st.code);
    f.savedPc = returnPc;
    st.pc = returnPc;
    f.withBase = st.withCount;
    // The arguments stay where the caller pushed them, at the script's stack base; the result
    // takes their place.
    f.stackDistance = static_cast<int32_t>(st.stackTop - sp);
    f.resultDistance = f.stackDistance - (pushed - 1) * V;
    f.usedArguments = used;
    f.arguments = held;
    std::memcpy(&st.code, &target.code.code, kCodeInfoBytes);
    using Pointers = uint64_t __attribute__((vector_size(16)));
    const Pointers frame = {reinterpret_cast<uint64_t>(locals), reinterpret_cast<uint64_t>(sp)};
    std::memcpy(&st.locals, &frame, sizeof frame);  // and st.args
    using Ints = int32_t __attribute__((vector_size(8)));
    const Ints limits = {used, target.codeLength};
    std::memcpy(&st.argLimit, &limits, sizeof limits);  // and st.codeLength
  }

  // Where the innermost script's stack starts (its arguments' end).
  uint8_t* FrameBase() { return st.stackTop - TopFrame().stackDistance; }

  // Leaves the innermost script: releases what its stack holds (a shape of `keep` entries laid
  // from the frame base), restores the caller and pushes `result` as the call's value.
  __attribute__((noinline)) uint8_t* LeaveScript(const std::vector<uint8_t>* shape, size_t keep,
                                                 const ScriptValue& result) {
    if (shape) ReleaseShape(*shape, keep, FrameBase());
    return ReturnToCaller(result);
  }

  // LeaveScript once the script's stack holds nothing more to release (a `ret` of the only
  // value it holds, the common case, comes straight here).
  __attribute__((always_inline)) uint8_t* ReturnToCaller(const ScriptValue& result) {
    uint8_t* sp = PopScript();
    std::memcpy(sp, &result, sizeof result);
    return sp;
  }

  // The same up to the result: returns the slot the call's result goes in.
  __attribute__((always_inline)) uint8_t* PopScript() {
    VMFrame& f = TopFrame();
    uint8_t* base = st.stackTop - f.stackDistance;
    if (__builtin_expect(st.withCount > f.withBase, 0))
      PopWithsTo(f.withBase);
    ReleaseLocals(st.locals);
    CopySavedState(&st.code, &f.savedCode);
    st.pc = f.savedPc;
    if (__builtin_expect(f.arguments != VMArguments::Plain, 0)) {
      if (f.arguments == VMArguments::Shared)
        RestoreArguments(f);  // and the count
      else
        ReleaseFrameArguments(reinterpret_cast<ScriptValue*>(base), f.usedArguments);
    }
    --st.frameCount;
    return st.stackTop - f.resultDistance;
  }


  // After an error or an overflow: releases every slot of every level and restores the
  // outermost caller's state. `at` is the offset of the instruction that stopped.
  void Unwind(int32_t at) {
    const std::vector<uint8_t>* shape = ShapeAt(st.code, at);
    size_t keep = shape ? shape->size() : 0;
    while (st.frameCount > 0) {
      ForgetArgumentsInUse();  // whatever stopped may have run other code
      LeaveScript(shape, keep, ScriptValue{});
      // The caller stopped inside its call instruction: its stack is the shape after the call
      // without the result (which was just pushed as real 0 and needs no release).
      shape = ShapeAt(st.code, st.pc);
      keep = shape && !shape->empty() ? shape->size() - 1 : 0;
    }
    if (shape) ReleaseShape(*shape, keep, st.stackTop);
    PopWithsTo(0);
  }
};

// `local` is the instruction's frame slot, used when the scope is local.
bool ReadVariable(VMState* st, int32_t scope, int32_t id, VMLocal* local, int32_t index,
                  ScriptValue* out) {
  if (id < VARIABLE_ID_BUILTIN_LIMIT && (scope == TARGET_BUILTIN || scope == TARGET_SELF)) {
    // A built-in variable of self (built-in ids are never declared globals): its getter.
    const BuiltinVariable* v = Variable_BuiltIn(id);
    return v && v->getter && v->getter(st->self, index, out);
  }
  switch (scope) {
    case TARGET_LOCAL: return LocalGet(local, index, out);
    case TARGET_BUILTIN:
      if (Variable_IsDeclaredGlobal(id)) return Variable_GetGlobal(id, index, out);
      return Variable_GetOnInstance(st->self, id, index, out);
    case TARGET_SELF: return Variable_GetOnInstance(st->self, id, index, out);
    case TARGET_OTHER: return Variable_GetOnInstance(st->other, id, index, out);
    case TARGET_GLOBAL: return Variable_GetGlobal(id, index, out);
    case TARGET_NOONE: return true;
    default: return Variable_GetOnTarget(scope, id, index, out);
  }
}

bool WriteVariable(VMState* st, int32_t scope, int32_t id, VMLocal* local, int32_t index,
                   const ScriptValue* v) {
  switch (scope) {
    case TARGET_LOCAL: LocalSet(local, index, v); return true;
    case TARGET_BUILTIN:
      if (Variable_IsDeclaredGlobal(id)) {
        Variable_SetGlobal(id, index, v);
        return true;
      }
      return Variable_SetOnInstance(st->self, id, index, v);
    case TARGET_SELF: return Variable_SetOnInstance(st->self, id, index, v);
    case TARGET_OTHER: return Variable_SetOnInstance(st->other, id, index, v);
    case TARGET_GLOBAL: Variable_SetGlobal(id, index, v); return true;
    case TARGET_NOONE: return true;
    default: return Variable_SetOnTarget(scope, id, index, v);
  }
}

// Makes a with frame's next instance self; false when it has none left.
__attribute__((always_inline)) inline bool NextWithInstance(VMState* st, VMWithFrame& w) {
  if (w.cursor > 0) {
    st->self = w.list[--w.cursor];
    return true;
  }
  if (!w.second) return false;
  st->self = w.second;
  w.second = nullptr;
  return true;
}

// Makes the innermost with statement's next instance self, when the running script opened
// that with and it has one left; false otherwise (its popenv then ends it, or reports the fault).
__attribute__((always_inline)) inline bool WithStep(VMState* st) {
  const int32_t base = st->frameCount ? st->frames[st->frameCount - 1].withBase : 0;
  return st->withCount > base && NextWithInstance(st, st->withFrames[st->withCount - 1]);
}

// Instances a with statement over `target` visits, in walk order.
void CollectWith(int32_t target, std::vector<CInstance*>& out) {
  const WorldInterface& w = World();
  if (target == TARGET_ALL) {
    for (CInstance* i = w.roomFirst(); i; i = w.roomNext(i))
      if (w.isActive(i)) out.push_back(i);
    return;
  }
  // Room for the family as it was last time; asked again when it grew past that.
  const size_t first = out.size();
  size_t room = std::max<size_t>(out.capacity() - first, 16);
  for (;;) {
    out.resize(first + room);
    const auto n = static_cast<size_t>(w.familyActive(target, out.data() + first, static_cast<int32_t>(room)));
    if (n <= room) {
      out.resize(first + n);
      break;
    }
    room = n;
  }
  for (WorldChangeList list : {WorldChangeList::Object, WorldChangeList::Activation}) {
    const int32_t n = w.changeCount(list);
    for (int32_t k = 0; k < n; ++k) {
      CInstance* i = w.changeAt(list, k);
      if (i && w.isActive(i) && w.objectIndexOf(i) == target) out.push_back(i);
    }
  }
}

// A with statement's frames: the plain loop's pushenv and popenv and the translated form's
// WITHBEGIN, WITHNEXT and WITHEND each go through one of these.
enum class WithBegun : uint8_t { Refused, Body, None };
enum class WithStepped : uint8_t { Refused, Again, Ended };

// pushenv: opens a with frame over the instances `target` names, the first of them self (Body),
// or over none (None: the frame is pushed all the same, for the popenv to pop). Refused, having
// done nothing, at the frames' limit or for a local or global target (ReportWithRefused).
__attribute__((always_inline)) inline WithBegun BeginWith(Activation& a, int32_t target) {
  VMState& st = a.st;
  if (st.withCount >= kMaxWithFrames || target == TARGET_LOCAL || target == TARGET_GLOBAL)
    return WithBegun::Refused;  // (the limit: only bytecode that never pops gets there)
  VMWithFrame w{st.self, st.other, nullptr, 0, nullptr};
  bool none = false;
  if (target == TARGET_SELF || target == TARGET_BUILTIN) {
    st.other = st.self;
  } else if (target == TARGET_OTHER) {
    st.self = w.savedOther;
    st.other = w.savedSelf;
  } else if (target >= INSTANCE_ID_BASE) {
    CInstance* i = World().findById(target);
    if (i && World().isActive(i)) {
      st.other = st.self;
      st.self = i;
    } else {
      none = true;
    }
  } else if (target == TARGET_ALL || target >= 0) {
    // One list serves every with statement: collecting runs no code, and the frame keeps a copy.
    static std::vector<CInstance*> found;
    found.clear();
    CollectWith(target, found);
    const size_t c = found.size();
    if (c == 0) {
      none = true;
    } else {
      st.other = st.self;
      st.self = found[c == 2 ? 0 : c - 1];
      if (c == 2) {
        w.second = found[1];
      } else if (c > 2) {
        w.list = static_cast<CInstance**>(QV_ALLOC((c - 1) * sizeof(CInstance*)));
        std::memcpy(w.list, found.data(), (c - 1) * sizeof(CInstance*));
        w.cursor = static_cast<int32_t>(c - 1);
      }
    }
  } else {
    none = true;  // noone, or a target that names nothing
  }
  a.PushWith(w);
  return none ? WithBegun::None : WithBegun::Body;
}

// What the plain loop reports for a with statement BeginWith refused.
__attribute__((cold)) void ReportWithRefused(VMState* st, int32_t target) {
  if (st->withCount >= kMaxWithFrames) {
    ShowStackOverflow(st->name);
    st->stopped = true;
  } else {
    VM_Error(st, target == TARGET_LOCAL ? "Cannot use local in with statement" : "Cannot use global in with statement");
  }
}

// popenv: the innermost with's next instance self (Again: the body runs again), or its frame
// popped (Ended; at once when `leave`, a break's popenv). Refused, having done nothing, when the
// running script opened no with (the plain loop reports).
__attribute__((always_inline)) inline WithStepped StepWith(Activation& a, bool leave) {
  VMState& st = a.st;
  const int32_t base = st.frameCount == 0 ? 0 : a.TopFrame().withBase;
  if (st.withCount <= base) return WithStepped::Refused;
  if (!leave && NextWithInstance(&st, st.withFrames[st.withCount - 1])) return WithStepped::Again;
  a.PopWithsTo(st.withCount - 1);
  return WithStepped::Ended;
}

}  // namespace
