// The state of breakpoints and steps, a part of ScriptState (script/script_state.h): the patched
// instruction words, the live buffers they may land on, the step requests and the flags the
// machine checks.
#pragma once

#include <cstdint>
#include <vector>

struct VMState;
class VMBuffer;

constexpr int32_t VM_BREAKPOINT_SLOTS = 256;

struct VMBreakFlags {
  // Set while a break or a line step is requested, so the machine checks only then.
  bool requested = false;
  // Set while any breakpoint is set: code words may then differ from what the machine fused,
  // so it runs instructions one by one.
  bool breakpointsSet = false;
};

struct BreakpointSlot {
  uint32_t savedWord = 0;
  VMBuffer* code = nullptr;  // none: free
  int32_t offset = 0;
};

struct BreakpointState {
  VMBreakFlags flags;
  BreakpointSlot slots[VM_BREAKPOINT_SLOTS];
  bool armed = false;
  bool breakPending = false;
  bool lineStep = false;
  int32_t stepLine = -1;
  const char* stepText = nullptr;
  std::vector<VMBuffer*>* live = nullptr;  // buffers alive, which breakpoints may land on
};
