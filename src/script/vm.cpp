// The execution loop of the virtual machine.
//
// The value stack is one block that grows downwards; every slot is 8-byte aligned (a .v slot is
// a whole ScriptValue). Script-call frames and with frames are kept beside the stack rather
// than in it, so a malformed branch can never make the machine read a frame as a value. The
// verifier's stack shapes say which slots own texts and values wherever code stops early.
//
// Code is entered many times a step (every instance's event), so an entry does only what the
// code needs: the stack block and the frames' storage are kept per nesting depth between
// activations (ActivationStorage), the dispatch tables are built once, and code that ends with
// an empty stack looks up no shape.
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
#include "script/vm_fused.h"
#include "script/vm_operators.h"
#include "script/vm_scripts.h"

namespace {

constexpr int32_t V = static_cast<int32_t>(sizeof(ScriptValue));
constexpr int32_t kMaxActivations = 200;  // nested VM_Execute (built-ins running code)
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

VMState* g_running = nullptr;
int32_t g_activations = 0;
uint64_t g_branches = 0;
VMMessagePump g_pump = nullptr;
VMExitHook g_exitHook = nullptr;
VMMessageBoxHook g_messageBox = nullptr;
VMExtensionCall g_extensionCall = nullptr;
bool g_trace = false;

// The argument values past this slot are known to be real 0 (all-zero values), so a script
// call saves, clears and restores only the slots below it. The machine lowers it only where it
// wrote the values itself; anything that may run other code (a built-in, the pump, a setter,
// the debugger, another activation) raises it back to every slot.
int32_t g_argumentsInUse = VM_MAX_ARGUMENTS;

// Also forgets the instances' stores. (Scripts looked up by index are remembered while the
// script table counts no change.)
inline void ForgetArgumentsInUse() {
  g_argumentsInUse = VM_MAX_ARGUMENTS;
  InstanceStores_Forget();
}

void ShareArguments(VMState* st);

// Before code outside the machine runs (a built-in, a getter or setter, the pump, the debugger,
// an error report): it may read or write the running script's argument values, which it finds
// only in the shared slots.
inline void ShareArgumentsIfNeeded(VMState* st) {
  if (__builtin_expect(st->args != g_ScriptArguments, 0)) ShareArguments(st);
}

// The message pump may run any code.
inline void Pump(VMState* st) {
  ShareArgumentsIfNeeded(st);
  g_pump();
  ForgetArgumentsInUse();
}

// A branch of the loop (decoded, a lone test, a run's): every one counts, and the pump runs at
// every 4096th, seeing the code just past the branch. Three outcomes: nothing ran (so nothing
// outside the machine can have changed since the code was dispatched), the pump ran and the code
// goes on (though break requests or breakpoints may have changed), or an error while the pump ran
// stopped the code.
enum class Counted { Quiet, Pumped, Stopped };
inline Counted CountBranchOutcome(VMState* st, int32_t pcAfter) {
  if (__builtin_expect((++g_branches % VM_BRANCHES_PER_PUMP) == 0, 0) && g_pump) {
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

// Frame slots of locals: blocks that never move, taken by code as it starts and given back as it
// ends, in that order over every activation. `top` is always the end of the innermost code's
// slots; a block a frame had no room in is left with its place remembered.
constexpr int32_t kLocalBlockSlots = 4096;
constexpr int64_t kMaxLocalSlots = int64_t(1) << 21;  // 64 MiB of locals live at once
struct LocalBlock {
  std::unique_ptr<VMLocal[]> slots;
  int32_t size;
  VMLocal* leftAt;  // the top when code went on in the next block
};
struct LocalArena {
  std::vector<LocalBlock> blocks;
  size_t current = 0;
  VMLocal* begin = nullptr;
  VMLocal* top = nullptr;
  VMLocal* end = nullptr;
  int64_t total = 0;
  uint64_t written = 0;  // locals first written so far: orders them for the debugger's view
  // The store VM_LocalsView fills; it shares the values of the slots it shows.
  std::unique_ptr<CVariableList> view;
} g_locals;

// Moves on to a block with room for `count` (made when missing); false past the limit.
__attribute__((noinline)) bool NextLocalBlock(int32_t count) {
  LocalArena& a = g_locals;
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
  VMLocal* p = g_locals.top;
  if (count == 0) return p;  // many scripts have no locals
  if (__builtin_expect(count > g_locals.end - p, 0)) {
    if (!NextLocalBlock(count)) return nullptr;
    p = g_locals.top;
  }
  g_locals.top = p + count;
  // Scripts have few locals: a plain pass beats the set-up of a vectorised one.
#if defined(__clang__)
#pragma clang loop unroll(disable) vectorize(disable)
#endif
  for (int32_t i = 0; i < count; ++i) p[i].value.kind = VM_LOCAL_UNSET;
  return p;
}

__attribute__((noinline)) void PreviousLocalBlock() {
  LocalArena& a = g_locals;
  --a.current;
  a.begin = a.blocks[a.current].slots.get();
  a.end = a.begin + a.blocks[a.current].size;
  a.top = a.blocks[a.current].leftAt;
}

// Releases the values of the innermost code's slots (from `base` to the top) and gives them back.
// (Code without locals took none: only code that took slots can have moved to a new block.)
inline void ReleaseLocals(VMLocal* base) {
  if (base == g_locals.top) return;
  for (VMLocal* l = base; l < g_locals.top; ++l)
    if (__builtin_expect(l->value.kind == VALUE_STRING || l->value.kind == VALUE_ARRAY, 0))
      ScriptValue_Free(&l->value);
  g_locals.top = base;
  if (__builtin_expect(base == g_locals.begin && g_locals.current > 0, 0)) PreviousLocalBlock();
}

// A local's value, element or whole (index -1), read as the code's own store read it: a local
// never written reads as a variable that was never set.
bool LocalGet(VMLocal* l, int32_t index, ScriptValue* out) {
  g_ArrayOutOfRange.flag = false;
  if (l->value.kind != VM_LOCAL_UNSET) return ScriptValue_GetElement(out, &l->value, index);
  ScriptValue_Free(out);
  if (g_VariableUnsetIsError) {
    *out = ScriptValue_Real(VARIABLE_UNSET_VALUE);
    return false;
  }
  *out = ScriptValue_Real(0);
  return true;
}

// Writes a local (an element of it, or the whole for index -1); a local written for the first
// time starts as real 0.
void LocalSet(VMLocal* l, int32_t index, const ScriptValue* v) {
  g_ArrayOutOfRange.flag = false;
  if (l->value.kind == VM_LOCAL_UNSET) {
    l->value = ScriptValue{};
    l->created = ++g_locals.written;
  }
  ScriptValue_SetElement(&l->value, v, index);
}

void ShowStackOverflow(const char* name) {
  if (g_messageBox)
    g_messageBox(name ? name : "", "Stack overflow...");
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
  if (g_ErrorLog) g_ErrorLog->Output("Bytecode rejected: %s\n", error);
  return false;
}

constexpr ScriptValue kZeroValue{};  // real 0: all-zero bytes

// Blocks of shared slot values that frames saved when their arguments moved there. Frames
// share and return innermost first over every activation, so the blocks are taken and given
// back as a stack; they never move, and are kept for the next frame that shares.
struct ArgumentSaves {
  std::vector<std::unique_ptr<ScriptValue[]>> blocks;
  size_t used = 0;
} g_argumentSaves;

ScriptValue* TakeArgumentSave() {
  ArgumentSaves& s = g_argumentSaves;
  if (s.used == s.blocks.size()) s.blocks.push_back(std::make_unique<ScriptValue[]>(VM_MAX_ARGUMENTS));
  return s.blocks[s.used++].get();
}

// Saves the caller's argument values into a frame's block and moves the `used` arguments at args
// into their place; the slots after them read as real 0. Calls pass few arguments, so plain
// passes over the slots either side uses beat library copies.
inline void EnterArguments(VMFrame& f, const ScriptValue* args, int32_t used) {
  int32_t inUse = g_argumentsInUse;
  if (__builtin_expect(inUse == VM_MAX_ARGUMENTS, 0)) {
    // Forgotten (other code ran): slots after the last that holds anything but real 0 need
    // no saving, which is cheaper to find than to save them all.
    while (inUse > 0 && std::memcmp(&g_ScriptArguments[inUse - 1], &kZeroValue, sizeof kZeroValue) == 0)
      --inUse;
  }
  f.savedArgumentSlots = inUse;
  g_argumentsInUse = used;
  ScriptValue* const saved = f.saved;
  ScriptValue* slots = g_ScriptArguments;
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
  f.savedArgumentCount = g_ScriptArgumentCount;
  g_ScriptArgumentCount = f.usedArguments;
  EnterArguments(f, st->args, f.usedArguments);
  // The frame's copies now own nothing (the slots took their texts and arrays).
  std::memset(static_cast<void*>(st->args), 0, sizeof(ScriptValue) * static_cast<size_t>(f.usedArguments));
  f.arguments = VMArguments::Shared;
  st->args = g_ScriptArguments;
  st->argLimit = VM_MAX_ARGUMENTS;
}

// Releases the returning script's argument values and puts the caller's back.
__attribute__((noinline)) void RestoreArguments(const VMFrame& f) {
  const int32_t inUse = g_argumentsInUse, saved = f.savedArgumentSlots;
  ScriptValue* slots = g_ScriptArguments;
  g_argumentsInUse = saved;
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
  --g_argumentSaves.used;
  g_ScriptArgumentCount = f.savedArgumentCount;
}

// Releases the returning script's argument values kept in its frame at `args`.
__attribute__((noinline)) void ReleaseFrameArguments(ScriptValue* args, int32_t count) {
  for (int32_t i = 0; i < count; ++i)  // only texts and arrays own anything
    if (args[i].kind != VALUE_REAL) ScriptValue_Free(&args[i]);
}

// What an activation runs on: its value stack's block and the storage of its frames. Each
// nesting depth keeps its own between activations, so that entering code (an instance's event,
// many times a step) allocates nothing once the depth has run before.
// Plain data, so that taking it and giving it back are copies.
struct ActivationStorage {
  // Storage of the script-call frames, st.frames (new[]): never cleared, since every field of a
  // frame is written when it is pushed.
  VMFrame* frameStore = nullptr;
  int32_t frameCapacity = 0;
  int32_t withCapacity = 0;
  VMWithFrame* withStore = nullptr;  // of the with frames, st.withFrames (malloc)
  uint8_t* block = nullptr;          // the value stack (aligned_alloc), blockSize bytes
  int64_t blockSize = 0;

  void Free() {
    delete[] frameStore;
    std::free(withStore);
    std::free(block);
    *this = ActivationStorage{};
  }
};
// A stack block that grew past this is given back when its activation ends (deep recursion).
constexpr int64_t kKeptBlockBytes = 256 * 1024;
ActivationStorage g_storage[kMaxActivations];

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

// Makes the innermost with statement's next instance self, when the running script opened
// that with and it has one left; false otherwise (its popenv then ends it, or reports the fault).
__attribute__((always_inline)) inline bool WithStep(VMState* st) {
  const int32_t base = st->frameCount ? st->frames[st->frameCount - 1].withBase : 0;
  if (st->withCount <= base) return false;
  VMWithFrame& w = st->withFrames[st->withCount - 1];
  if (w.cursor > 0) {
    st->self = w.list[--w.cursor];
    return true;
  }
  if (!w.second) return false;
  st->self = w.second;
  w.second = nullptr;
  return true;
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


// ---- fast paths for plain numbers (everything else goes to the general handlers) ----

// Which built-in variable ids read argument0..argument15 (the slot, or -1), and the table (its
// count of changes) they were found in: checked again whenever an activation starts, since the
// table may have been released and registered anew. A plain array by id: every argument read
// asks.
struct ArgumentSlotTable {
  int8_t slot[BUILTIN_VARIABLE_MAX];
  uint32_t changes = 0;  // (an empty table's slots are all -1, as made)
  ArgumentSlotTable() { std::memset(slot, -1, sizeof slot); }
} g_argumentSlots;

__attribute__((noinline)) void MakeArgumentSlots();

inline void RefreshArgumentSlots() {
  if (__builtin_expect(Variable_BuiltInChanges() != g_argumentSlots.changes, 0))
    MakeArgumentSlots();
}

void MakeArgumentSlots() {
  const int32_t count = Variable_BuiltInCount();
  std::memset(g_argumentSlots.slot, -1, sizeof g_argumentSlots.slot);
  g_argumentSlots.changes = Variable_BuiltInChanges();
  ++g_vmArgumentTable;
  VM_ForgetScripts();  // the runs they remember are made anew
  // The first variable of each name counts, as a look-up by name finds it, and only a readable
  // one: without a getter the read is the general path's error.
  bool seen[VM_MAX_ARGUMENTS] = {};
  for (int32_t at = 0; at < count && at < BUILTIN_VARIABLE_MAX; ++at) {
    const BuiltinVariable* v = Variable_BuiltIn(at);
    const int32_t k = Variable_ArgumentNumber(v->name, VM_MAX_ARGUMENTS);
    if (k < 0 || seen[k]) continue;
    seen[k] = true;
    if (v->getter) g_argumentSlots.slot[at] = static_cast<int8_t>(k);
  }
}

inline int32_t ArgumentSlotOf(int32_t id) {
  return static_cast<uint32_t>(id) < static_cast<uint32_t>(BUILTIN_VARIABLE_MAX)
             ? g_argumentSlots.slot[id]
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
// The same by built-in variable id: null for a variable that is no argument.
inline const double* ArgumentRealAt(const VMState* st, int32_t id) {
  const int32_t slot = ArgumentSlotOf(id);
  return slot < 0 ? nullptr : ArgumentRealAtSlot(st, slot);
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
      args[i].str = String_Duplicate(args[i].str);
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
  l->created = ++g_locals.written;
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
__attribute__((always_inline)) inline bool Cell2(VMState* st, int32_t rowSlot, int32_t columnSlot,
                                                 uint32_t* row, uint32_t* column) {
  const ScriptValue* r = SlotValue(st, rowSlot);
  const ScriptValue* c = SlotValue(st, columnSlot);
  return IsReal(r) && IsReal(c) && qv::TruncToIndex(r->real, ARRAY_ROW_STRIDE, row) &&
         qv::TruncToIndex(c->real, ARRAY_ROW_STRIDE, column);
}

// The value a site holds for the instance `key` (self's or other's address), or null when it
// holds none: then the variable is found anew, out of line, so that a hit neither loads what a
// look-up needs nor keeps registers for it.
__attribute__((always_inline)) inline ScriptValue* SiteValue(const InstanceSite* site, uintptr_t key) {
  if (__builtin_expect(site->stamp == g_instanceStores.stamp && site->key == key, 1))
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

// The built-in a call run names, when a stretch of runs may call it itself: it runs no other
// code and nothing traces calls. Else null.
__attribute__((always_inline)) inline const BuiltinFunction* StretchBuiltin(const VMFusedOp* f) {
  if (g_trace) return nullptr;
  // Resolved when the run was made, and the table unchanged since: the same record.
  if (f->function && f->builtinChanges == g_builtinTable.changes) return f->function;
  const BuiltinFunction* fn = Code_Function_Get(f->dest);
  return fn && fn->routine && fn->runsNoCode ? fn : nullptr;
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
// `cellArguments` instead of the running code's.
template <bool kCellArguments = false>
__attribute__((always_inline)) inline bool EvalSteps(VMState* st, const VMFusedStep* s, int32_t n,
                                                     FusedCell* cells, int32_t filled = 0,
                                                     CellArguments cellArguments = {}) {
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

// How a stretch's call of a built-in went: not made (its instructions must run), made with its
// real value dropped, or made with a value, a stop or a break the machine's loop must see to.
enum class BuiltinCall { NotMade, Dropped, Called };

// Calls fn, which runs no other code, with n real arguments (the call's instruction ends at
// `next`), its value going to *value: nothing a run keeps can change unless it reports an error.
// (The arguments are reals it does not change: nothing to free.) Whether the value is a plain
// real and nothing stopped the code or asked for a break.
__attribute__((always_inline)) inline bool CallPlainBuiltin(VMState* st, const BuiltinFunction* fn,
                                                            int32_t n, ScriptValue* args, int32_t next,
                                                            ScriptValue* value) {
  ShareArgumentsIfNeeded(st);
  st->pc = next;
  *value = ScriptValue{};
  const uint32_t displays = g_errorState.displays;
  fn->routine(*value, st->self, st->other, n, args);
  if (__builtin_expect(displays != g_errorState.displays, 0)) ForgetArgumentsInUse();
  return __builtin_expect(value->kind == VALUE_REAL && !st->stopped && !VM_BreakFlagsSet(), 1);
}

// CallPlainBuiltin with the n reals of `reals` (argument0 first) made values.
inline bool CallRoutineWithReals(VMState* st, const BuiltinFunction* fn, int32_t n, const double* reals,
                                 int32_t next, ScriptValue* value) {
  ScriptValue args[VM_REG_MAX_ARGUMENTS];
  for (int32_t i = 0; i < n; ++i) args[i] = ScriptValue_Real(reals[i]);
  return CallPlainBuiltin(st, fn, n, args, next, value);
}

// Calls fn, which runs no other code, with the n reals of `reals` (argument0 first) for its
// value, as a call of a run makes it: by its real call when it has one that takes them (nothing
// else to see to then), else by its routine as CallPlainBuiltin makes it, the value going to
// *value. Whether the value is a plain real and nothing stopped the code or asked for a break.
__attribute__((always_inline)) inline bool CallWithReals(VMState* st, const BuiltinFunction* fn, int32_t n,
                                                         const double* reals, int32_t next,
                                                         ScriptValue* value) {
  if (fn->realCall && fn->realCall(reals, n, &value->real)) {
    value->kind = VALUE_REAL;
    return true;
  }
  return CallRoutineWithReals(st, fn, n, reals, next, value);
}

// Whether fn's real call took n arguments, every one a plain real, giving *value: nothing else
// happened then. (A few arguments at most: a call of more goes to the routine.)
[[gnu::noinline]] bool RealCallTakes(const BuiltinFunction* fn, const ScriptValue* args, int32_t n, double* value) {
  if (n > VM_REG_MAX_ARGUMENTS) return false;
  double reals[VM_REG_MAX_ARGUMENTS];
  for (int32_t i = 0; i < n; ++i) {
    if (args[i].kind != VALUE_REAL) return false;
    reals[i] = args[i].real;
  }
  return fn->realCall(reals, n, value);
}

// The same for a BUILTIN_CALL kind, whose value is dropped, the value going to *r when the
// machine's loop must see to it.
__attribute__((always_inline)) inline BuiltinCall CallBuiltinWithReals(VMState* st, const VMFusedOp* f,
                                                                       const BuiltinFunction* fn,
                                                                       const double* reals, ScriptValue* r) {
  ScriptValue value;
  if (__builtin_expect(CallWithReals(st, fn, f->op2, reals, f->next, &value), 1)) return BuiltinCall::Dropped;
  *r = value;
  return BuiltinCall::Called;
}

// A BUILTIN_CALL run made from a stretch, its arguments computed as its steps say. Out of line:
// the stretch keeps its registers for the runs of its loops.
[[gnu::noinline]] BuiltinCall CallWithValues(VMState* st, const VMFusedOp* f, ScriptValue* r) {
  const BuiltinFunction* fn = StretchBuiltin(f);
  if (!fn) return BuiltinCall::NotMade;
  const int32_t n = f->op2;
  if (n == 1 && fn->realForm) return BuiltinCall::NotMade;  // the machine computes those without the call
  FusedCell cells[8], last;
  if (!PushedValues(st, f, cells, &last)) return BuiltinCall::NotMade;
  // argument0 first, as the instructions leave them on the stack; the values the run computed
  // before it go below, unrolled (a loop's bookkeeping costs as much as the writes).
  double args[8];
  double* const first = args + n - 1;
  switch (n) {
    case 8: first[-6] = cells[6].d; [[fallthrough]];
    case 7: first[-5] = cells[5].d; [[fallthrough]];
    case 6: first[-4] = cells[4].d; [[fallthrough]];
    case 5: first[-3] = cells[3].d; [[fallthrough]];
    case 4: first[-2] = cells[2].d; [[fallthrough]];
    case 3: first[-1] = cells[1].d; [[fallthrough]];
    case 2: first[0] = cells[0].d; [[fallthrough]];
    default: break;
  }
  args[0] = last.d;
  return CallBuiltinWithReals(st, f, fn, args, r);
}

// How a register run went: done (its value in *value; a store or a drop made), handed to the
// instructions with nothing changed (they run from its start), or handed over part way, the stack
// holding what the instructions would have left at *pcIo (after the last call it made, or at its
// store): the machine goes on there, or stops if a call stopped the code.
// A run that carries its loop may also leave it (Went): the stretch goes on at the run at *pcIo.
enum class RegisterStop { Done, Decode, Handed, Went };

// Texts in register runs: t[reg] is the text register reg holds (null: its real), written for
// the registers that may hold one (a lent local's, a TEXT_CALL's value) before anything reads it.
inline ScriptValue TextValue(char* text) {
  ScriptValue v{};
  v.kind = VALUE_STRING;
  v.str = text;
  return v;
}

// The rooms where a run's text calls write short texts (BuiltinTextValue::room), one a register:
// such a text lives in the run and is read there by the next call; anything that keeps it gets a
// copy.
using TextRooms = char[VM_REG_MAX][kBuiltinTextRoom];
inline bool InRoom(const char* text, const TextRooms& rooms) {
  return reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(&rooms[0][0]) < sizeof(TextRooms);
}
// A text the run made, made one the stack may hold: a text in a room is copied into a block.
inline char* HeldText(char* text, const TextRooms& rooms) {
  return InRoom(text, rooms) ? String_Duplicate(text) : text;
}

// Pushes what the instructions would hold on the stack after call `c` (its value on top, a text
// in it made a block of its own). The texts the run made that are held below a TEXT_CALL's
// arguments move there.
inline uint8_t* HandOverAfter(const VMRegOp* c, const double* r, char* const* t, const TextRooms& rooms,
                              uint8_t* sp, const ScriptValue& value) {
  for (int32_t i = 0; i < c->liveCount; ++i) {
    if (char* text = c->liveText >> i & 1 ? t[c->live[i]] : nullptr) {
      sp -= V;
      const ScriptValue held = TextValue(HeldText(text, rooms));
      std::memcpy(sp, &held, sizeof held);
      continue;
    }
    FusedCell cell;
    if (c->liveType[i] == VM_TYPE_INT || c->liveType[i] == VM_TYPE_BOOL)
      cell.i = static_cast<int32_t>(r[c->live[i]]);
    else
      cell.d = r[c->live[i]];
    sp = PushCell(sp, c->liveType[i], cell);
  }
  sp -= V;
  ScriptValue top = value;
  if (top.kind == VALUE_STRING && top.str) top.str = HeldText(top.str, rooms);
  std::memcpy(sp, &top, sizeof top);
  return sp;
}

// Frees the texts the run made that TEXT_CALL `o` has read (its owned arguments). (A text in a
// room is the run's; a shared text, at an odd address, is nobody's, and passing it over here
// saves a call per character of a scan.)
inline void FreeReadTexts(const VMRegOp* o, char* const* texts, const TextRooms& rooms) {
  for (uint32_t m = o->argOwned; m; m &= m - 1) {
    char* text = texts[__builtin_ctz(m)];
    if (!text || (reinterpret_cast<uintptr_t>(text) & 1) || InRoom(text, rooms)) continue;
    ScriptValue owned = TextValue(text);
    ScriptValue_Free(&owned);
  }
}

// TEXT_CALL `o`'s arguments from their registers: argument i is the text texts[i] where its
// register holds one, else the real reals[i]. Whether any is a text.
[[gnu::always_inline]] inline bool TextCallArguments(const VMRegOp* o, const double* r, char* const* t, double* reals, char** texts) {
  bool any = false;
  for (int32_t i = 0; i < o->argCount; ++i) {
    reals[i] = r[o->args[i]];
    texts[i] = o->argText >> i & 1 ? t[o->args[i]] : nullptr;
    any |= texts[i] != nullptr;
  }
  return any;
}

// How a TEXT_CALL by a built-in's text call went: declined (nothing changed), made with its value
// in its register, or made and handed over after it.
enum class TextCallMade { Declined, Made, Handed };

// Makes a register run's TEXT_CALL `o` by fn's text call (resolved, and fn has one): its arguments
// straight from their registers, a short text it gives in the room of o's register. A text
// value nothing in the run may take hands over after the call, as RegisterTextCall does. In the
// run's own code: a scan's calls are most of its work, and a call of this step costs as much as
// the step.
__attribute__((always_inline)) inline TextCallMade RegisterTextForm(const VMRegOp* o, const BuiltinFunction* fn,
                                                                    double* r, char** t, TextRooms& rooms,
                                                                    uint8_t** spIo, int32_t* pcIo) {
  const int32_t n = o->argCount;
  double reals[VM_REG_MAX_ARGUMENTS];
  char* texts[VM_REG_MAX_ARGUMENTS];
  TextCallArguments(o, r, t, reals, texts);
  BuiltinTextValue v{.real = 0, .text = nullptr, .room = rooms[o->dst]};
  if (!fn->textCall(reals, texts, n, &v)) return TextCallMade::Declined;
  FreeReadTexts(o, texts, rooms);
  if (!v.text || o->textValue) {
    r[o->dst] = v.real;
    t[o->dst] = v.text;
    return TextCallMade::Made;
  }
  *spIo = HandOverAfter(o, r, t, rooms, *spIo, TextValue(v.text));
  *pcIo = o->next;
  return TextCallMade::Handed;
}

// Makes a register run's TEXT_CALL `o` of fn (resolved) by its routine: texts are lent to it as
// strings and the ones the run made are freed after it; a real call takes the arguments when none
// is a text. Its value stays in its register, a text when the call's reader may take one. Whether
// the run goes on; if not it handed over after the call (*spIo, *pcIo), as a call whose value is
// no plain real or that stopped the code does, and as one that reported an error in a run that
// lends a local (the report may run code that changes it).
[[gnu::noinline]] bool RegisterTextCall(VMState* st, const VMRegOp* o, const BuiltinFunction* fn, bool lends,
                                        double* r, char** t, TextRooms& rooms, uint8_t** spIo, int32_t* pcIo) {
  const int32_t n = o->argCount;
  double reals[VM_REG_MAX_ARGUMENTS];
  char* texts[VM_REG_MAX_ARGUMENTS];
  const bool anyText = TextCallArguments(o, r, t, reals, texts);
  ScriptValue v{};
  bool plain, reported = false;
  if (!anyText && fn->realCall && fn->realCall(reals, n, &v.real)) {
    plain = true;
  } else {
    // A built-in that keeps its arguments gets copies of locals' texts, which it may take over;
    // what it leaves in their slots is released after it.
    ScriptValue args[VM_REG_MAX_ARGUMENTS];
    for (int32_t i = 0; i < n; ++i) {
      char* text = texts[i] && (o->argCopied >> i & 1) ? String_Duplicate(texts[i]) : texts[i];
      args[i] = text ? TextValue(text) : ScriptValue_Real(reals[i]);
    }
    const uint32_t displays = g_errorState.displays;
    plain = CallPlainBuiltin(st, fn, n, args, o->next, &v);
    reported = displays != g_errorState.displays;
    for (uint32_t m = o->argCopied; m; m &= m - 1) ScriptValue_Free(&args[__builtin_ctz(m)]);
  }
  FreeReadTexts(o, texts, rooms);
  if (!(reported && lends)) {
    if (plain) {
      r[o->dst] = v.real;
      t[o->dst] = nullptr;
      return true;
    }
    if (o->textValue && v.kind == VALUE_STRING && v.str && !st->stopped && !VM_BreakFlagsSet()) {
      r[o->dst] = 0;
      t[o->dst] = v.str;
      return true;
    }
  }
  *spIo = HandOverAfter(o, r, t, rooms, *spIo, v);
  *pcIo = o->next;
  return false;
}

// The element an ELEMENT_READ or ELEMENT_WRITE names, found anew (the ids and positions rounded
// as its real call rounds them), or null where that call would decline.
[[gnu::always_inline]] inline ScriptValue* RegisterElement(const VMRegOp* o, const double* r) {
  const BuiltinElementAccess& a = o->fn->element;
  int32_t n[3];
  if (!qv::RoundToInt32Quick(r[o->args[0]], &n[0]) || !qv::RoundToInt32Quick(r[o->args[1]], &n[1])) return nullptr;
  if (a.shape == BUILTIN_ELEMENT_LIST) return ListElementAt(a.slots, n);
  return qv::RoundToInt32Quick(r[o->args[2]], &n[2]) ? GridCellAt(a.slots, n) : nullptr;
}

// Runs a register run (VM_FUSED_REGISTERS), or with kLoop one that carries a loop
// (VM_FUSED_REGISTER_LOOP; the others are made without the loop's operations). Out of line: the machine's loop keeps its registers.
template <bool kLoop>
[[gnu::noinline]] RegisterStop RunRegisters(VMState* st, const VMFusedOp* f, uint8_t** spIo,
                                            int32_t* pcIo, double* value) {
  // The calls' records, resolved when the run was made, hold while the table is unchanged and
  // nothing traces calls.
  bool resolved = f->builtinChanges == g_builtinTable.changes && !g_trace;
  double r[VM_REG_MAX];
  char* t[VM_REG_MAX];  // the registers' texts (see TextValue), where they may hold one
  TextRooms rooms;
  bool lends = false;   // a local's text is lent
  const VMRegOp* o = f->regOps;
  for (const VMRegOp* end = o + f->regLocals; o != end; ++o) {
    const ScriptValue* v = SlotValue(st, o->id);
    if (o->kind == VM_REG_LOCAL_TEXT) {
      lends = true;
      t[o->dst] = !IsReal(v) ? v->str : nullptr;
      if (!IsReal(v) && (v->kind != VALUE_STRING || !v->str)) return RegisterStop::Decode;
      r[o->dst] = IsReal(v) ? v->real : 0;
      continue;
    }
    if (!IsReal(v)) return RegisterStop::Decode;
    r[o->dst] = v->real;
  }
  const VMRegOp* made = nullptr;  // the last call made
  int32_t resume = -1;  // of a loop: where the instructions go on when no call was made since
  bool holds;           // of a loop's conditional branch: whether its test holds
  const BuiltinFunction* fn;
  double args[VM_REG_MAX_ARGUMENTS];
  // Threaded: each operation's handler jumps straight to the next one's.
  static void* const kHandlers[] = {
      &&local, &&argument, &&constant, &&real_op, &&int_op, &&compare, &&to_int, &&to_bool,
      &&op_not, &&neg, &&call, &&add, &&sub, &&mul, &&lt, &&le, &&eq, &&ne, &&ge, &&gt, &&real_call,
      &&local_now, &&loop_store, &&loop_drop, &&loop_branch, &&loop_jump, &&branch_lt, &&branch_le,
      &&branch_eq, &&branch_ne, &&branch_ge, &&branch_gt, &&local, &&text_call, &&element_read,
      &&element_write, &&done};
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_REG_KINDS);
// A call's arguments from their registers, argument0 first; unrolled (a loop's bookkeeping
// costs as much as the writes). Up to four, all four are copied: a call's unused argument
// registers name register 0, which the run's first operation wrote, and the callee reads only
// argCount of them.
#define ARGUMENTS()                                                  \
  static_assert(VM_REG_MAX_ARGUMENTS == 8);                          \
  if (__builtin_expect(o->argCount <= 4, 1)) {                       \
    args[0] = r[o->args[0]];                                         \
    args[1] = r[o->args[1]];                                         \
    args[2] = r[o->args[2]];                                         \
    args[3] = r[o->args[3]];                                         \
  } else switch (o->argCount) {                                      \
    case 8: args[7] = r[o->args[7]]; [[fallthrough]];                \
    case 7: args[6] = r[o->args[6]]; [[fallthrough]];                \
    case 6: args[5] = r[o->args[5]]; [[fallthrough]];                \
    case 5: args[4] = r[o->args[4]]; [[fallthrough]];                \
    case 4: args[3] = r[o->args[3]]; [[fallthrough]];                \
    case 3: args[2] = r[o->args[2]]; [[fallthrough]];                \
    case 2: args[1] = r[o->args[1]]; [[fallthrough]];                \
    case 1: args[0] = r[o->args[0]]; [[fallthrough]];                \
    default: break;                                                  \
  }
#define LOOP_ONLY() \
  if constexpr (!kLoop) __builtin_unreachable()
#define REG_NEXT() \
  ++o;             \
  goto *kHandlers[o->kind]
// A loop's branch taken: to the operation at its offset, or out of the run.
#define LOOP_GO()                      \
  resume = o->id;                      \
  if (o->to == VM_REG_OUT) {           \
    *pcIo = o->id;                     \
    return RegisterStop::Went;         \
  }                                    \
  o = f->regOps + o->to;               \
  goto *kHandlers[o->kind]
// A loop's conditional branch on `holds`, counted, expanded in each branch's handler: each test
// then has a jump of its own, which predicts better than one jump all of them share.
#define BRANCH_ON()                                                                           \
  if (__builtin_expect((g_branches + 1) % VM_BRANCHES_PER_PUMP == 0, 0)) goto branch_pump; \
  ++g_branches;                                                                               \
  made = nullptr;                                                                             \
  if (holds == (o->op == OP_BT)) {                                                            \
    LOOP_GO();                                                                                \
  }                                                                                           \
  resume = o->next + 4;                                                                       \
  REG_NEXT()
#define REG_SET(VALUE)   \
  r[o->dst] = (VALUE);   \
  REG_NEXT()
  goto *kHandlers[o->kind];
local:  // (read above)
  __builtin_unreachable();
argument:
  if (!CopyReal(ArgumentRealAtSlot(st, o->id), &r[o->dst])) goto hand_over;
  REG_NEXT();
constant:
  REG_SET(o->k);
real_op:
  if (!RealOp(o->op, r[o->a], r[o->b], &r[o->dst])) goto hand_over;
  REG_NEXT();
int_op: {
  int32_t i;
  if (!VM_IntBinary(o->op, static_cast<int32_t>(r[o->a]), static_cast<int32_t>(r[o->b]), &i))
    goto hand_over;
  REG_SET(i);
}
compare:
  REG_SET(VM_CompareHolds(o->op, r[o->a] - r[o->b]));
to_int:
  REG_SET(qv::TruncToInt32(r[o->a]));
to_bool:
  REG_SET(std::fabs(r[o->a]) > 0.5);
op_not:
  REG_SET(r[o->a] == 0);
neg:
  REG_SET(-r[o->a]);
add:
  REG_SET(r[o->a] + r[o->b]);
sub:
  REG_SET(r[o->a] - r[o->b]);
mul:
  REG_SET(r[o->a] * r[o->b]);
lt:
  REG_SET(r[o->a] - r[o->b] < -VM_CompareEpsilon());
le:
  REG_SET(r[o->a] - r[o->b] <= VM_CompareEpsilon());
eq: {
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  REG_SET(-e < h && h < e);
}
ne: {
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  REG_SET(h < -e || h > e);
}
ge:
  REG_SET(r[o->a] - r[o->b] >= -VM_CompareEpsilon());
gt:
  REG_SET(r[o->a] - r[o->b] > VM_CompareEpsilon());
real_call:
  if (__builtin_expect(!resolved, 0)) goto call;
  fn = o->fn;
  made = o;
  ARGUMENTS();
  if (fn->realCall(args, o->argCount, &r[o->dst])) {
    REG_NEXT();
  }
  goto routine;
element_read: {
  ScriptValue* e;
  if (__builtin_expect(!resolved, 0)) goto call;
  made = o;
  if (__builtin_expect((e = RegisterElement(o, r)) != nullptr, 1) && ElementReal(*e, &r[o->dst])) {
    REG_NEXT();
  }
  goto real_call;
}
element_write: {
  ScriptValue* e;
  if (__builtin_expect(!resolved, 0)) goto call;
  made = o;
  if (__builtin_expect((e = RegisterElement(o, r)) != nullptr, 1) &&
      StoreElementReal(e, r[o->args[o->argCount - 1]])) {
    REG_SET(0);
  }
  goto real_call;
}
call:
  fn = o->fn;
  if (!resolved) {
    fn = Code_Function_Get(o->id);
    if (!fn || !fn->routine || !fn->runsNoCode || g_trace) goto hand_over;
  }
  made = o;
  if (o->argCount == 1 && fn->realForm) {  // a pure maths built-in, computed as its routine would
    REG_SET(fn->realForm(r[o->args[0]]));
  }
  ARGUMENTS();
  if (fn->realCall && fn->realCall(args, o->argCount, &r[o->dst])) {
    REG_NEXT();
  }
text_call:
  fn = o->fn;
  if (!resolved) {
    fn = Code_Function_Get(o->id);
    if (!fn || !fn->routine || !fn->runsNoCode || g_trace || ((o->argText & ~o->argCopied) && !fn->borrowsArguments))
      goto hand_over;
  }
  made = o;
  if (fn->textCall) {  // nothing outside the run runs, unless it declines
    const TextCallMade by = RegisterTextForm(o, fn, r, t, rooms, spIo, pcIo);
    if (__builtin_expect(by == TextCallMade::Made, 1)) {
      REG_NEXT();
    }
    if (by == TextCallMade::Handed) return RegisterStop::Handed;
  }
  if (!RegisterTextCall(st, o, fn, lends, r, t, rooms, spIo, pcIo)) return RegisterStop::Handed;
  resolved = f->builtinChanges == g_builtinTable.changes && !g_trace;
  REG_NEXT();
routine: {
  ScriptValue v;
  const bool plain = CallRoutineWithReals(st, fn, o->argCount, args, o->next, &v);
  // (An error report may run anything.)
  resolved = f->builtinChanges == g_builtinTable.changes && !g_trace;
  if (__builtin_expect(!plain, 0)) {
    *spIo = HandOverAfter(o, r, t, rooms, *spIo, v);
    *pcIo = o->next;
    return RegisterStop::Handed;
  }
  REG_SET(v.real);
}
// A loop carried whole. Its branches count as the instructions' would; where the pump is due at
// one, the run hands over at that branch (its truth value pushed), so the pump runs where it
// would. Every statement's end and every branch is where a later hand-over with no call since
// goes on: what came before is done.
local_now: {
  LOOP_ONLY();
  const ScriptValue* v = SlotValue(st, o->id);
  if (!IsReal(v)) goto hand_over;
  REG_SET(v->real);
}
loop_store: {
  LOOP_ONLY();
  ScriptValue* n = SlotValue(st, o->id);
  if (__builtin_expect(!ClaimReal(n), 0)) {  // the store itself needs the instructions
    FusedCell cell;
    if (o->op == VM_TYPE_INT) cell.i = static_cast<int32_t>(r[o->a]);
    else cell.d = r[o->a];
    *spIo = PushCell(*spIo, o->op, cell);
    *pcIo = o->next - 8;
    return RegisterStop::Handed;
  }
  n->real = r[o->a];
  made = nullptr;
  resume = o->next;
  REG_SET(n->real);  // the local's register
}
loop_drop:
  LOOP_ONLY();
  made = nullptr;
  resume = o->next;
  REG_NEXT();
branch_lt:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] < -VM_CompareEpsilon();
  BRANCH_ON();
branch_le:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] <= VM_CompareEpsilon();
  BRANCH_ON();
branch_eq: {
  LOOP_ONLY();
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  holds = -e < h && h < e;
  BRANCH_ON();
}
branch_ne: {
  LOOP_ONLY();
  const double h = r[o->a] - r[o->b], e = VM_CompareEpsilon();
  holds = h < -e || h > e;
  BRANCH_ON();
}
branch_ge:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] >= -VM_CompareEpsilon();
  BRANCH_ON();
branch_gt:
  LOOP_ONLY();
  holds = r[o->a] - r[o->b] > VM_CompareEpsilon();
  BRANCH_ON();
loop_branch:
  LOOP_ONLY();
  holds = r[o->a] != 0;
  BRANCH_ON();
branch_pump: {
  FusedCell cell;
  cell.i = holds;
  *spIo = PushCell(*spIo, VM_TYPE_BOOL, cell);
  *pcIo = o->next;
  return RegisterStop::Handed;
}
loop_jump:
  LOOP_ONLY();
  if (__builtin_expect((g_branches + 1) % VM_BRANCHES_PER_PUMP == 0, 0)) {
    *pcIo = o->next;
    return RegisterStop::Handed;
  }
  ++g_branches;
  made = nullptr;
  LOOP_GO();
done:
  *value = r[f->a];
  if (f->op2 == VM_REG_END_STORE) {
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) {  // the store itself needs the instructions
      FusedCell cell;
      if (f->op == VM_TYPE_INT) cell.i = static_cast<int32_t>(*value);
      else cell.d = *value;
      *spIo = PushCell(*spIo, f->op, cell);
      *pcIo = f->next - 8;
      return RegisterStop::Handed;
    }
    n->real = *value;
  }
  return RegisterStop::Done;
hand_over:
  if (!made) {
    if (resume < 0) return RegisterStop::Decode;
    *pcIo = resume;  // a loop's statement ended or it branched, with no call since
    return RegisterStop::Handed;
  }
  {
    char* text = made->textValue ? t[made->dst] : nullptr;
    *spIo = HandOverAfter(made, r, t, rooms, *spIo, text ? TextValue(text) : ScriptValue_Real(r[made->dst]));
  }
  *pcIo = made->next;
  return RegisterStop::Handed;
#undef REG_NEXT
#undef REG_SET
#undef BRANCH_ON
#undef LOOP_GO
#undef LOOP_ONLY
#undef ARGUMENTS
}

enum class FusedStop { Decode, End, Check, Called, Handed };

// Runs fused runs from pc while they apply. Stops at an instruction that is not fused or whose
// operands need the general path (Decode), at the end of the code (End), after the message
// pump ran (Check: break requests and breakpoints may have changed), or after a built-in call
// run whose value the machine's loop must see to (Called: the value is in *called, the pc at
// the run), or after a register run handed its values to the stack (Handed: *spIo and the pc
// are where the instructions go on).
__attribute__((noinline)) FusedStop RunFused(VMState* st, const VMFusedOp* fops, int32_t* pcIo,
                                             ScriptValue* called, uint8_t** spIo) {
  FusedStop stop;
  FusedCell cells[8];
  double element2Value;  // what a STORE_ELEMENT2 kind writes
  double elementValue;   // what a 1-D element store writes, and where
  int32_t elementIndex;
  // The branch count stays in a register while runs go on; the pump and the caller see it stored.
  uint64_t branches = g_branches;
#define PUMP()               \
  g_branches = branches;     \
  Pump(st);                  \
  branches = g_branches
  // Runs go from one to the next by the pointers they hold: the address of the next run is one
  // load away, not a load and a computation, and that chain runs through every run of a loop.
#define OFFSET_OF(OP) (static_cast<int32_t>((OP) - fops) * 4)
// Counts a branch. At every 4096th the pump runs, seeing the code at AT, and the stretch stops
// there: the caller looks at the flags before it goes on at the run RESUME.
#define COUNT_BRANCH(AT, RESUME)                                                     \
  if (__builtin_expect((++branches % VM_BRANCHES_PER_PUMP) == 0, 0) && g_pump) {     \
    st->pc = (AT);                                                                   \
    PUMP();                                                                          \
    f = (RESUME);                                                                    \
    stop = FusedStop::Check;                                                         \
    goto out;                                                                        \
  }
  // After a store: on to the next run, through the branch the store absorbed.
  // (Each way has its own jump: joined, the count would take a register copy on both.)
#define STORED()                                                                     \
  if (f->jumpFrom >= 0) {                                                            \
    COUNT_BRANCH(f->jumpFrom, f->nextOp)                                             \
    GO(f->nextOp);                                                                   \
  }                                                                                  \
  GO(f->nextOp)
// Continues at the run NEXT, or at the op's target when the bool TAKE is set; every branch counts
// towards the message pump, which sees the code just past the branch.
#define BRANCH_FROM(NEXT, TAKE)                                                      \
  COUNT_BRANCH(OFFSET_OF(NEXT), (TAKE) ? f->targetOp : (NEXT))                       \
  if (TAKE) {                                                                        \
    const VMFusedOp* to = f->targetOp;                                               \
    KEEP_BRANCH(to);                                                                 \
    GO(to);                                                                          \
  }                                                                                  \
  GO(NEXT)
  // Threaded: every handler jumps straight to the next one's, each from its own branch.
  static void* const kHandlers[] = {
      &&decode, &&F_STORE, &&F_STORE_ELEMENT, &&F_BRANCH_IF, &&F_BRANCH, &&F_END, &&F_STORE2,
      &&F_BRANCH_IF2, &&F_STORE3, &&F_ARITH_LL_ADD, &&F_ARITH_LL_SUB, &&F_ARITH_LL_MUL,
      &&F_ARITH_LK_ADD, &&F_ARITH_LK_SUB, &&F_ARITH_LK_MUL, &&F_COMPARE_LL_SLT, &&F_COMPARE_LL_SLE,
      &&F_COMPARE_LL_SEQ, &&F_COMPARE_LL_SNE, &&F_COMPARE_LL_SGE, &&F_COMPARE_LL_SGT,
      &&F_COMPARE_LK_SLT, &&F_COMPARE_LK_SLE, &&F_COMPARE_LK_SEQ, &&F_COMPARE_LK_SNE,
      &&F_COMPARE_LK_SGE, &&F_COMPARE_LK_SGT, &&F_LOOP_STEP_SLT, &&F_LOOP_STEP_SLE,
      &&F_LOOP_STEP_SEQ, &&F_LOOP_STEP_SNE, &&F_LOOP_STEP_SGE, &&F_LOOP_STEP_SGT,
      &&F_LOOP_STEP_LL_SLT, &&F_LOOP_STEP_LL_SLE, &&F_LOOP_STEP_LL_SEQ, &&F_LOOP_STEP_LL_SNE,
      &&F_LOOP_STEP_LL_SGE, &&F_LOOP_STEP_LL_SGT, &&F_STORE_ELEMENT2, &&F_STORE_OF_ELEMENT2,
      &&F_STORE_L_LK, &&F_STORE_LL_K, &&F_INSTANCE_STORE, &&F_INSTANCE_STORE_ELEMENT,
      &&F_INSTANCE_STORE_ELEMENT1, &&F_STORE_OF_INSTANCE_ELEMENT, &&F_WITH_STEP,
      &&F_COMPARE_AK_SLT, &&F_COMPARE_AK_SLE, &&F_COMPARE_AK_SEQ, &&F_COMPARE_AK_SNE,
      &&F_COMPARE_AK_SGE, &&F_COMPARE_AK_SGT, &&F_INSTANCE_ELEMENT_ADD_L, &&F_INSTANCE_STORE_ACC,
      // A push, a call and a store or push of stack values need the value stack: the
      // machine's loop runs them.
      &&decode, &&decode, &&decode, &&decode, &&decode, &&decode, &&decode, &&F_BUILTIN_CALL,
      &&F_INSTANCE_STORE_ELEMENT_L, &&F_STORE_ELEMENT2_ADD_LL, &&F_ELEMENT2_ADD_L,
      &&F_BUILTIN_CALL_READS, &&F_INSTANCE_ELEMENT_L, &&F_STORE2_READ, &&F_BRANCH_IF2_READ,
      &&F_INSTANCE_STORE2, &&F_ELEMENT_STORE2, &&F_BUILTIN_STORE, &&F_REGISTERS,
      &&F_REGISTER_LOOP};
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_FUSED_ALL_KINDS);
  const VMFusedOp* f = fops + (*pcIo >> 2);
// (One statement: `if (c) GO(x);` jumps only when c holds.)
#define GO(OP)                 \
  do {                         \
    f = (OP);                  \
    goto* kHandlers[f->kind];  \
  } while (0)
  goto* kHandlers[f->kind];
  F_STORE: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = f->resultInt ? cells[0].i : cells[0].d;
    STORED();
  }
  F_STORE_ELEMENT: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    elementValue = f->resultInt ? cells[0].i : cells[0].d;
    elementIndex = cells[1].i;
    if (f->indexSlot < 0) goto store_element;
    goto store_element_at_local;
  }
  F_ELEMENT_STORE2: {
    double x, y;
    if (!ReadOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &elementValue)) goto decode;
    goto store_element_at_local;
  }
  store_element_at_local: {  // the index a local holds, read here rather than by steps
    const ScriptValue* i = SlotValue(st, f->indexSlot);
    if (!IsReal(i)) goto decode;
    elementIndex = qv::TruncToInt32(i->real);
    goto store_element;
  }
  store_element: {  // the value and the index are known: the element of a STORE_ELEMENT kind
    if (FastElementWrite(SlotValue(st, f->dest), elementIndex, elementValue)) {
      STORED();
    }
    const ScriptValue v = ScriptValue_Real(elementValue);
    LocalSet(st->locals + f->dest, elementIndex, &v);
    STORED();
  }
  F_INSTANCE_STORE: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    ScriptValue* n = StoredVariable(st, f, cells);
    if (!n) goto decode;
    n->real = f->resultInt ? cells[0].i : cells[0].d;
    STORED();
  }
  F_INSTANCE_STORE2: {
    double x, y, r;
    if (!ReadOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) goto decode;
    ScriptValue* n = StoredVariable(st, f, nullptr);
    if (!n) goto decode;
    n->real = r;
    STORED();
  }
  F_INSTANCE_STORE_ACC: {
    double r;
    if (!Accumulate(st, f->steps, f->stepCount, &r)) goto decode;
    ScriptValue* n = InstanceStores_Named(st, f->scope, f->dest, f->site);
    if (!n || !IsReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_BUILTIN_STORE: {
    if (!BuiltinStore(st, f, cells)) goto decode;
    STORED();
  }
  F_INSTANCE_STORE_ELEMENT: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    const double d = f->resultInt ? cells[0].i : cells[0].d;
    if (!FastElementWrite(InstanceStores_Named(st, f->scope, f->dest, f->site), cells[1].i, d))
      goto decode;
    STORED();
  }
#define INSTANCE_STORE_ELEMENT1(KIND, VALUE)                                                \
  KIND: {                                                                                   \
    const double* a = VALUE;                                                                \
    const ScriptValue* index = SlotValue(st, f->indexSlot);                             \
    if (!a || !IsReal(index)) goto decode;                                                  \
    auto id = [&] { return f->dest; };                                                      \
    uint32_t row, column;                                                                   \
    /* A 1-D index writes row 0 with the row known, as InstanceElementAt reads it. */       \
    if (qv::TruncToIndex(index->real, ARRAY_ROW_STRIDE, &column)) {                         \
      if (!FastItemWrite(RunVariable(st, f, id), 0, column, *a)) goto decode;               \
    } else if (!UnpackTruncated(column, &row, &column) ||                                   \
               !FastItemWrite(RunVariable(st, f, id), row, column, *a)) {                   \
      goto decode;                                                                          \
    }                                                                                       \
    STORED();                                                                               \
  }
  INSTANCE_STORE_ELEMENT1(F_INSTANCE_STORE_ELEMENT1, ShortOperand(st, f->argA, f->a, &f->ka))
  INSTANCE_STORE_ELEMENT1(F_INSTANCE_STORE_ELEMENT_L,
                          IsReal(SlotValue(st, f->a)) ? &SlotValue(st, f->a)->real : nullptr)
#undef INSTANCE_STORE_ELEMENT1
  F_INSTANCE_ELEMENT_ADD_L: {
    double r;
    if (!RunElementRead(st, f, &r)) goto decode;
    const ScriptValue* b = SlotValue(st, f->b);
    ScriptValue* n = SlotValue(st, f->dest);
    if (!IsReal(b) || !ClaimReal(n)) goto decode;
    n->real = r + b->real;
    STORED();
  }
  F_INSTANCE_ELEMENT_L: {
    double r;
    if (!RunElementRead(st, f, &r)) goto decode;
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_STORE_OF_INSTANCE_ELEMENT: {
    double r;
    if (!RunElementRead(st, f, &r)) goto decode;
    if (f->op) {
      const double* b = ShortOperand(st, f->argB, f->b, &f->kb);
      if (!b || !RealOp(f->op, r, *b, &r)) goto decode;
    }
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_BUILTIN_CALL: {
    // Made here when the built-in runs no other code (else the machine's loop makes the call, as
    // it would the instructions'); a real value is dropped, any other is the machine's loop's.
    g_branches = branches;  // an error report may run other code, which counts its branches
    const BuiltinCall made = CallWithValues(st, f, called);
    branches = g_branches;
    if (__builtin_expect(made == BuiltinCall::Dropped, 1)) {
      GO(f->next2Op);
    }
    if (made == BuiltinCall::NotMade) goto decode;
    stop = FusedStop::Called;
    goto out;
  }
  F_BUILTIN_CALL_READS: {
    const BuiltinFunction* fn = StretchBuiltin(f);
    if (!fn) goto decode;
    // Each step reads one argument, the last first: straight into its slot.
    double args[8];
    const VMFusedStep* s = f->steps;
    for (double* arg = args + f->op2; arg-- != args; ++s)
      if (!ReadStep(st, *s, arg)) goto decode;
    g_branches = branches;  // an error report may run other code, which counts its branches
    const BuiltinCall made = CallBuiltinWithReals(st, f, fn, args, called);
    branches = g_branches;
    if (__builtin_expect(made == BuiltinCall::Dropped, 1)) {
      GO(f->next2Op);
    }
    stop = FusedStop::Called;
    goto out;
  }
  F_REGISTERS: {
    g_branches = branches;  // an error report may run other code, which counts its branches
    double value;
    int32_t handedAt;
    const RegisterStop made = RunRegisters<false>(st, f, spIo, &handedAt, &value);
    branches = g_branches;
    if (__builtin_expect(made != RegisterStop::Done, 0)) {
      if (made == RegisterStop::Decode) goto decode;
      f = fops + (handedAt >> 2);
      stop = FusedStop::Handed;
      goto out;
    }
    if (f->op2 == VM_REG_END_BRANCH) {
      BRANCH_FROM(f->nextOp, TestTaken(f, value != 0));
    }
    GO(f->nextOp);
  }
  F_REGISTER_LOOP: {  // leaves the loop by a branch (Went), or hands it over
    g_branches = branches;
    double value;
    int32_t at;
    const RegisterStop made = RunRegisters<true>(st, f, spIo, &at, &value);
    branches = g_branches;
    if (__builtin_expect(made == RegisterStop::Went, 1)) GO(fops + (at >> 2));
    if (made == RegisterStop::Decode) goto decode;
    f = fops + (at >> 2);
    stop = FusedStop::Handed;
    goto out;
  }
  F_BRANCH_IF: {
    if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
    const bool take = TestTaken(f, cells[0].i != 0);
    BRANCH_FROM(f->nextOp, take);
  }
  F_BRANCH:
    BRANCH_FROM(f->nextOp, true);
  F_WITH_STEP:
    if (!WithStep(st)) goto decode;
    BRANCH_FROM(f->nextOp, true);
  // The two-operand forms, with operands a local, an argument or a constant (ShortOperands) or
  // read by their step as well (ReadOperands).
#define TWO_OPERANDS(STORE, TEST, OPERANDS)                                 \
  STORE: {                                                                  \
    double x, y, r;                                                         \
    if (!OPERANDS(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) goto decode;  \
    ScriptValue* n = SlotValue(st, f->dest);                                \
    if (!ClaimReal(n)) goto decode;                                         \
    n->real = r;                                                            \
    STORED();                                                               \
  }                                                                         \
  TEST: {                                                                   \
    double x, y;                                                            \
    if (!OPERANDS(st, f, &x, &y)) goto decode;                              \
    const bool take = TestTaken(f, VM_CompareHolds(f->op, x - y));          \
    BRANCH_FROM(f->nextOp, take);                                           \
  }
  TWO_OPERANDS(F_STORE2, F_BRANCH_IF2, ShortOperands)
  TWO_OPERANDS(F_STORE2_READ, F_BRANCH_IF2_READ, ReadOperands)
#undef TWO_OPERANDS
  F_STORE3: {
    const VMFusedStep* s = f->steps;
    double x, y, z, t, r;
    if (!LeafValue(st, s[0], &x) || !LeafValue(st, s[1], &y)) goto decode;
    if (f->op) {  // x op (y op z)
      if (!LeafValue(st, s[2], &z) || !RealOp(s[3].op, y, z, &t) ||
          !RealOp(s[4].op, x, t, &r))
        goto decode;
    } else {  // (x op y) op z
      if (!RealOp(s[2].op, x, y, &t) || !LeafValue(st, s[3], &z) ||
          !RealOp(s[4].op, t, z, &r))
        goto decode;
    }
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
  F_STORE_ELEMENT2: {
    double x, y;
    if (!ShortOperands(st, f, &x, &y)) goto decode;
    element2Value = x;
    if (f->op && !RealOp(f->op, x, y, &element2Value)) goto decode;
    goto store_element2;
  }
  F_STORE_ELEMENT2_ADD_LL: {
    const ScriptValue* na = SlotValue(st, f->a);
    const ScriptValue* nb = SlotValue(st, f->b);
    if (!IsReal(na) || !IsReal(nb)) goto decode;
    element2Value = na->real + nb->real;
    goto store_element2;
  }
  store_element2: {  // the value is computed: the element of a STORE_ELEMENT2 kind
    uint32_t row, column;
    if (Cell2(st, f->row, f->column, &row, &column)) {
      if (FastItemWrite(SlotValue(st, f->dest), row, column, element2Value)) {
        STORED();
      }
    }
    int32_t index;
    if (!Index2(st, f->row, f->column, &index)) goto decode;
    if (FastElementWrite(SlotValue(st, f->dest), index, element2Value)) {
      STORED();
    }
    const ScriptValue v = ScriptValue_Real(element2Value);
    LocalSet(st->locals + f->dest, index, &v);
    STORED();
  }
  F_ELEMENT2_ADD_L: {
    uint32_t row, column;
    double element;
    if (!Cell2(st, f->row, f->column, &row, &column) ||
        !FastItemRead(SlotValue(st, f->b), row, column, &element))
      goto decode;
    ScriptValue* na = SlotValue(st, f->a);
    // s += g[i, j] stores into the local it has just read
    ScriptValue* n = f->dest == f->a ? na : SlotValue(st, f->dest);
    if (!IsReal(na) || !ClaimReal(n)) goto decode;
    n->real = na->real + element;
    STORED();
  }
  F_STORE_OF_ELEMENT2: {
    uint32_t row, column;
    double element;
    if (!Cell2(st, f->row, f->column, &row, &column) ||
        !FastItemRead(SlotValue(st, f->b), row, column, &element))
      goto decode;
    double r = element;
    if (f->op) {
      const double* a = ShortOperand(st, f->argA, f->a, &f->ka);
      if (!a || !RealOp(f->op, *a, element, &r)) goto decode;
    }
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = r;
    STORED();
  }
#define STORE_LLK(KIND, EXPR)                                                     \
  KIND: {                                                                         \
    const ScriptValue* na = SlotValue(st, f->a);                                  \
    const ScriptValue* nb = SlotValue(st, f->b);                                  \
    if (!IsReal(na) || !IsReal(nb)) goto decode;                                  \
    const double a = na->real, b = nb->real;                                      \
    double t, r;                                                                  \
    if (!(EXPR)) goto decode;                                                     \
    ScriptValue* n = SlotValue(st, f->dest);                                      \
    if (!ClaimReal(n)) goto decode;                                               \
    n->real = r;                                                                  \
    STORED();                                                                     \
  }
  STORE_LLK(F_STORE_L_LK, RealOp(f->op, b, f->kb, &t) && RealOp(f->op2, a, t, &r))
  STORE_LLK(F_STORE_LL_K, RealOp(f->op, a, b, &t) && RealOp(f->op2, t, f->kb, &r))
#undef STORE_LLK
  F_END: stop = FusedStop::End; goto out;
#define OPERANDS(LOCAL_B)                                                         \
  ScriptValue* na = SlotValue(st, f->a);                                          \
  if (!IsReal(na)) goto decode;                                                   \
  double x = na->real;                                                            \
  double y = f->kb;                                                               \
  if (LOCAL_B) {                                                                  \
    const ScriptValue* nb = SlotValue(st, f->b);                                  \
    if (!IsReal(nb)) goto decode;                                                 \
    y = nb->real;                                                                 \
  }
#define ARITH(KIND, LOCAL_B, EXPR)                                                \
  KIND: {                                                                         \
    OPERANDS(LOCAL_B)                                                             \
    /* a op= b stores into the local it has just read */                         \
    ScriptValue* n = f->dest == f->a ? na : SlotValue(st, f->dest);              \
    if (!ClaimReal(n)) goto decode;                                              \
    n->real = EXPR;                                                               \
    STORED();                                                                     \
  }
  ARITH(F_ARITH_LL_ADD, true, x + y)
  ARITH(F_ARITH_LL_SUB, true, x - y)
  ARITH(F_ARITH_LL_MUL, true, x * y)
  ARITH(F_ARITH_LK_ADD, false, x + y)
  ARITH(F_ARITH_LK_SUB, false, x - y)
  ARITH(F_ARITH_LK_MUL, false, x * y)
#define COMPARE(KIND, LOCAL_B, OP)                                                \
  KIND: {                                                                         \
    OPERANDS(LOCAL_B)                                                             \
    const bool take = TestTaken(f, VM_CompareHolds(OP, x - y));                   \
    BRANCH_FROM(f->nextOp, take);                                                 \
  }
  COMPARE(F_COMPARE_LL_SLT, true, OP_SLT)
  COMPARE(F_COMPARE_LL_SLE, true, OP_SLE)
  COMPARE(F_COMPARE_LL_SEQ, true, OP_SEQ)
  COMPARE(F_COMPARE_LL_SNE, true, OP_SNE)
  COMPARE(F_COMPARE_LL_SGE, true, OP_SGE)
  COMPARE(F_COMPARE_LL_SGT, true, OP_SGT)
  COMPARE(F_COMPARE_LK_SLT, false, OP_SLT)
  COMPARE(F_COMPARE_LK_SLE, false, OP_SLE)
  COMPARE(F_COMPARE_LK_SEQ, false, OP_SEQ)
  COMPARE(F_COMPARE_LK_SNE, false, OP_SNE)
  COMPARE(F_COMPARE_LK_SGE, false, OP_SGE)
  COMPARE(F_COMPARE_LK_SGT, false, OP_SGT)
#define ARGUMENT_COMPARE(KIND, OP)                                                \
  KIND: {                                                                         \
    bool take;                                                                    \
    if (!ArgumentTestTakes<OP>(st, f, &take)) goto decode;                        \
    BRANCH_FROM(f->nextOp, take);                                                 \
  }
  ARGUMENT_COMPARE(F_COMPARE_AK_SLT, OP_SLT)
  ARGUMENT_COMPARE(F_COMPARE_AK_SLE, OP_SLE)
  ARGUMENT_COMPARE(F_COMPARE_AK_SEQ, OP_SEQ)
  ARGUMENT_COMPARE(F_COMPARE_AK_SNE, OP_SNE)
  ARGUMENT_COMPARE(F_COMPARE_AK_SGE, OP_SGE)
  ARGUMENT_COMPARE(F_COMPARE_AK_SGT, OP_SGT)
#define LOOP_STEP(KIND, LOCAL_BOUND, OP)                                              \
  KIND: {                                                                            \
    ScriptValue* n = SlotValue(st, f->a);                                            \
    if (!IsReal(n)) goto decode;                                                     \
    double bound = f->ka;                                                            \
    if (LOCAL_BOUND) { /* read before anything changes */                            \
      const ScriptValue* nb = SlotValue(st, f->b);                                   \
      if (!IsReal(nb)) goto decode;                                                  \
      bound = nb->real;                                                              \
    }                                                                                \
    const double x = n->real + f->kb;                                                \
    n->real = x;                                                                     \
    const bool take = TestTaken(f, VM_CompareHolds(OP, x - bound));                  \
    /* Both branches counted at once, unless the pump is due at one of them. */      \
    if (__builtin_expect(((branches + 2) % VM_BRANCHES_PER_PUMP) >= 2, 1)) {          \
      branches += 2;                                                                 \
      if (take) {                                                                    \
        const VMFusedOp* to = f->targetOp;                                           \
        KEEP_BRANCH(to);                                                             \
        GO(to);                                                                      \
      }                                                                              \
      GO(f->next2Op);                                                                \
    }                                                                                \
    /* The plain branch back to the comparison. */                                   \
    COUNT_BRANCH(f->jumpFrom, f->nextOp)                                             \
    /* The comparison: the pump may have changed nothing, so the local still holds x. */ \
    BRANCH_FROM(f->next2Op, take);                                                   \
  }
  LOOP_STEP(F_LOOP_STEP_SLT, false, OP_SLT)
  LOOP_STEP(F_LOOP_STEP_SLE, false, OP_SLE)
  LOOP_STEP(F_LOOP_STEP_SEQ, false, OP_SEQ)
  LOOP_STEP(F_LOOP_STEP_SNE, false, OP_SNE)
  LOOP_STEP(F_LOOP_STEP_SGE, false, OP_SGE)
  LOOP_STEP(F_LOOP_STEP_SGT, false, OP_SGT)
  LOOP_STEP(F_LOOP_STEP_LL_SLT, true, OP_SLT)
  LOOP_STEP(F_LOOP_STEP_LL_SLE, true, OP_SLE)
  LOOP_STEP(F_LOOP_STEP_LL_SEQ, true, OP_SEQ)
  LOOP_STEP(F_LOOP_STEP_LL_SNE, true, OP_SNE)
  LOOP_STEP(F_LOOP_STEP_LL_SGE, true, OP_SGE)
  LOOP_STEP(F_LOOP_STEP_LL_SGT, true, OP_SGT)
#undef LOOP_STEP
#undef ARGUMENT_COMPARE
#undef COMPARE
#undef ARITH
#undef OPERANDS
decode:
  stop = FusedStop::Decode;
out:
  g_branches = branches;
  *pcIo = OFFSET_OF(f);
  return stop;
#undef OFFSET_OF
#undef STORED
#undef GO
#undef PUMP
#undef BRANCH_FROM
#undef COUNT_BRANCH
}

// The value of a stack run (a store or push over the values on top of the stack) into cells[0];
// false, with nothing changed, when an operand needs the instructions.
__attribute__((always_inline)) inline bool StackRunValue(VMState* st, const VMFusedOp* f,
                                                         const uint8_t* sp, FusedCell* cells) {
  const int32_t borrowed = f->op;
  if (f->stackOp)  // x op y of the two on top, as `a(..) + b(..)` leaves them
    return VM_Read<uint32_t>(sp) == VALUE_REAL && VM_Read<uint32_t>(sp + V) == VALUE_REAL &&
           RealOp(f->stackOp, VM_Read<double>(sp + V + offsetof(ScriptValue, real)),
                  VM_Read<double>(sp + offsetof(ScriptValue, real)), &cells[0].d);
  for (int32_t k = 0; k < borrowed; ++k) {
    const uint8_t* slot = sp + (borrowed - 1 - k) * V;
    if (VM_Read<uint32_t>(slot) != VALUE_REAL) return false;
    cells[k].d = VM_Read<double>(slot + offsetof(ScriptValue, real));
  }
  return EvalSteps(st, f->steps, f->stepCount, cells, borrowed);
}

// Pushes the values of a call run as the instructions would have pushed them (argument0 on
// top); returns the new stack pointer, where the arguments start.
__attribute__((always_inline)) inline uint8_t* PushCallValues(uint8_t* sp, const VMFusedOp* f,
                                                              const FusedCell* cells, FusedCell last) {
  const int32_t values = f->callValues;
  sp -= values * V;
  if (values == 1) {  // the common call of one computed argument
    WriteReal(sp, last.d);
  } else {
    for (int32_t i = 0; i < values; ++i) WriteReal(sp + i * V, cells[values - 1 - i].d);
  }
  return sp;
}

// The rest of ReadCallValues from `value` (read by step s) down, for a built-in that only reads
// its arguments and runs no other code, called at once: an argument may also be a local's
// text, lent in place (the call leaves it to the local). Out of line: most calls' values are
// all reals.
[[gnu::noinline]] uint8_t* LendCallValues(VMState* st, const VMFusedOp* f, ScriptValue* base,
                                          ScriptValue* value, const VMFusedStep* s) {
  for (;; ++s) {
    double d;
    if (ReadStep(st, *s, &d)) {
      WriteReal(reinterpret_cast<uint8_t*>(value), d);
    } else {
      if (value - base >= f->op2 || s->kind != VM_STEP_LOCAL) return nullptr;  // (no argument)
      const ScriptValue* const local = SlotValue(st, s->id);
      if (local->kind != VALUE_STRING) return nullptr;
      std::memcpy(static_cast<void*>(value), local, sizeof *local);
    }
    if (value-- == base) return reinterpret_cast<uint8_t*>(base);
  }
}

// The values of a call run that reads each with one step of its own (readsValues), read
// straight into their stack slots below sp, the bottom one first. Returns where they start
// (argument0), or null when one is not a plain real (nothing above sp changed). A built-in
// `lender` that only reads its arguments may be lent locals' texts (LendCallValues).
__attribute__((always_inline)) inline uint8_t* ReadCallValues(VMState* st, const VMFusedOp* f, uint8_t* sp,
                                                              const BuiltinFunction* lender = nullptr) {
  ScriptValue* const base = reinterpret_cast<ScriptValue*>(sp) - f->callValues;
  const VMFusedStep* s = f->steps;
  for (ScriptValue* value = base + f->callValues; value-- != base; ++s) {
    double d;
    if (!ReadStep(st, *s, &d)) {
      // (A maths routine of one real is given its argument as a real: no texts.)
      if (lender && lender->borrowsArguments && !lender->realForm) return LendCallValues(st, f, base, value, s);
      return nullptr;
    }
    WriteReal(reinterpret_cast<uint8_t*>(value), d);
  }
  return reinterpret_cast<uint8_t*>(base);
}

// Whether a lone test's branch is taken; false when an operand needs the instructions.
__attribute__((always_inline)) inline bool TestTakes(VMState* st, const VMFusedOp* f, bool* take) {
  double x, y;
  if (!ShortOperands(st, f, &x, &y)) return false;
  *take = TestTaken(f, VM_CompareHolds(f->op, x - y));
  return true;
}

// Whether a call run calls a script.
inline bool CallsScript(const VMFusedOp* f) {
  return f->dest >= FUNCTION_ID_SCRIPT_BASE && f->dest < FUNCTION_ID_EXTENSION_BASE;
}

// A script's calls of scripts and returns of computed values, the runs that compute them and
// the tests between them, taken one after another in a loop of their own (it keeps what it
// needs in registers; the machine's whole loop could not).
//
// How a stretch of them ended: the machine goes on with the run at `pc`.
enum class StackStop {
  Next,    // a run the machine's loop takes, or no run
  Decode,  // its operands need the instructions one by one
  Call,    // a call run: its arguments are pushed, the machine's loop makes the call
  Return,  // the script's value (`value`) for the `ret` after the run: the stack holds more
  Check,   // the pump ran at a test: flags may have changed, or an error stopped the code
  Called,  // RunFused stopped after a built-in call run (FusedStop::Called; its value: `called`)
  Handed,  // a register run handed its values to the stack (FusedStop::Handed): io.sp, io.pc
};
struct StackRuns {
  uint8_t* sp;
  int32_t pc;
  const VMFusedOp* fop;  // the run at pc
  // The running code and its runs.
  const VMBuffer* code;
  const VMFusedOp* fops;
  double value;  // of a Return
  ScriptValue called;  // of a Called
};

// The script a call run calls when its call needs nothing but a frame (the script is known and
// runnable, the frame and stack have room, at most 16 arguments, no trace: see plainCallRoom);
// else null.
__attribute__((always_inline)) inline const VMScriptCacheEntry* PlainScriptCall(Activation& a,
                                                                               const VMFusedOp* f,
                                                                               const uint8_t* args) {
  if (f->script < 0) return nullptr;
  const VMScriptCacheEntry* e = VM_FindScriptCached(f->script);
  if (!e || a.st.frameCount >= a.frameCapacity || args - a.st.stackBase < e->plainCallRoom)
    return nullptr;
  return e;
}

// The most locals and stores a value script (below) may have: past them a frame costs little
// beside the script's own work.
constexpr int32_t kValueLocals = 16;
constexpr int32_t kValueStores = 8;

// Whether steps read nothing but arguments, constants and the locals `written` marks, by
// operators that report nothing (a zero divisor hands over instead).
bool ValueSteps(const VMFusedStep* steps, int32_t n, const bool* written) {
  for (int32_t i = 0; i < n; ++i) {
    switch (steps[i].kind) {
      case VM_STEP_ARGUMENT: case VM_STEP_ARGUMENT_OP: case VM_STEP_REAL: case VM_STEP_INT: case VM_STEP_NEG:
      case VM_STEP_REAL_OP: case VM_STEP_INT_OP: case VM_STEP_TO_INT: case VM_STEP_COMPARE:
      case VM_STEP_ADD_K: case VM_STEP_MUL_K: case VM_STEP_MOD_K: case VM_STEP_OP_K:
      case VM_STEP_TO_BOOL: case VM_STEP_NOT:
        break;
      case VM_STEP_LOCAL: case VM_STEP_LOCAL_OP:
        if (!written[steps[i].id]) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// The same of a two-operand run's short forms: operand a, and b when there is an operator.
bool ValueOperands(const VMFusedOp& f, const bool* written) {
  auto leaf = [&](int32_t slot, bool argument) { return slot < 0 || argument || written[slot]; };
  return leaf(f.a, f.argA) && (!f.op || leaf(f.b, f.argB));
}

// The script's first run when all the script does is compute a value and return it, and a call
// may compute it without a frame (VMScriptCacheEntry::valueRun, or valueStores with locals): stores of values to locals
// (`t = argument0 - argument1;`), then a push of the returned value, each read from arguments,
// constants and locals the stores before it wrote, by operators that report nothing. Nothing in
// it can stop, report or be seen (no call, no branch, no variable of an instance), and no local is
// read before it is written, so its locals need not start unset. Else null.
const VMFusedOp* ValueRunOf(const VMFusedOp* runs, int32_t localCount) {
  if (!runs || localCount > kValueLocals) return nullptr;
  bool written[kValueLocals] = {};
  const VMFusedOp* f = runs;
  for (int32_t stores = 0; f->kind != VM_FUSED_PUSH; ++stores, f = f->nextOp) {
    if (stores == kValueStores || f->jumpFrom >= 0 || !f->nextOp || f->dest < 0 || f->dest >= localCount)
      return nullptr;
    if (f->kind == VM_FUSED_STORE ? !ValueSteps(f->steps, f->stepCount, written)
                                  : f->kind != VM_FUSED_STORE2 || f->readA || f->readB || !ValueOperands(*f, written))
      return nullptr;
    written[f->dest] = true;
  }
  if (!f->returns || f->readA || f->readB) return nullptr;
  const bool shortForm = f->op || f->a >= 0;
  return (shortForm ? ValueOperands(*f, written) : ValueSteps(f->steps, f->stepCount, written)) ? runs : nullptr;
}

// The value of one run of a value script (a store's, or the returned one), with arguments read
// from `args` (kCellArguments) or the running code's. False when it needs the instructions.
template <bool kCellArguments>
__attribute__((always_inline)) inline bool ValueScriptRun(VMState* st, const VMFusedOp* f, CellArguments args,
                                                          double* out) {
  auto leaf = [&](int32_t slot, bool argument, double k, double* x) {
    if (slot < 0) {
      *x = k;
      return true;
    }
    if (!argument) {
      const ScriptValue* v = SlotValue(st, slot);
      *x = v->real;
      return IsReal(v);
    }
    if constexpr (kCellArguments) {
      *x = args[slot];
      return true;
    } else {
      return CopyReal(ArgumentRealAtSlot(st, slot), x);
    }
  };
  if (f->kind != VM_FUSED_STORE && (f->op || f->a >= 0)) {  // the short forms
    double x, y;
    if (!f->op) return leaf(f->a, f->argA, f->ka, out);
    return leaf(f->a, f->argA, f->ka, &x) && leaf(f->b, f->argB, f->kb, &y) && RealOp(f->op, x, y, out);
  }
  FusedCell cells[8];
  if (!EvalSteps<kCellArguments>(st, f->steps, f->stepCount, cells, 0, args)) return false;
  *out = f->resultInt ? cells[0].i : cells[0].d;
  return true;
}

// A value script's stores, then its value. The locals take the free slots past the top, which
// nothing else takes before the value is done; each is written before it is read, with a plain
// real, so there is nothing to mark or to release. False, with nothing changed that anything
// sees, when it needs the script's frame (no room in the slots' block keeps the frame too, which
// takes a new block or reports the overflow).
template <bool kCellArguments>
[[gnu::noinline]] bool ValueWithLocals(VMState* st, const VMScriptCacheEntry* callee, CellArguments args,
                                       double* out) {
  if (g_locals.end - g_locals.top < callee->localCount) return false;
  VMLocal* const callerLocals = st->locals;
  st->locals = g_locals.top;
  const VMFusedOp* f = callee->valueStores;
  bool computed = true;
  for (double r; f->kind != VM_FUSED_PUSH; f = f->nextOp) {
    if (!(computed = ValueScriptRun<kCellArguments>(st, f, args, &r))) break;
    WriteReal(reinterpret_cast<uint8_t*>(SlotValue(st, f->dest)), r);
  }
  computed = computed && ValueScriptRun<kCellArguments>(st, f, args, out);
  st->locals = callerLocals;
  return computed;
}

// The value of a script's value run (ValueRunOf) over the caller's values; false when it needs
// the script's frame (a zero divisor, say).
__attribute__((always_inline)) inline bool ValueOverCells(VMState* st, const VMFusedOp* v, CellArguments args,
                                                          double* out) {
  auto operand = [&](int32_t slot, double k) { return slot < 0 ? k : args[slot]; };
  if (v->op) return RealOp(v->op, operand(v->a, v->ka), operand(v->b, v->kb), out);
  if (v->a >= 0) {
    *out = args[v->a];
    return true;
  }
  FusedCell cells[8];
  if (!EvalSteps<true>(st, v->steps, v->stepCount, cells, 0, args)) return false;
  *out = cells[0].d;
  return true;
}

// The same over the `n` arguments the caller pushed at `args`.
__attribute__((always_inline)) inline bool ValueOverStack(VMState* st, const VMScriptCacheEntry* callee, uint8_t* args,
                                                          int32_t n, double* out) {
  ScriptValue* const callerArgs = st->args;
  const int32_t callerLimit = st->argLimit;
  st->args = reinterpret_cast<ScriptValue*>(args);
  st->argLimit = n;
  FusedCell cells[8], value;
  const bool computed = callee->valueRun ? PushedValues(st, callee->valueRun, cells, &value)
                                         : ValueWithLocals<false>(st, callee, {}, &value.d);
  st->args = callerArgs;
  st->argLimit = callerLimit;
  *out = value.d;
  return computed;
}

StackStop RunStackRuns(Activation& a, StackRuns& io);

// The stretch and RunFusedRuns hand over to each other by tail calls: a loop of calls may go
// round between them without end, and must not grow the process stack.
#if defined(__clang__)
#define STRETCH_TAIL [[clang::musttail]]
#else
#define STRETCH_TAIL
#endif

// An INSTANCE_STORE2 run's store; false, with nothing changed, when the instructions must run.
// (Out of line, as EndScript.)
[[gnu::noinline]] bool StoreToInstance(VMState* st, const VMFusedOp* f) {
  double x, y, r;
  if (!ReadOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) return false;
  ScriptValue* n = StoredVariable(st, f, nullptr);
  if (!n) return false;
  n->real = r;
  return true;
}

// Returns from a script that ended with nothing on its stack (at *sp): real 0, most often to a
// call made for its effect, whose drop is then made here (a stretch only runs while no break is
// pending, so no breakpoint is passed over). The caller's run that goes on.
// (Out of line: in line it would take registers from the stretch's loops.)
[[gnu::noinline]] const VMFusedOp* EndScript(Activation& a, StackRuns& io, uint8_t** sp) {
  io.fops = a.TopFrame().savedRuns;
  *sp = a.PopScript();
  io.code = a.st.code;
  const VMFusedOp* f = io.fops + (a.st.pc >> 2);  // just past the call
  if (f[-2].dropped) {
    *sp += V;
    return f + 1;
  }
  WriteReal(*sp, 0);
  return f;
}

// The runs of a stretch of RunStackRuns that are RunFused's, from io.fop (or that run itself,
// the end of the code), with the stack at io.sp; then the stretch goes on, or stops as
// RunStackRuns does.
[[gnu::noinline]] StackStop RunFusedRuns(Activation& a, StackRuns& io) {
  VMState* const st = &a.st;
  const VMFusedOp* f = io.fop;
  uint8_t* sp = io.sp;
  FusedStop ran = FusedStop::End;
  if (f->kind != VM_FUSED_END) {
    int32_t pc = static_cast<int32_t>(f - io.fops) * 4;
    ran = RunFused(st, io.fops, &pc, &io.called, &sp);
    f = io.fops + (pc >> 2);
  }
  StackStop stop = StackStop::Next;
  switch (ran) {
    case FusedStop::End:
      // A script's end with nothing on its stack returns to its caller.
      if (st->frameCount == 0 || sp != a.FrameBase()) break;
      io.fop = EndScript(a, io, &sp);
      io.sp = sp;
      STRETCH_TAIL return RunStackRuns(a, io);
    case FusedStop::Check: stop = StackStop::Check; break;
    case FusedStop::Called: stop = StackStop::Called; break;
    case FusedStop::Handed: stop = StackStop::Handed; break;
    case FusedStop::Decode:  // as the machine goes on after its own RunFused
      if (VM_BuiltinCallRun(f->kind)) break;
      if (VM_StretchTakes(f->kind)) {
        stop = StackStop::Decode;
        break;
      }
      io.fop = f;
      STRETCH_TAIL return RunStackRuns(a, io);
  }
  io.sp = sp;
  io.fop = f;
  io.pc = static_cast<int32_t>(f - io.fops) * 4;
  return stop;
}

// Runs them from io.fop (a call of a script, or a run whose value a script returns) while they
// apply. Only runs dispatched while no break is pending come here, and nothing outside the
// machine runs in between (the pump aside, which ends the stretch), so the flags need no look.
__attribute__((noinline)) StackStop RunStackRuns(Activation& a, StackRuns& io) {
  VMState* const st = &a.st;
  // Only the stack pointer and the run stay in registers; the code and its runs, which only
  // calls and returns change, are read where they are needed.
  uint8_t* sp = io.sp;
  const VMFusedOp* f = io.fop;
  StackStop stop;
  double value;
  // Of a call: where its pushed arguments start, and whether they own anything.
  uint8_t* args;
  VMArguments held;
  const VMScriptCacheEntry* callee;  // of a call of a script that needs nothing but a frame
  FusedCell pushed;  // the value a push run leaves (or returns)
  // Runs of a stretch (stores, branches, tests) that are not taken here go to RunFused.
  static void* const kHandlers[] = {
      &&next, &&store, &&fused, &&fused, &&fused, &&end, &&store2, &&test, &&fused, &&fused, &&fused,
      &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused,
      &&fused, &&fused, &&fused, &&fused, &&fused, &&loop_step, &&loop_step, &&loop_step, &&loop_step,
      &&loop_step, &&loop_step, &&loop_step, &&loop_step, &&loop_step, &&loop_step, &&loop_step,
      &&loop_step, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused,
      &&test_slt, &&test_sle, &&test_seq, &&test_sne, &&test_sge, &&test_sgt,
      &&fused, &&fused, &&push, &&call, &&stack, &&stack, &&call_ak, &&push_argument, &&stack_add, &&fused,
      &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&fused, &&instance_store2, &&fused, &&fused, &&fused,
      &&fused};
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == VM_FUSED_ALL_KINDS);
  static_assert(VM_FUSED_STORE == 1 && VM_FUSED_END == 5 && VM_FUSED_STORE2 == 6 && VM_FUSED_BRANCH_IF2 == 7 &&
                VM_FUSED_LOOP_STEP == 27 && VM_FUSED_LOOP_STEP_LL + 5 == 38 &&
                VM_FUSED_WITH_STEP == 47 && VM_FUSED_COMPARE_AK == 48 &&
                VM_FUSED_INSTANCE_ELEMENT_ADD_L == 54 && VM_FUSED_INSTANCE_STORE_ACC == 55 &&
                VM_FUSED_PUSH == 56 && VM_FUSED_STACK_PUSH == 59 && VM_FUSED_CALL_AK == 60 &&
                VM_FUSED_STACK_ADD == 62 && VM_FUSED_INSTANCE_STORE2 == 71);
#define GO(OP)                 \
  do {                         \
    f = (OP);                  \
    goto* kHandlers[f->kind];  \
  } while (0)
  goto* kHandlers[f->kind];
  bool take;
#define ARGUMENT_TEST(LABEL, OP)                          \
  LABEL:                                                  \
  if (!ArgumentTestTakes<OP>(st, f, &take)) goto decode;  \
  goto tested;
  ARGUMENT_TEST(test_slt, OP_SLT)
  ARGUMENT_TEST(test_sle, OP_SLE)
  ARGUMENT_TEST(test_seq, OP_SEQ)
  ARGUMENT_TEST(test_sne, OP_SNE)
  ARGUMENT_TEST(test_sge, OP_SGE)
  ARGUMENT_TEST(test_sgt, OP_SGT)
#undef ARGUMENT_TEST
test:
  // A lone test (an `if` on an argument, say).
  if (!TestTakes(st, f, &take)) goto decode;
tested: {
  const Counted counted = CountBranchOutcome(st, f->next);
  if (__builtin_expect(counted != Counted::Quiet, 0)) {
    // Pumped: on at the branch's end once the machine has looked at the flags. Stopped: at the
    // run's own start, which left the stack as it found it.
    if (counted == Counted::Pumped && take) f = f->targetOp;
    else if (counted == Counted::Pumped) f = f->nextOp;
    stop = StackStop::Check;
    goto out;
  }
  if (take) {
    const VMFusedOp* to = f->targetOp;
    KEEP_BRANCH(to);
    GO(to);
  }
  GO(f->nextOp);
}
loop_step: {
  // A loop whose body calls a script goes round in the stretch, unless the pump is due at one
  // of the step's two branches (the plain branch back and the comparison's).
  double x, bound;
  if (__builtin_expect((g_branches + 2) % VM_BRANCHES_PER_PUMP < 2, 0) || !StepLoopLocal(st, f, &x, &bound))
    goto next;
  g_branches += 2;
  if (TestTaken(f, VM_CompareHolds(f->op2, x - bound))) {
    const VMFusedOp* to = f->targetOp;
    KEEP_BRANCH(to);
    GO(to);
  }
  GO(f->next2Op);
}
  // Stores to locals (a script taking its arguments into locals before it calls or returns)
  // stay in the stretch. One that also takes a branch is the machine's loop's.
store: {
  if (f->jumpFrom >= 0) goto fused;
  FusedCell cells[8];
  if (!EvalSteps(st, f->steps, f->stepCount, cells)) goto decode;
  ScriptValue* n = SlotValue(st, f->dest);
  if (!ClaimReal(n)) goto decode;
  n->real = f->resultInt ? cells[0].i : cells[0].d;
  GO(f->nextOp);
}
store2: {
  if (f->jumpFrom >= 0) goto fused;
  double x, y, r;
  if (!ShortOperands(st, f, &x, &y) || !RealOp(f->op, x, y, &r)) goto decode;
  ScriptValue* n = SlotValue(st, f->dest);
  if (!ClaimReal(n)) goto decode;
  n->real = r;
  GO(f->nextOp);
}
instance_store2:
  // A script's write of a variable of an instance or a global (`counter += argument0`).
  if (f->jumpFrom >= 0) goto fused;
  if (!StoreToInstance(st, f)) goto decode;
  GO(f->nextOp);
end:
  // A script's end with nothing on its stack (the main code's end is RunFusedRuns').
  if (st->frameCount == 0 || sp != a.FrameBase()) goto fused;
  GO(EndScript(a, io, &sp));
push_argument: {
  const double* x = ArgumentRealAtSlot(st, f->a);
  if (!x) goto decode;
  pushed.d = *x;
  goto push_value;
}
push: {
  FusedCell cells[8];
  if (!PushedValues(st, f, cells, &pushed)) goto decode;
}
push_value:
  if (f->returns) {
    value = pushed.d;
    goto returned;
  }
  sp = PushCell(sp, f->op2, pushed);
  GO(f->nextOp);
stack_add:
  // The sum of the two on top, as `f(..) + g(..)` leaves them.
  if (VM_Read<uint32_t>(sp) != VALUE_REAL || VM_Read<uint32_t>(sp + V) != VALUE_REAL) goto decode;
  pushed.d = VM_Read<double>(sp + V + offsetof(ScriptValue, real)) +
             VM_Read<double>(sp + offsetof(ScriptValue, real));
  sp += 2 * V;
  goto push_value;
stack: {
  // The values on top of the stack, when plain reals, start the run; it pops them and stores
  // to a local or pushes its value.
  FusedCell cells[8];
  if (!StackRunValue(st, f, sp, cells)) goto decode;
  if (f->kind == VM_FUSED_STACK_STORE) {
    ScriptValue* n = SlotValue(st, f->dest);
    if (!ClaimReal(n)) goto decode;
    n->real = cells[0].d;
    sp += f->op * V;
    GO(f->nextOp);
  }
  sp += f->op * V;
  pushed = cells[0];
  goto push_value;
}
returned:
  // `value` for the `ret` after the run. A script whose stack holds nothing else returns it
  // straight to its caller, which goes on with its runs.
  if (st->frameCount > 0 && sp == a.FrameBase()) {
    io.fops = a.TopFrame().savedRuns;
    sp = a.PopScript();
    io.code = st->code;
    WriteReal(sp, value);
    GO(io.fops + (st->pc >> 2));
  }
  io.value = value;
  stop = StackStop::Return;
  goto out;
fused:
  // The machine's runs between calls and returns (a script's stores and tests, its end): the
  // stretch goes on there, a tail call, so this loop keeps its registers.
  io.sp = sp;
  io.fop = f;
  STRETCH_TAIL return RunFusedRuns(a, io);
call_ak: {
  const double* x = ArgumentRealAtSlot(st, f->a);
  if (!x) goto decode;
  args = sp - V;
  WriteReal(args, *x + f->kb);
  held = VMArguments::Plain;
  goto pushed;
}
call: {
  if (f->readsValues) {
    if (!(args = ReadCallValues(st, f, sp))) goto decode;
  } else {
    FusedCell cells[8], last;
    if (!PushedValues(st, f, cells, &last)) goto decode;
    args = PushCallValues(sp, f, cells, last);
    if (f->computesArguments) {
      // A script whose value its run computes takes its arguments from these values rather
      // than reading them back from the stack; its result takes their place.
      held = VMArguments::Plain;
      callee = PlainScriptCall(a, f, args);
      if (!callee) goto machine_call;
      double result;
      const CellArguments values{f->callValues == 1 ? &last : &cells[f->callValues - 1], f->op2};
      if ((callee->valueRun && ValueOverCells(st, callee->valueRun, values, &result)) ||
          (callee->valueStores && ValueWithLocals<true>(st, callee, values, &result))) {
        sp = args + (f->op2 - 1) * V;
        WriteReal(sp, result);
        GO(f->nextOp);
      }
      goto enter;
    }
  }
  held = VMArguments::Plain;
  for (int32_t i = f->callValues; i < f->op2; ++i)  // the arguments the instructions pushed
    if (reinterpret_cast<const ScriptValue*>(args)[i].kind != VALUE_REAL) held = VMArguments::Owned;
}
pushed:
  callee = PlainScriptCall(a, f, args);
  if (!callee) goto machine_call;
  if ((callee->valueRun || callee->valueStores) && held == VMArguments::Plain) {
    // The script's value, computed over the arguments where they lie; its result takes their
    // place as a return would leave it. An operand that is no plain real needs the frame.
    double result;
    if (ValueOverStack(st, callee, args, f->op2, &result)) {
      sp = args + (f->op2 - 1) * V;
      WriteReal(sp, result);
      GO(f->nextOp);
    }
  }
enter: {
  // (Many scripts take no frame slots: the top is theirs, and never null while code runs.)
  VMLocal* locals = g_locals.top;
  if (callee->localCount != 0 && !(locals = TakeLocals(callee->localCount))) goto machine_call;
  const int32_t n = f->op2;
  a.EnterScript(*callee, args, n, n, held, locals, f->next, io.fops);
  sp = args;
  io.code = callee->code.code;
  io.fops = callee->runs;
  GO(io.fops);
}
machine_call:
  sp = args;
  stop = StackStop::Call;
  goto out;
decode:
  stop = StackStop::Decode;
  goto out;
next:
  stop = StackStop::Next;
out:
  io.sp = sp;
  io.fop = f;
  io.pc = static_cast<int32_t>(f - io.fops) * 4;
  return stop;
#undef GO
}

}  // namespace

// ---- seams ----

int32_t VM_ArgumentSlotOf(int32_t id) { return ArgumentSlotOf(id); }

void VM_SetMessagePump(VMMessagePump pump) { g_pump = pump; }
void VM_SetExitHook(VMExitHook hook) { g_exitHook = hook; }
void VM_SetMessageBoxHook(VMMessageBoxHook hook) { g_messageBox = hook; }
void VM_SetExtensionCall(VMExtensionCall call) { g_extensionCall = call; }
void VM_SetCaptureErrors(bool capture) { g_errorState.capture = capture; }
bool VM_CaptureErrors() { return g_errorState.capture; }
void VM_SetTrace(bool on) {
  g_trace = on;
  VM_ForgetScripts();  // their plainCallRoom depends on it
}
uint64_t VM_BranchCount() { return g_branches; }
void VM_SetBranchCount(uint64_t count) { g_branches = count; }
VMState* VM_RunningState() { return g_running; }

namespace {

// Empties the view without releasing the values it shares.
void ForgetLocalsView() {
  CVariableList* view = g_locals.view.get();
  if (!view) return;
  for (VariableNode* n = view->AllNodes(); n; n = n->allNext) n->value = ScriptValue{};
  view->Clear();
}

}  // namespace

CVariableList* VM_LocalsView(const VMState* state) {
  if (!state) return nullptr;
  if (!g_locals.view) g_locals.view = std::make_unique<CVariableList>();
  ForgetLocalsView();
  CVariableList* view = g_locals.view.get();
  const VMVerifyInfo* info = state->code ? state->code->verified.get() : nullptr;
  if (!info || !state->locals) return view;
  // The store made a node when a local was first written, and its buckets list the newest
  // first: made in the same order, the view lists them as the store did.
  std::vector<int32_t> written;
  for (size_t i = 0; i < info->localIds.size(); ++i)
    if (state->locals[i].value.kind != VM_LOCAL_UNSET) written.push_back(static_cast<int32_t>(i));
  std::sort(written.begin(), written.end(), [&](int32_t x, int32_t y) {
    return state->locals[x].created < state->locals[y].created;
  });
  for (int32_t i : written)
    view->FindOrCreate(info->localIds[static_cast<size_t>(i)])->value = state->locals[i].value;
  return view;
}

namespace {

// Fills a report frame for code at pc: its name, and its line when it has line information.
void Describe(ErrorVmFrame* out, const char* name, VMBuffer* lines, const char* text, int32_t pc) {
  static char* directive = nullptr;  // the last "#line" name handed out; freed on the next call
  QV_FREE(directive);
  directive = nullptr;
  *out = ErrorVmFrame{};
  out->hasCode = true;
  out->codeName = name ? name : "";
  const VMLinePair* pair = VM_FindLineEntry(lines, pc);
  if (!pair) return;
  out->hasLineInfo = true;
  out->line = VM_SourceLineNumber(pair, text, &directive);
  out->directiveName = directive;
  out->lineText = VM_SourceLineText(pair, text);
}

}  // namespace

bool VM_DescribeState(ErrorVmState* out) {
  const VMState* st = g_running;
  if (!st || !st->code) return false;
  *out = ErrorVmState{};
  Describe(&out->current, st->name, st->lines, st->lineText, st->pc);
  out->callDepth = st->frameCount;
  out->locals = VM_LocalsView(st);
  out->selfVariables = st->self ? World().variableList(st->self) : nullptr;
  return true;
}

bool VM_DescribeFrame(int32_t index, ErrorVmFrame* out) {
  const VMState* st = g_running;
  if (!st || index < 0 || index >= st->frameCount) return false;
  // Frame i (innermost first) returns to the code saved in it.
  const VMFrame& f = st->frames[st->frameCount - 1 - index];
  if (!f.savedCode) return false;
  Describe(out, f.savedName, f.savedLines, f.savedLineText, f.savedPc);
  return true;
}

void VM_Init() { VM_ClearBreakpoints(); }
void VM_Shutdown() {
  if (g_activations > 0) return;  // never while code runs
  ForgetLocalsView();  // the view shares the slots' values: empty it before both go
  g_locals = LocalArena{};
  for (ActivationStorage& kept : g_storage) kept.Free();
}

void VM_Error(VMState* state, const char* format, ...) {
  char message[1025];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  // The report (and whatever its hooks run) sees the running script's arguments.
  if (state && state->frameCount > 0) ShareArgumentsIfNeeded(state);
  if (g_errorState.capture) {
    g_errorState.pending = true;
  } else {
    Error_ReportRuntime(message, true);
    if (g_exitHook)
      g_exitHook(-1);
    else
      Platform_Exit(-1);
  }
  if (state) state->stopped = true;
}

// ---- the loop ----

void VM_Execute(const char* name, CInstance* self, CInstance* other, VMBuffer* code,
                ScriptValue* result, VMBuffer* lines, const char* lineText) {
  if (g_trace && g_GeneralLog) g_GeneralLog->Output("script = %s\n", name ? name : "");
  if (!code || code->length <= 0) return;
  if (!EnsureVerified(code)) return;
  // (The first block of locals is made before any code takes slots, so the top is never null.)
  VMLocal* const locals =
      g_activations < kMaxActivations && (g_locals.top || NextLocalBlock(0))
          ? TakeLocals(static_cast<int32_t>(code->verified->localIds.size()))
          : nullptr;
  if (!locals) {
    ShowStackOverflow(name);
    return;
  }

  Activation a;
  VMState& st = a.st;
  st.self = self;
  st.other = other;
  st.code = code;
  st.name = name;
  st.lines = lines;
  st.lineText = lineText;
  st.codeLength = code->length;
  st.locals = locals;
  st.args = g_ScriptArguments;  // code run from outside reads the shared slots
  st.argLimit = VM_MAX_ARGUMENTS;
  const int32_t savedArgumentCount = g_ScriptArgumentCount;
  ForgetArgumentsInUse();  // whoever runs this code may have set any of them
  RefreshArgumentSlots();
  VMState* outerRunning = g_running;
  g_running = &st;
  ++g_activations;

  // The depth's storage, given back below.
  ActivationStorage& kept = g_storage[g_activations - 1];
  static_cast<ActivationStorage&>(a) = kept;
  st.frames = a.frameStore;
  st.withFrames = a.withStore;
  uint8_t* sp = nullptr;
  {
    // The block: the initial size or what the code needs, whichever is larger.
    int64_t size = VM_STACK_INITIAL_BYTES;
    while (size < code->verified->maxStackBytes + 2 * kStackMargin) size *= 2;
    if (a.blockSize < size) {
      std::free(a.block);
      a.block = static_cast<uint8_t*>(std::aligned_alloc(16, static_cast<size_t>(size)));
      if (!a.block) OutOfMemoryHandler();
      a.blockSize = size;
    }
    st.stackBase = a.block;
    st.stackTop = a.block + a.blockSize;
    sp = st.stackTop;
  }

  const uint8_t* bytes = code->data;
  int32_t pc = 0;
  int32_t at = 0;  // offset of the instruction being run
  bool returned = false;  // a `ret` at depth 0 left its value on top
  ScriptValue returning{};  // the value a `ret` hands back, taken off the stack
  bool exited = false;    // an `exit` at depth 0
  uint32_t word = 0;
  uint8_t op = 0;

  // Threaded dispatch: the common instructions jump straight to the next one's handler, so
  // each has its own indirect branch; the rest go through the switch. The tables hold this
  // function's own labels, so they are built once, by the first activation.
  static void* table[256];
  // Runs over the value stack are taken here, but script calls and returns go to RunStackRuns.
  static void* fusedTable[VM_FUSED_ALL_KINDS];
  static bool tablesBuilt = false;
  if (__builtin_expect(!tablesBuilt, 0)) {
    for (void*& t : table) t = &&L_SWITCH;
    table[OP_CONV] = &&L_CONV;
    table[OP_NEG] = table[OP_NOT] = &&L_UNARY;
    for (uint8_t o = OP_MUL; o <= OP_SGT; ++o)
      if (o != OP_NEG && o != OP_NOT) table[o] = &&L_BINARY;
    table[OP_PUSH] = &&L_PUSH;
    table[OP_POP] = &&L_POP;
    table[OP_DUP] = &&L_DUP;
    table[OP_POPZ] = &&L_POPZ;
    table[OP_B] = table[OP_BT] = table[OP_BF] = &&L_BRANCH;
    table[OP_CALL] = &&L_CALL;
    table[OP_RET] = &&L_RET;
    for (void*& t : fusedTable) t = &&L_FUSED;
    fusedTable[VM_FUSED_NONE] = &&L_DECODE;
    fusedTable[VM_FUSED_END] = &&top;
    fusedTable[VM_FUSED_PUSH] = fusedTable[VM_FUSED_PUSH_ARGUMENT] = &&L_FUSED_PUSH;
    fusedTable[VM_FUSED_CALL] = fusedTable[VM_FUSED_CALL_AK] = &&L_FUSED_CALL;
    fusedTable[VM_FUSED_STACK_STORE] = fusedTable[VM_FUSED_STACK_PUSH] =
        fusedTable[VM_FUSED_STACK_ADD] = &&L_FUSED_STACK;
    fusedTable[VM_FUSED_BRANCH_IF2] = &&L_FUSED_TEST;
    for (int32_t k = 0; k < 6; ++k) fusedTable[VM_FUSED_COMPARE_AK + k] = &&L_FUSED_TEST;
    fusedTable[VM_FUSED_WITH_STEP] = &&L_FUSED_WITH_STEP;
    fusedTable[VM_FUSED_BUILTIN_STORE] = &&L_FUSED_BUILTIN_STORE;
    for (int32_t k = 0; k < 12; ++k) fusedTable[VM_FUSED_LOOP_STEP + k] = &&L_FUSED_LOOP_STEP;
    tablesBuilt = true;
  }
  // Fused runs of the running code (none while breakpoints are set: see the dispatch).
  const VMFusedOp* fops = VM_FusedOps(code);
  const VMFusedOp* fop = nullptr;
  const VMBuffer* entered = code;  // whose bytes and runs are loaded
  // DISPATCH checks for break requests and breakpoints, which only code that calls out can
  // set; NEXT_AT follows a fused run, which never calls out.
// NEXT_AT goes on at a run already known with its offset: after a run, the next one's address
// is then one load away rather than a load and a computation. An instruction no run starts at
// goes to L_DECODE through the same table: one jump on the path of every run is worth more
// than a second jump for the instructions.
#define NEXT_AT(RUN, OFFSET)         \
  do {                               \
    const VMFusedOp* run_ = (RUN);   \
    pc = (OFFSET);                   \
    fop = run_;                      \
    goto* fusedTable[fop->kind];     \
  } while (0)
#define DISPATCH_AT(RUN, OFFSET)                                                  \
  do {                                                                            \
    if (__builtin_expect(VM_BreakFlagsSet(), 0)) {                                \
      pc = (OFFSET);                                                              \
      goto top;                                                                   \
    }                                                                             \
    NEXT_AT(RUN, OFFSET);                                                         \
  } while (0)
#define DISPATCH() DISPATCH_AT(fops + (pc >> 2), pc)
// A run's conditional branch: counted (the pump sees the code past it, at OFFSET), then on to
// the run's target when TAKE is set, else to RUN at OFFSET.
// (A run is only dispatched while no break is pending, and unless the pump ran nothing outside
// the machine has run since, so the flags need no second look.)
#define BRANCH_AT(TAKE, RUN, OFFSET)                         \
  do {                                                       \
    const Counted counted_ = CountBranchOutcome(&st, OFFSET); \
    if (__builtin_expect(counted_ != Counted::Quiet, 0)) {   \
      if (counted_ == Counted::Stopped) {                    \
        at = pc; /* the run's own start: it left the stack as it found it */ \
        goto stop_check;                                     \
      }                                                      \
      if (TAKE) DISPATCH_AT(fop->targetOp, fop->target);     \
      DISPATCH_AT(RUN, OFFSET);                              \
    }                                                        \
    if (TAKE) {                                              \
      const VMFusedOp* to_ = fop->targetOp;                  \
      KEEP_BRANCH(to_);                                      \
      NEXT_AT(to_, fop->target);                             \
    }                                                        \
    NEXT_AT(RUN, OFFSET);                                    \
  } while (0)
// After a call or a return: the code now running.
// (A script calling itself, or returning to code of its own, keeps what is loaded.)
#define ENTER_CODE()                                   \
  do {                                                 \
    if (st.code == entered) break;                     \
    entered = st.code;                                 \
    bytes = st.code->data;                             \
    fops = VM_FusedOps(st.code);                       \
  } while (0)

  // The first instruction is dispatched as any other, so that a run starting the code (an
  // event's whole `x += 1`, say) is taken as one.
  DISPATCH_AT(fops, 0);

  if (false) {
  L_DECODE:
    at = pc;
    st.pc = at;
    word = VM_Read<uint32_t>(bytes + pc);
    pc += 4;
    op = VM_WordOpcode(word);
    goto* table[op];
  L_FUSED:
  {
    // pc itself is never passed by address: that would pin it to memory in the whole loop.
    int32_t runPc = pc;
    uint8_t* runSp = sp;  // (not sp itself, for the same reason)
    ScriptValue called;
    const FusedStop stop = RunFused(&st, fops, &runPc, &called, &runSp);
    pc = runPc;
    switch (stop) {
      case FusedStop::End: goto top;
      case FusedStop::Handed:
        sp = runSp;
        at = pc - 8;  // a call that stopped the code stopped as its instruction would have
        if (st.stopped) goto stop_check;
        DISPATCH();
      case FusedStop::Check:
        if (st.stopped) {  // by an error while the pump ran; runs leave the stack as they find it
          at = pc;
          goto stop_check;
        }
        DISPATCH();
      case FusedStop::Called:
        // Where the call instruction would have left its value (see native_call).
        pc = fops[pc >> 2].next;
        at = pc - 8;
        sp -= V;
        std::memcpy(sp, &called, sizeof called);
        if (st.stopped) goto stop_check;
        DISPATCH();
      default:
        fop = fops + (pc >> 2);
        if (VM_BuiltinCallRun(fop->kind)) goto L_FUSED_CALL;  // one the stretch did not make
        if (!VM_StretchTakes(fop->kind)) goto* fusedTable[fop->kind];  // runs the loop takes
        goto L_DECODE;
    }
  }
  L_FUSED_PUSH: {
    if (fop->returns) goto L_STACK_RUNS;
    FusedCell cells[8], value;
    if (!PushedValues(&st, fop, cells, &value)) goto L_DECODE;
    sp = PushCell(sp, fop->op2, value);
    NEXT_AT(fop->nextOp, fop->next);
  }
  L_FUSED_STACK: {
    if (fop->returns) goto L_STACK_RUNS;
    FusedCell cells[8];
    if (!StackRunValue(&st, fop, sp, cells)) goto L_DECODE;
    if (fop->kind == VM_FUSED_STACK_STORE) {
      ScriptValue* n = SlotValue(&st, fop->dest);
      if (!ClaimReal(n)) goto L_DECODE;
      n->real = cells[0].d;
      sp += fop->op * V;
    } else {
      sp = PushCell(sp + fop->op * V, fop->op2, cells[0]);
    }
    NEXT_AT(fop->nextOp, fop->next);
  }
  L_FUSED_TEST: {
    // A lone test reached from here (an `if` on an argument, say) costs less taken here, as
    // the branch instruction it feeds would be, than as a stretch of runs. Within a stretch
    // RunFused takes it whole.
    bool take;
    if (!TestTakes(&st, fop, &take)) goto L_DECODE;
    BRANCH_AT(take, fop->nextOp, fop->next);
  }
  L_FUSED_WITH_STEP: {
    // Reached from here (after a body that ends in an instruction, say), the step is taken as
    // its popenv would be; within a stretch of runs RunFused takes it.
    if (!WithStep(&st)) goto L_DECODE;
    BRANCH_AT(true, fop->nextOp, fop->next);
  }
  L_FUSED_BUILTIN_STORE: {
    // A lone store reached from here (the whole of an event's `x += 1`) costs less taken here;
    // within a stretch of runs, or with the branch it absorbed, RunFused takes it.
    if (fop->jumpFrom >= 0) goto L_FUSED;
    FusedCell cells[8];
    if (!BuiltinStore(&st, fop, cells)) goto L_DECODE;
    NEXT_AT(fop->nextOp, fop->next);
  }
  L_STACK_RUNS: {
    StackRuns runs{sp, pc, fop, entered, fops, 0};
    const StackStop stop = RunStackRuns(a, runs);
    sp = runs.sp;
    pc = runs.pc;
    fop = runs.fop;
    if (runs.code != entered) {
      entered = runs.code;
      bytes = entered->data;
      fops = runs.fops;
    }
    switch (stop) {
      case StackStop::Next: goto* fusedTable[fop->kind];
      case StackStop::Decode: goto L_DECODE;
      case StackStop::Call: goto L_RUN_CALL;
      case StackStop::Return:
        returning = ScriptValue_Real(runs.value);
        at = fop->next;
        st.pc = at;
        goto return_value;
      case StackStop::Check:
        if (st.stopped) {  // by an error while the pump ran
          at = pc;
          goto stop_check;
        }
        DISPATCH();
      case StackStop::Handed:  // as after the machine's own RunFused
        at = pc - 8;
        if (st.stopped) goto stop_check;
        DISPATCH();
      case StackStop::Called:  // as after the machine's own RunFused
        pc = fops[pc >> 2].next;
        at = pc - 8;
        sp -= V;
        std::memcpy(sp, &runs.called, sizeof runs.called);
        if (st.stopped) goto stop_check;
        DISPATCH();
    }
  }
  L_FUSED_LOOP_STEP: {
    // A loop step whose loop goes on with work of this loop's (a call, say) is taken here:
    // entering and leaving a stretch of runs for it alone would cost more than the step.
    if (const uint8_t k = fop->targetOp->kind; k != VM_FUSED_NONE && k < VM_FUSED_KINDS) goto L_FUSED;
    double x, bound;
    if (!StepLoopLocal(&st, fop, &x, &bound)) goto L_DECODE;
    // The plain branch back to the comparison; after the pump the comparison runs as itself.
    if (__builtin_expect((++g_branches % VM_BRANCHES_PER_PUMP) == 0, 0) && g_pump) {
      st.pc = fop->jumpFrom;
      Pump(&st);
      if (st.stopped) {
        at = pc;  // the step's own start: it left the stack as it found it
        goto stop_check;
      }
      DISPATCH_AT(fop->nextOp, fop->next);
    }
    const bool take = TestTaken(fop, VM_CompareHolds(fop->op2, x - bound));
    BRANCH_AT(take, fop->next2Op, fop->next2);
  }
  }

  for (;;) {
  top:
    if (a.rearm) {
      VM_ArmBreakpoints();
      a.rearm = false;
    }
    if (pc >= st.codeLength) {
      if (st.frameCount > 0) {
        const auto* shape = ShapeAt(st.code, pc);
        sp = a.LeaveScript(shape, shape ? shape->size() : 0, ScriptValue{});
        pc = st.pc;
        ENTER_CODE();
        continue;
      }
      break;
    }
    at = pc;
    st.pc = at;  // where an error or a report finds the running code
    word = VM_Read<uint32_t>(bytes + pc);
    pc += 4;
    if (g_VMBreak.requested) {
      st.pc = pc;
      if (VM_TakePendingBreak(&st)) word = VM_WORD_PENDING_BREAK;
      ForgetArgumentsInUse();
    }
  dispatch:
    op = VM_WordOpcode(word);
  L_SWITCH:
    switch (op) {
      case OP_CONV: L_CONV: {
        const uint8_t from = VM_WordLowType(word), to = VM_WordHighType(word);
        if (to == VM_TYPE_VAR && (from == VM_TYPE_INT || from == VM_TYPE_DOUBLE || from == VM_TYPE_BOOL)) {
          const double d = from == VM_TYPE_DOUBLE ? VM_Read<double>(sp)
                           : from == VM_TYPE_INT  ? VM_Read<int32_t>(sp)
                                                  : VM_Read<int32_t>(sp) != 0;
          sp -= V - 8;
          WriteReal(sp, d);
          DISPATCH();
        }
        if (from == VM_TYPE_VAR && to == VM_TYPE_INT && VM_Read<uint32_t>(sp) == VALUE_REAL) {
          // An element index or other whole number taken from a real: truncated, saturated.
          const int32_t i = qv::TruncToInt32(VM_Read<double>(sp + offsetof(ScriptValue, real)));
          sp += V - 8;
          VM_Write<int32_t>(sp, i);
          DISPATCH();
        }
        if (from == VM_TYPE_VAR && to == VM_TYPE_BOOL && VM_Read<uint32_t>(sp) == VALUE_REAL) {
          const double d = VM_Read<double>(sp + offsetof(ScriptValue, real));
          sp += V - 8;
          VM_Write<int32_t>(sp, std::fabs(d) > 0.5);
          DISPATCH();
        }
        sp = VM_DoConv(&st, word, sp);
        if (sp) DISPATCH();  // null: stopped on an error
        break;
      }
      case OP_NEG: case OP_NOT: L_UNARY:
        if (op == OP_NEG && VM_WordLowType(word) == VM_TYPE_VAR && VM_Read<uint32_t>(sp) == VALUE_REAL) {
          VM_Write<double>(sp + offsetof(ScriptValue, real),
                           -VM_Read<double>(sp + offsetof(ScriptValue, real)));
          DISPATCH();
        }
        sp = VM_DoUnary(&st, word, sp);
        if (sp) DISPATCH();
        break;
      case OP_MUL: case OP_DIV: case OP_REM: case OP_MOD: case OP_ADD: case OP_SUB:
      case OP_AND: case OP_OR: case OP_XOR: case OP_SHL: case OP_SHR: case OP_SLT:
      case OP_SLE: case OP_SEQ: case OP_SNE: case OP_SGE: case OP_SGT: L_BINARY: {
        // Numbers on both sides of the common forms stay in registers.
        const uint8_t lo = VM_WordLowType(word), hi = VM_WordHighType(word);
        if (uint8_t* fast = FastBinary(op, lo, hi, sp)) {
          sp = fast;
          DISPATCH();
        }
        sp = VM_DoBinary(&st, word, sp);
        if (sp) DISPATCH();
        break;
      }

      case OP_PUSH: L_PUSH: {
        const uint8_t t = VM_WordLowType(word);
        switch (t) {
          case VM_TYPE_IMM:
            sp -= 8;
            VM_Write<int32_t>(sp, VM_WordImmediate(word));
            DISPATCH();
          case VM_TYPE_DOUBLE: case VM_TYPE_LONG:
            sp -= 8;
            std::memcpy(sp, bytes + pc, 8);
            pc += 8;
            DISPATCH();
          case VM_TYPE_INT: case VM_TYPE_BOOL:
            sp -= 8;
            std::memcpy(sp, bytes + pc, 4);
            pc += 4;
            DISPATCH();
          case VM_TYPE_STRING: {
            const int32_t n = VM_Read<int32_t>(bytes + pc);
            pc += 4;
            const char* text = st.code->strings[n];
            if (fops[at >> 2].lent) {  // lent as a value: its conversion is done here too
              sp -= V;
              WriteLent(sp, const_cast<char*>(text));
              pc += 4;
              DISPATCH();
            }
            sp -= 8;
            VM_Write<char*>(sp, text ? String_Duplicate(text) : nullptr);
            break;
          }
          default: {  // .v: a variable read
            const uint32_t ref = VM_Read<uint32_t>(bytes + pc);
            pc += 4;
            int32_t index, scope;
            sp = TakeVariableRef(word, ref, sp, &index, &scope);
            const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
            if (const BuiltinRealAccess* b = SelfBuiltInReal(scope, id); b && b->read && index == -1) {
              sp -= V;
              WriteReal(sp, b->read(st.self));
              DISPATCH();
            }
            const VMFusedOp* const here = fops + (at >> 2);
            ScriptValue* const fast = FastValue(&st, scope, id, here);
            if (index == -1 && FastRead(fast, sp - V)) {
              sp -= V;
              DISPATCH();
            }
            // The text appended in the local's own block: no copy of it, no joined block.
            if (index == -1 && scope == TARGET_LOCAL && fast->kind == VALUE_STRING) {
              if (here->lent) {
                sp -= V;
                WriteLent(sp, fast->str);
                DISPATCH();
              }
              const int32_t text = SelfAppendedText(st.code, fops, pc, ref, here->localSlot);
              if (text >= 0) {
                fast->str = String_Append(fast->str, st.code->strings[text]);
                pc += 20;
                DISPATCH();
              }
            }
            double element;
            if (index != -1 && FastElementRead(fast, index, &element)) {
              sp -= V;
              WriteReal(sp, element);
              DISPATCH();
            }
            if (index == -1 && (scope == TARGET_BUILTIN || scope == TARGET_SELF) &&
                CopyReal(ArgumentRealAt(&st, id), &element)) {
              sp -= V;
              WriteReal(sp, element);
              DISPATCH();
            }
            ScriptValue v{};
            if (scope != TARGET_LOCAL) ShareArgumentsIfNeeded(&st);  // a getter is outside code
            g_ArrayOutOfRange.flag = false;
            const bool read = ReadVariable(&st, scope, id, LocalOf(&st, scope, here), index, &v);
            ForgetArgumentsInUse();  // a getter is outside code
            if (!read) {
              ScriptValue_Free(&v);
              const ArrayOutOfRange& r = g_ArrayOutOfRange;
              if (r.flag)
                VM_Error(&st,
                         "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - "
                         "%d.%s(%d,%d)",
                         r.row, r.column, r.rowCount, r.rowLength, scope,
                         Code_Variable_NameOf(id), id, index);
              else
                VM_Error(&st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", scope,
                         Code_Variable_NameOf(id), id, index);
              break;
            }
            sp -= V;
            std::memcpy(sp, &v, sizeof v);
            DISPATCH();
          }
        }
        break;
      }

      case OP_POP: L_POP: {
        const uint8_t lo = VM_WordLowType(word), hi = VM_WordHighType(word);
        const uint32_t ref = VM_Read<uint32_t>(bytes + pc);
        pc += 4;
        uint8_t* p = sp;
        uint8_t* valueSlot = nullptr;
        if (lo == VM_TYPE_INT) {  // value on top, the reference below
          valueSlot = p;
          p += VM_SlotSize(hi);
        }
        int32_t index, scope;
        p = TakeVariableRef(word, ref, p, &index, &scope);
        if (!valueSlot) {
          valueSlot = p;
          p += VM_SlotSize(hi);
        }
        const int32_t id = static_cast<int32_t>(ref & VARREF_ID_MASK);
        const VMFusedOp* const here = fops + (at >> 2);
        {
          double d;
          if (hi != VM_TYPE_VAR || VM_Read<uint32_t>(valueSlot) == VALUE_REAL) {
            bool plain = true;
            switch (hi) {
              case VM_TYPE_DOUBLE: d = VM_Read<double>(valueSlot); break;
              case VM_TYPE_INT: case VM_TYPE_BOOL: d = VM_Read<int32_t>(valueSlot); break;
              case VM_TYPE_VAR: d = VM_Read<double>(valueSlot + offsetof(ScriptValue, real)); break;
              default: plain = false; d = 0; break;
            }
            if (const BuiltinRealAccess* b = SelfBuiltInReal(scope, id); b && b->write && plain && index == -1) {
              b->write(st.self, d);
              sp = p;
              DISPATCH();
            }
            ScriptValue* const fast = FastValue(&st, scope, id, here);
            if (plain && index == -1 && scope == TARGET_LOCAL && ClaimReal(fast)) {
              fast->real = d;
              sp = p;
              DISPATCH();
            }
            if (plain && (index == -1 ? FastWrite(fast, d) : FastElementWrite(fast, index, d))) {
              sp = p;
              DISPATCH();
            }
          }
        }
        ScriptValue v{};
        switch (hi) {
          case VM_TYPE_DOUBLE: v.real = VM_Read<double>(valueSlot); break;
          case VM_TYPE_INT: case VM_TYPE_BOOL: v.real = VM_Read<int32_t>(valueSlot); break;
          case VM_TYPE_LONG: v.real = static_cast<double>(VM_Read<int64_t>(valueSlot)); break;
          case VM_TYPE_STRING:
            v.kind = VALUE_STRING;
            v.str = VM_Read<char*>(valueSlot);
            break;
          default: std::memcpy(&v, valueSlot, sizeof v); break;
        }
        g_ArrayOutOfRange.flag = false;
        if (v.kind == VALUE_STRING && index == -1 && scope == TARGET_LOCAL) {
          // A text stored whole into a local that holds no array: the local takes the stack's
          // copy instead of a copy of it.
          ScriptValue* n = SlotValue(&st, here->localSlot);
          if (n->kind == VALUE_REAL || n->kind == VALUE_STRING) {
            ScriptValue_Free(n);
            *n = v;
            sp = p;
            DISPATCH();
          }
        }
        if (scope != TARGET_LOCAL) ShareArgumentsIfNeeded(&st);  // a setter is outside code
        const bool written = WriteVariable(&st, scope, id, LocalOf(&st, scope, here), index, &v);
        ForgetArgumentsInUse();  // a setter may write the argument values
        if (!written) {
          // The value stays on the stack, owned there, until the activation unwinds.
          if (g_ArrayOutOfRange.flag)
            VM_Error(&st, "Pop :: Execution Error - Variable index out of range %s",
                     Code_Variable_NameOf(id));
          else
            VM_Error(&st, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                     Code_Variable_NameOf(id));
          break;
        }
        ScriptValue_Free(&v);
        sp = p;
        DISPATCH();
      }

      case OP_DUP: L_DUP: {
        const uint8_t t = VM_WordLowType(word);
        const int32_t slot = VM_SlotSize(t);
        const int32_t n = VM_WordImmediate(word) + 1;
        uint8_t* src = sp;
        sp -= n * slot;
        std::memcpy(sp, src, static_cast<size_t>(n) * slot);
        if (t == VM_TYPE_STRING) {
          for (int32_t i = 0; i < n; ++i) {
            const char* s = VM_Read<const char*>(sp + i * slot);
            VM_Write<char*>(sp + i * slot, s ? String_Duplicate(s) : nullptr);
          }
        } else if (t == VM_TYPE_VAR) {
          for (int32_t i = 0; i < n; ++i) {
            auto* d = reinterpret_cast<ScriptValue*>(sp + i * slot);
            *d = ScriptValue{};
            ScriptValue_Copy(d, reinterpret_cast<ScriptValue*>(src + i * slot));
          }
        }
        DISPATCH();
      }

      case OP_POPZ: L_POPZ: {
        const uint8_t t = VM_WordLowType(word);
        if (t <= VM_TYPE_STRING) {
          VM_ReleaseSlot(t, sp);
          sp += VM_SlotSize(t);
        }
        DISPATCH();
      }

      case OP_B: case OP_BT: case OP_BF: L_BRANCH: {
        if (CountBranch(&st, pc)) break;
        bool take = true;
        if (op != OP_B) {
          const bool v = VM_Read<int32_t>(sp) != 0;
          sp += 8;
          take = (op == OP_BT) == v;
        }
        if (take) {
          pc = at + 4 * VM_WordBranchOffset(word);
          KEEP_BRANCH(pc);
        }
        DISPATCH();
      }

      case OP_CALL: L_CALL: {
        int32_t id, n;
        ScriptValue* args;
        // Of the arguments, the first ones known to be reals: those a run computed (one at least),
        // or none.
        int32_t realArguments;
        if (false) {
        L_FUSED_CALL:
          if (CallsScript(fop)) goto L_STACK_RUNS;
          {
            // A built-in that runs no other code, every argument computed by the run: a plain
            // call, with nothing to forget or free around it (texts it reads are lent).
            const BuiltinFunction* const f = StretchBuiltin(fop);
            const bool plain = f && fop->callValues >= fop->op2;
            if (plain && fop->readsValues) {
              uint8_t* const values = ReadCallValues(&st, fop, sp, f);
              if (!values) goto L_DECODE;
              sp = values;
            } else {
              // Pushed as the instructions would have pushed them.
              FusedCell cells[8], last;
              if (!PushedValues(&st, fop, cells, &last)) goto L_DECODE;
              sp = PushCallValues(sp, fop, cells, last);
            }
            if (plain) {
              n = fop->op2;
              args = reinterpret_cast<ScriptValue*>(sp);
              pc = fop->next;
              at = pc - 8;
              st.pc = pc;
              if (n == 1 && f->realForm) {  // a pure maths built-in of one real, as below
                WriteReal(sp, f->realForm(args[0].real));
                DISPATCH();
              }
              ScriptValue r;
              const bool plainValue = CallPlainBuiltin(&st, f, n, args, pc, &r);
              sp += n * V - V;
              // The call instruction's run knows whether its value is dropped, as below.
              if (plainValue && fops[at >> 2].dropped) {
                sp += V;
                NEXT_AT(fop->next2Op, fop->next2);
              }
              std::memcpy(sp, &r, sizeof r);
              if (st.stopped) break;
              DISPATCH_AT(fop->nextOp, pc);
            }
          }
        L_RUN_CALL:  // (RunStackRuns pushed them)
          id = fop->dest;
          n = fop->op2;
          args = reinterpret_cast<ScriptValue*>(sp);
          realArguments = fop->callValues;  // (argument0 is on top)
          pc = fop->next;
          at = pc - 8;
          st.pc = pc;
          if (id < FUNCTION_ID_SCRIPT_BASE || id >= FUNCTION_ID_EXTENSION_BASE) goto native_call;
          goto script_call;
        }
        id = VM_Read<int32_t>(bytes + pc);
        pc += 4;
        n = VM_WordImmediate(word);
        args = reinterpret_cast<ScriptValue*>(sp);
        realArguments = 0;
        st.pc = pc;
        if (id < FUNCTION_ID_SCRIPT_BASE || id >= FUNCTION_ID_EXTENSION_BASE) {
        native_call:
          ScriptValue r{};
          const BuiltinFunction* f = nullptr;
          if (id < FUNCTION_ID_SCRIPT_BASE) {
            f = Code_Function_Get(id);
            if (!f || !f->routine) {
              VM_Error(&st, "DoCall :: Execution Engine type error");
              break;
            }
            // A pure maths built-in of one real: computed here, as its routine would. No other
            // code runs, so the machine forgets nothing.
            if (f->realForm && n == 1 && args[0].kind == VALUE_REAL && !g_trace) {
              WriteReal(sp, f->realForm(args[0].real));
              DISPATCH();
            }
            // So is a real call that takes its reals: the script's arguments stay where they are.
            double real;
            if (f->realCall && !g_trace && RealCallTakes(f, args, n, &real)) {
              sp += n * V - V;
              WriteReal(sp, real);
              DISPATCH();
            }
          }
          ShareArgumentsIfNeeded(&st);
          const uint32_t borrowed = fops[at >> 2].lent ? LendArguments(f, n, args) : 0;
          if (f) {
            if (g_trace && g_GeneralLog) g_GeneralLog->Output("func call = %s\n", f->name);
            const uint32_t displays = g_errorState.displays;
            f->routine(r, st.self, st.other, n, args);
            // A routine that runs no other code changes nothing the machine remembers, unless
            // an error it reported let other code run.
            if (!f->runsNoCode || displays != g_errorState.displays) ForgetArgumentsInUse();
          } else if (g_extensionCall) {
            g_extensionCall(&r, id - FUNCTION_ID_EXTENSION_BASE, n, args);
            ForgetArgumentsInUse();
          }
          // Only a routine that changes its arguments or runs other code (a script may set
          // them) can leave anything but reals where the run pushed reals.
          const int32_t first = f && (f->borrowsArguments || f->runsNoCode) ? realArguments : 0;
          if (first < n) {
            for (int32_t i = first; i < n; ++i)
              if (args[i].kind != VALUE_REAL && (i >= 32 || !(borrowed >> i & 1)))
                ScriptValue_Free(&args[i]);
          }
          sp += n * V - V;
          // A call made for its effect is followed by the drop of its value: a real one is
          // dropped here, without decoding the drop (no break pending, so no breakpoint on it).
          if (fops[at >> 2].dropped && r.kind == VALUE_REAL && !st.stopped && !VM_BreakFlagsSet()) {
            sp += V;
            pc += 4;
            NEXT_AT(fops + (pc >> 2), pc);
          }
          std::memcpy(sp, &r, sizeof r);
          if (st.stopped) break;
          DISPATCH();
        }
        // A script.
      script_call:
        VMScriptCacheEntry* const entry = VM_FindScriptCached(id - FUNCTION_ID_SCRIPT_BASE);
        if (!entry) {
          VM_Error(&st, "call to non-existent script\n");
          break;
        }
        const VMScriptCode* const target = &entry->code;
        VMBuffer* const targetCode = target->code;
        if (__builtin_expect(entry->stackBytes == 0, 0)) {
          if (!targetCode || targetCode->length <= 0 || !EnsureVerified(targetCode)) {
            for (int32_t i = 0; i < n; ++i) ScriptValue_Free(&args[i]);
            sp += n * V - V;
            const ScriptValue zero{};
            std::memcpy(sp, &zero, sizeof zero);
            break;
          }
          entry->stackBytes = targetCode->verified->maxStackBytes + V;
          entry->localCount = static_cast<int32_t>(targetCode->verified->localIds.size());
          entry->codeLength = targetCode->length;
          entry->runs = VM_FusedOps(targetCode);
          (entry->localCount == 0 ? entry->valueRun : entry->valueStores) = ValueRunOf(entry->runs, entry->localCount);
          if (!g_trace) entry->plainCallRoom = entry->stackBytes + kStackMargin;
        }
        // (Frames grow no further than the depth limit.)
        const bool frameRoom = st.frameCount < a.frameCapacity || a.GrowFrames();
        uint8_t* room = frameRoom ? a.Reserve(sp, entry->stackBytes) : nullptr;
        VMLocal* const locals = room ? TakeLocals(entry->localCount) : nullptr;
        if (!locals) {
          ShowStackOverflow(st.name);
          st.stopped = true;
          break;
        }
        sp = room;
        args = reinterpret_cast<ScriptValue*>(sp);
        if (g_trace && g_GeneralLog) g_GeneralLog->Output("script call = %s\n", target->name);
        // Arguments past the sixteenth have nowhere to go.
        int32_t used = n;
        if (__builtin_expect(n > VM_MAX_ARGUMENTS, 0)) {
          for (int32_t i = VM_MAX_ARGUMENTS; i < n; ++i) {
            ScriptValue_Free(&args[i]);
            args[i] = ScriptValue{};
          }
          used = VM_MAX_ARGUMENTS;
        }
        VMArguments held = VMArguments::Plain;
        for (int32_t i = realArguments; i < used; ++i)
          if (args[i].kind != VALUE_REAL) held = VMArguments::Owned;
        a.EnterScript(*entry, sp, n, used, held, locals, pc, fops);
        ENTER_CODE();
        // A run is dispatched only while no break is pending, and nothing outside the machine
        // has run since: the flags need no second look.
        if (realArguments > 0) NEXT_AT(fops, 0);
        pc = 0;
        DISPATCH();
      }

      case OP_RET: L_RET: {
        std::memcpy(&returning, sp, sizeof returning);
        sp += V;
      return_value:  // `returning` holds the value, no longer on the stack; `at` is the ret
        if (st.frameCount == 0) {
          // The returned value is the result; whatever lies below it is discarded.
          const auto* shape = ShapeAt(st.code, at);
          if (shape && !shape->empty()) ReleaseShape(*shape, shape->size() - 1, st.stackTop);
          sp = st.stackTop - V;
          std::memcpy(sp, &returning, sizeof returning);
          returned = true;
          pc = st.codeLength;
          break;
        }
        if (sp == a.FrameBase()) {
          sp = a.ReturnToCaller(returning);  // nothing lies below the value
        } else {
          const auto* shape = ShapeAt(st.code, at);
          sp = a.LeaveScript(shape, shape && !shape->empty() ? shape->size() - 1 : 0, returning);
        }
        pc = st.pc;
        ENTER_CODE();
        DISPATCH();
      }

      case OP_EXIT: {
        if (st.frameCount == 0) {  // (the end releases what the stack holds)
          exited = true;
          pc = st.codeLength;
          break;
        }
        const auto* shape = ShapeAt(st.code, at);
        sp = a.LeaveScript(shape, shape ? shape->size() : 0, ScriptValue{});
        pc = st.pc;
        ENTER_CODE();
        break;
      }

      case OP_PUSHENV: {
        if (st.withCount >= kMaxWithFrames) {  // only bytecode that never pops gets here
          ShowStackOverflow(st.name);
          st.stopped = true;
          break;
        }
        const int32_t target = VM_Read<int32_t>(sp);
        sp += 8;
        if (target == TARGET_LOCAL || target == TARGET_GLOBAL) {
          sp -= 8;  // the target stays where the stack shape expects it
          VM_Error(&st, target == TARGET_LOCAL ? "Cannot use local in with statement"
                                               : "Cannot use global in with statement");
          break;
        }
        VMWithFrame w{st.self, st.other, nullptr, 0, nullptr};
        bool skip = false;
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
            skip = true;
          }
        } else if (target == TARGET_ALL || target >= 0) {
          // One list serves every with statement: collecting runs no code, and the frame
          // keeps a copy.
          static std::vector<CInstance*> found;
          found.clear();
          CollectWith(target, found);
          const size_t c = found.size();
          if (c == 0) {
            skip = true;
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
          skip = true;  // noone, or a target that names nothing
        }
        a.PushWith(w);
        if (skip) {
          // A jump like any other, so that a loop of them (bytecode from a file) meets the pump.
          if (CountBranch(&st, pc)) break;
          pc = at + 4 * VM_WordBranchOffset(word);
        }
        DISPATCH();  // into the body's runs, not its first instruction alone
      }

      case OP_POPENV: {
        const int32_t base = st.frameCount == 0 ? 0 : a.TopFrame().withBase;
        if (st.withCount <= base) {
          VM_Error(&st, "popenv without a with statement");
          break;
        }
        if (word != VM_WORD_LEAVE_WITH && WithStep(&st)) {
          if (CountBranch(&st, pc)) break;
          pc = at + 4 * VM_WordBranchOffset(word);
          DISPATCH();
        }
        a.PopWithsTo(st.withCount - 1);
        DISPATCH();
      }

      case OP_BREAK: {
        const uint32_t code16 = word & 0xFFFF;
        if (code16 == static_cast<uint32_t>(VM_BREAK_INDEX_CHECK)) {
          const int32_t i = VM_Read<int32_t>(sp);
          if (i < 0)
            VM_Error(&st, "Array index must be +'ve");
          else if (i >= ARRAY_ROW_STRIDE)
            VM_Error(&st, "Array index must be < %d", ARRAY_ROW_STRIDE);
          // An operand its type byte names is stepped over, as the verifier reads it.
          if (op & 0x40) pc += VM_OperandSize(static_cast<uint8_t>(word >> 16));
          break;
        }
        if (code16 == 0 && VM_WordLowType(word) == VM_TYPE_IMM) {
          ShareArgumentsIfNeeded(&st);  // the debugger may read them
          st.pc = pc;
          uint32_t saved = 0;
          VM_DoBreak(&st, &saved);
          ForgetArgumentsInUse();
          pc = st.pc;
          word = saved;
          a.rearm = true;
          g_VMBreak.requested = true;  // so the next dispatch passes by the loop's top
          if (st.stopped || (VM_WordOpcode(saved) == OP_BREAK && (saved & 0xFFFF) == 0)) break;
          goto dispatch;
        }
        if (op & 0x40) pc += VM_OperandSize(static_cast<uint8_t>(word >> 16));
        break;
      }

      default:
        // Does nothing; an operand, when the opcode carries one, is stepped over.
        if (op & 0x40) pc += VM_OperandSize(static_cast<uint8_t>(word >> 16));
        break;
    }
  stop_check:
    if (!sp || st.stopped) {
      st.stopped = true;
      break;
    }
  }

  if (st.stopped) {
    st.pc = at;
    a.Unwind(at);
  } else if (returned) {
    if (result) {
      ScriptValue_Free(result);
      std::memcpy(result, sp, sizeof *result);
    } else {
      ScriptValue_Free(reinterpret_cast<ScriptValue*>(sp));
    }
    a.PopWithsTo(0);
  } else {
    // The end of the code: a finished expression leaves exactly one value, which is the result.
    // (An event's code leaves nothing, and then has nothing to look up.)
    const auto* shape = sp != st.stackTop ? ShapeAt(st.code, exited ? at : st.codeLength) : nullptr;
    if (!exited && shape && shape->size() == 1 && (*shape)[0] == VM_TYPE_VAR && result) {
      ScriptValue_Free(result);
      std::memcpy(result, st.stackTop - V, sizeof *result);
    } else if (shape) {
      ReleaseShape(*shape, shape->size(), st.stackTop);
    }
    a.PopWithsTo(0);
  }
#undef DISPATCH
#undef DISPATCH_AT
#undef BRANCH_AT
#undef NEXT_AT
#undef ENTER_CODE
  g_ScriptArgumentCount = savedArgumentCount;
  ReleaseLocals(st.locals);
  a.blockSize = st.stackTop - st.stackBase;  // (a grown stack moved to a larger block)
  if (a.blockSize > kKeptBlockBytes) {
    std::free(a.block);
    a.block = nullptr;
    a.blockSize = 0;
  }
  kept = a;
  --g_activations;
  g_running = outerRunning;
}
