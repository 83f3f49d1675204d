// The bytecode virtual machine: a typed stack machine that runs one code buffer and every
// script it calls inside one activation of VM_Execute.
#pragma once

#include <cstdint>

#include "core/script_value.h"
#include "script/bytecode.h"

class CInstance;
class CVariableList;

// Limits of one activation. A run that passes either reports "Stack overflow..." and stops
// instead of exhausting memory.
constexpr int32_t VM_STACK_INITIAL_BYTES = 16384;
constexpr int32_t VM_STACK_MAX_BYTES = 64 * 1024 * 1024;
constexpr int32_t VM_MAX_CALL_DEPTH = 8192;
constexpr int32_t VM_MAX_ARGUMENTS = 16;
constexpr int32_t VM_BRANCHES_PER_PUMP = 4096;

struct VMFrame;
struct VMWithFrame;
struct VMFusedOp;

// A local of running code, in the frame slot the verifier gave its name (VMVerifyInfo::
// localIds). Slots never move while the code runs: an array a local holds knows it by address.
struct VMLocal {
  ScriptValue value;  // kind VM_LOCAL_UNSET until the local is first written
  uint64_t created;   // when it was first written (process-wide count), for the stores' order
};
constexpr uint32_t VM_LOCAL_UNSET = 0x00FFFFFEu;

// The state of one activation (the debugger and the error reporter read it while it runs).
struct VMState {
  uint8_t* stackBase = nullptr;  // lowest address of the value stack
  uint8_t* stackTop = nullptr;   // one past the highest address; the stack grows down from it
  // Only with statements change these, and a script's return pops its own.
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  // What a script call saves and its return puts back: `code` to `codeLength` lie in the
  // order of a frame's saved copy, so that saving and restoring them is one block copy, and a
  // call writes them in the pieces that copy reads (16 bytes at a time from `code`, then 8 from
  // `argLimit`): a load that spans two stores waits for both to be done.
  VMBuffer* code = nullptr;  // code .. name: in the order of VMScriptCode
  VMBuffer* lines = nullptr;
  const char* lineText = nullptr;
  const char* name = nullptr;
  VMLocal* locals = nullptr;  // the running code's frame slots (its code's localIds)
  // The running code's argument values: the shared slots (Core_ScriptArguments()), or, in a script
  // the machine called, the values in its frame on the value stack until code outside the
  // machine may look at them (they then move into the shared slots). Slots from argLimit on
  // read as real 0.
  ScriptValue* args = nullptr;
  int32_t argLimit = 0;
  int32_t codeLength = 0;
  int32_t pc = 0;  // saved apart: a call knows it when it saves the rest
  // Script-call frames (one per script call in progress: the call depth) and with frames,
  // innermost last (owned by the activation).
  VMFrame* frames = nullptr;
  int32_t frameCount = 0;
  VMWithFrame* withFrames = nullptr;
  int32_t withCount = 0;
  bool stopped = false;  // set by an error while errors are captured (or the exit hook returned)
};

// Where a script's argument values are, for its return to release or put back.
enum class VMArguments : uint8_t {
  Plain,   // in the frame, plain reals: nothing to release
  Owned,   // in the frame, some owning a text or an array
  Shared,  // moved into the shared slots, whose earlier values `saved` holds
};

// One script-call frame; what the caller gets back on return.
struct VMFrame {
  // The caller's state, laid out as VMState's `code` to `codeLength`, and its pc.
  VMBuffer* savedCode;
  VMBuffer* savedLines;
  const char* savedLineText;
  const char* savedName;
  VMLocal* savedLocals;
  ScriptValue* savedArgs;
  int32_t savedArgLimit;
  int32_t savedCodeLength;
  int32_t savedPc;
  int32_t stackDistance;  // distance of the script's stack base (its arguments' start) from the top
  int32_t resultDistance;  // the same of the slot the call's result goes in
  int32_t withBase;       // with frames below this belong to the caller
  int32_t usedArguments;  // of the arguments the caller pushed, the ones the script sees (at most 16)
  VMArguments arguments;
  // The shared argument count (Core_ScriptArgumentCount()) before the arguments were shared: only
  // code outside the machine reads it, so the machine sets it only once they are.
  int32_t savedArgumentCount;
  int32_t savedArgumentSlots;  // of the shared slots, the ones saved; the caller's others were real 0
  ScriptValue* saved;          // once shared: the shared slots' earlier values (a block of 16)
  const VMFusedOp* savedRuns;  // the fused runs of the caller's code
};

// One with statement in progress.
struct VMWithFrame {
  CInstance* savedSelf;
  CInstance* savedOther;
  CInstance** list;  // the instances still to visit, walked from the cursor backwards
  int32_t cursor;    // entries left in the list
  CInstance* second; // the second instance of a two-instance visit, or null
};

void VM_Init();
void VM_Shutdown();

// Runs the code to its end. The value the code returns (a `ret`, or an expression's value) is
// moved into *result when result is given; otherwise *result is left untouched.
void VM_Execute(const char* name, CInstance* self, CInstance* other, VMBuffer* code,
                ScriptValue* result, VMBuffer* lines, const char* lineText);

// The activation that is dispatching an instruction now, or null.
VMState* VM_RunningState();

// The locals the running code of `state` has written, as a store laid out as the code's own
// store of them would be (for the debugger and error reports). The store shares the values: it
// is valid until the code runs on or the next call, and must not be changed. Null for no state.
CVariableList* VM_LocalsView(const VMState* state);

// Fatal run-time error of the running activation: reported, then the process ends with -1.
// While errors are captured, or when the exit hook returns, the activation stops instead.
void VM_Error(VMState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The calls up into the runner (the message pump, the fatal exit, extension calls, the
// stack-overflow box) are the script area's hook table, script/script_hooks.h.
// While set, errors stop the activation and set the pending-error flag instead of ending the
// process (debugger expression evaluation). The same flag as the error reporter's capture flag.
void VM_SetCaptureErrors(bool capture);
bool VM_CaptureErrors();
// The trace switch ("-trace").
void VM_SetTrace(bool on);

// Process-wide counter of executed branches (the pump runs every 4096th).
uint64_t VM_BranchCount();
// Sets the count (a test seam: the pump's place in a run depends on where the count starts).
void VM_SetBranchCount(uint64_t count);

// For error reports (the vmState and vmFrame entries of the error hooks): the running code and
// its script-call frames, innermost first. False when no bytecode runs / past the last frame.
struct ErrorVmState;
struct ErrorVmFrame;
bool VM_DescribeState(ErrorVmState* out);
bool VM_DescribeFrame(int32_t index, ErrorVmFrame* out);
