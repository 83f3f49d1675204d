// The virtual machine's mutable state, a part of ScriptState (script/script_state.h): the
// running activation, the branch count, the hooks set at start-up, the frame slots of locals,
// the saved argument values, the storage each nesting depth keeps, the argument slots of the
// built-in variables and the scripts looked up by index. Only the machine's own files use it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/script_value.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/script_hooks.h"
#include "script/vm.h"

constexpr int32_t VM_MAX_ACTIVATIONS = 200;  // nested VM_Execute (built-ins running code)

// Frame slots of locals: blocks that never move, taken by code as it starts and given back as it
// ends, in that order over every activation. `top` is always the end of the innermost code's
// slots; a block a frame had no room in is left with its place remembered.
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
};

// Blocks of shared slot values that frames saved when their arguments moved there. Frames
// share and return innermost first over every activation, so the blocks are taken and given
// back as a stack; they never move, and are kept for the next frame that shares.
struct ArgumentSaves {
  std::vector<std::unique_ptr<ScriptValue[]>> blocks;
  size_t used = 0;
};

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

// Which built-in variable ids read argument0..argument15 (the slot, or -1) and which one is the
// argument array (`argument[k]`; -1 for none), and the table (its count of changes) they were found in: checked again whenever an activation starts, since the
// table may have been released and registered anew. A plain array by id: every argument read
// asks.
struct ArgumentSlotTable {
  int8_t slot[BUILTIN_VARIABLE_MAX];
  int32_t array = -1;
  uint32_t changes = 0;  // (an empty table's slots are all -1, as made)
  constexpr ArgumentSlotTable() {
    for (int8_t& s : slot) s = -1;
  }
};


struct VMScriptCode {
  VMBuffer* code = nullptr;  // null when the script has no bytecode (native or empty)
  VMBuffer* lines = nullptr;
  const char* lineText = nullptr;
  const char* name = nullptr;
};

// A script looked up by index (VM_FindScriptCached), with what the machine found of its code.
struct VMScriptCacheEntry {
  int32_t index = -1;
  uint64_t epoch = 0;
  VMScriptCode code;
  // The value-stack bytes a call of the script reserves, once the machine has found its code
  // runnable (verified, not empty); 0 until then.
  int32_t stackBytes = 0;
  int32_t localCount = 0;  // its frame slots, set with stackBytes
  int32_t codeLength = 0;  // its code's length, set with stackBytes
  // The room below a call's arguments a call needs when it needs nothing but a frame: the
  // stack bytes and the machine's margin, once set, while no trace is on; else more than any
  // stack has.
  int32_t plainCallRoom = INT32_MAX;
  // Its code's fused runs, set with plainCallRoom (runs are made anew only under another
  // argument table, which the machine counts as a change to the table).
  const VMFusedOp* runs = nullptr;
  // Its first run, set with runs, when all the script does is return a value that run computes
  // from its arguments and constants (`return argument0 * 2 + 1;`): nothing in it can stop,
  // report or be seen, so a call may compute it over the caller's pushed arguments without a
  // frame, and falls back to one when an operand is not a plain real. Else null.
  const VMFusedOp* valueRun = nullptr;
  // The same, set with runs, when the script first stores such values to its locals (`var t;
  // t = argument0 - argument1; return t * t;`); else null.
  const VMFusedOp* valueStores = nullptr;
};

struct VMMachineState {
  VMState* running = nullptr;  // the innermost activation's state
  int32_t activations = 0;
  uint64_t branches = 0;  // every branch taken, over all code: the pump runs at every 4096th
  ScriptHooks hooks{};  // the script area's table, set at start-up (script/script_hooks.h)
  bool trace = false;
  // The argument values past this slot are known to be real 0 (all-zero values), so a script
  // call saves, clears and restores only the slots below it. The machine lowers it only where it
  // wrote the values itself; anything that may run other code (a built-in, the pump, a setter,
  // the debugger, another activation) raises it back to every slot.
  int32_t argumentsInUse = VM_MAX_ARGUMENTS;
  LocalArena locals;
  ArgumentSaves argumentSaves;
  ActivationStorage storage[VM_MAX_ACTIVATIONS];
  ArgumentSlotTable argumentSlots;
  // Which ids read arguments changes only when the built-in table is registered anew (the machine
  // counts those changes here): runs hold argument slots, so runs made before are made again.
  uint32_t argumentTable = 0;
  VMScriptCacheEntry scriptCache[64];
  // The epsilon of the machine's comparisons (1e-16 at start; math_set_epsilon changes it).
  double compareEpsilon = 1e-16;
  // Whether code prepared from now on enters the translated form where it would reach a with
  // statement's instructions. Off, such code keeps its runs, which cost less there for now; the
  // tests of the form's with instructions turn it on.
  bool formTakesWith = false;
};
