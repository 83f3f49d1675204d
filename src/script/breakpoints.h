// Breakpoints and stepping of bytecode: the table of patched instruction words, the break
// instruction and the step requests the machine checks before each instruction.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/script_state.h"

// A code address names an instruction word of a live (verified) buffer: the buffer and a
// byte offset. Other addresses are ignored.
bool VM_SetBreakpoint(VMBuffer* code, int32_t offset);
void VM_ClearBreakpoint(VMBuffer* code, int32_t offset);
void VM_ClearBreakpoints();
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
int32_t VM_BreakpointCount();
// The word saved under an armed breakpoint at that address (the original instruction).
bool VM_BreakpointSavedWord(const VMBuffer* code, int32_t offset, uint32_t* word);
// The instruction word at an offset as the code was verified: the saved word under an armed
// breakpoint, else the word itself.
uint32_t VM_OriginalWord(const VMBuffer* code, int32_t offset);

// Code addresses as they leave the process: the identity of a buffer's bytes (a 32-bit handle;
// handle + k names byte k), and a breakpoint request by such an address. Set or clear; an
// address off every live buffer's instruction starts changes nothing and returns false.
uint32_t VM_CodeIdentity(const VMBuffer* code);
bool VM_SetBreakpointAtAddress(uint32_t address, bool set);

// Buffers register while alive so that breakpoints only ever land on live code.
void VM_RegisterBuffer(VMBuffer* code);
void VM_UnregisterBuffer(VMBuffer* code);

// Stepping requests.
void VM_RequestBreak();                  // stop before the next instruction
void VM_RequestStepLine();               // stop at the first instruction of another line
bool VM_TakePendingBreak(VMState* state);  // checked by the machine before each fetch
// Forgets both requests (a debugger that left); a saved pair is put back after code that must
// not stop (a debugger's watch expression).
void VM_CancelStepRequests();
void VM_CancelLineStep();  // the line step only; a pending break stays
struct VMStepRequests {
  bool breakPending, lineStep;
  int32_t line;
  const char* text;
};
VMStepRequests VM_SaveStepRequests();
void VM_RestoreStepRequests(const VMStepRequests& saved);
// The two flags (in the script area's state); tests set breakpointsSet to make the machine run
// instructions one by one.
inline VMBreakFlags& VM_Break() { return Script_State().breakpoints.flags; }

// Either flag: the machine looks between runs with one load.
inline bool VM_BreakFlagsSet() {
  uint16_t both;
  static_assert(sizeof(VMBreakFlags) == sizeof both);
  std::memcpy(&both, &VM_Break(), sizeof both);
  return both != 0;
}

// Runs a break with code 0 at state->pc - 4 (the machine calls it; it dispatches the saved word).
void VM_DoBreak(VMState* state, uint32_t* outWord);
