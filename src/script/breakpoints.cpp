// Breakpoints patch the break word over an instruction of a live buffer; the saved word goes
// back before the debugger polls and whenever a break is taken.
#include "script/breakpoints.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "script/bytecode.h"
#include "script/script_hooks.h"
#include "script/vm.h"

namespace {

// Keeps a table of saved instruction words in the script state and swaps them with the break word.
// Setting a breakpoint records the original word; arming writes the break word over every recorded
// slot and disarming puts the saved words back, so the table outlives both. A buffer has to be
// registered before a breakpoint can land on it. Break and line-step requests live in the same
// state, and flags.requested must follow both or the machine would not look for them.
BreakpointState& State() { return Script_State().breakpoints; }

std::vector<VMBuffer*>& Live() {
  if (!State().live) State().live = new std::vector<VMBuffer*>();
  return *State().live;
}

// Instructions begin on 4-byte words, so offset 8 can pass while 6 fails the mask. The shape
// lookup then refuses aligned offsets that hold operand bytes, where a patch would change data
// instead of an instruction.
bool IsInstructionStart(VMBuffer* code, int32_t offset) {
  if (!code || !code->verified || offset < 0 || offset >= code->length || (offset & 3)) return false;
  if (std::find(Live().begin(), Live().end(), code) == Live().end()) return false;
  // Every reachable instruction start has a recorded stack shape.
  return code->verified->ShapeAt(offset) != nullptr;
}

void NoteSlots() {
  State().flags.breakpointsSet = false;
  for (const BreakpointSlot& s : State().slots) State().flags.breakpointsSet |= s.code != nullptr;
}

void Write(VMBuffer* code, int32_t offset, uint32_t w) { std::memcpy(code->data + offset, &w, 4); }

// Gives -1 and a null text without a state. The text pointer is handed back as well because line
// numbers alone do not tell two sources apart.
int32_t LineOf(const VMState* st, const char** text) {
  *text = st ? st->lineText : nullptr;
  if (!st) return -1;
  const VMLinePair* pair = VM_FindLineEntry(st->lines, st->pc);
  return VM_SourceLineNumber(pair, st->lineText, nullptr);
}

}  // namespace

void VM_RegisterBuffer(VMBuffer* code) {
  if (code && std::find(Live().begin(), Live().end(), code) == Live().end()) Live().push_back(code);
}

// Empties the buffer's slots without writing the saved words back. It needs code->data still in
// place, so the VMBuffer destructor calls it before freeing the bytes.
void VM_UnregisterBuffer(VMBuffer* code) {
  if (!State().live) return;
  if (code) Buffer_ForgetAddress(code->data);
  for (BreakpointSlot& s : State().slots)
    if (s.code == code) s = BreakpointSlot{};
  NoteSlots();
  Live().erase(std::remove(Live().begin(), Live().end(), code), Live().end());
}

bool VM_SetBreakpoint(VMBuffer* code, int32_t offset) {
  // This search has to come first: while armed, a second slot for the same place would save the
  // break word as if it were the instruction.
  for (BreakpointSlot& s : State().slots)
    if (s.code == code && s.offset == offset) return true;
  if (!IsInstructionStart(code, offset)) return false;
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i) {
    BreakpointSlot& s = State().slots[i];
    if (s.code) continue;
    s.code = code;
    s.offset = offset;
    s.savedWord = code->Word(offset);
    State().flags.breakpointsSet = true;
    if (State().armed) Write(code, offset, VM_WORD_BREAKPOINT);
    return true;
  }
  return false;
}

void VM_ClearBreakpoint(VMBuffer* code, int32_t offset) {
  for (BreakpointSlot& s : State().slots) {
    if (s.code == code && s.offset == offset) {
      // While disarmed the buffer already holds the original word, so only the slot needs
      // emptying.
      if (State().armed) Write(code, offset, s.savedWord);
      s = BreakpointSlot{};
      NoteSlots();
      return;
    }
  }
}

// Leaves the table disarmed: a breakpoint set afterwards is recorded but not patched in until
// VM_ArmBreakpoints runs.
void VM_ClearBreakpoints() {
  VM_DisarmBreakpoints();
  for (BreakpointSlot& s : State().slots) s = BreakpointSlot{};
  State().flags.breakpointsSet = false;
}

// Does not read savedWord again, so arming twice cannot lose an original word.
void VM_ArmBreakpoints() {
  for (BreakpointSlot& s : State().slots)
    if (s.code) Write(s.code, s.offset, VM_WORD_BREAKPOINT);
  State().armed = true;
}

void VM_DisarmBreakpoints() {
  if (!State().armed) return;
  for (int32_t i = VM_BREAKPOINT_SLOTS - 1; i >= 0; --i)
    if (State().slots[i].code) Write(State().slots[i].code, State().slots[i].offset, State().slots[i].savedWord);
  State().armed = false;
}

int32_t VM_BreakpointCount() {
  int32_t n = 0;
  for (const BreakpointSlot& s : State().slots) n += s.code != nullptr;
  return n;
}

uint32_t VM_OriginalWord(const VMBuffer* code, int32_t offset) {
  uint32_t w = code->Word(offset);
  if (w == VM_WORD_BREAKPOINT) VM_BreakpointSavedWord(code, offset, &w);
  return w;
}

bool VM_BreakpointSavedWord(const VMBuffer* code, int32_t offset, uint32_t* word) {
  for (const BreakpointSlot& s : State().slots) {
    if (s.code == code && s.offset == offset) {
      *word = s.savedWord;
      return true;
    }
  }
  return false;
}

void VM_RequestBreak() {
  State().breakPending = true;
  State().flags.requested = true;
}

void VM_RequestStepLine() {
  const VMState* st = VM_RunningState();
  // With no running state this records line -1 and a null text, so the step ends at the first
  // instruction that has a source text.
  State().stepLine = LineOf(st, &State().stepText);
  State().lineStep = true;
  State().flags.requested = true;
}

bool VM_TakePendingBreak(VMState* st) {
  if (State().lineStep) {
    const char* text;
    // st->pc is past the fetched word: the line is that of the instruction about to run.
    VMState probe = *st;
    probe.pc = st->pc - 4;
    const int32_t line = LineOf(&probe, &text);
    if (line != State().stepLine || text != State().stepText) {
      State().lineStep = false;
      State().breakPending = true;
    }
  }
  const bool take = State().breakPending;
  State().breakPending = false;
  // An unfinished line step keeps the flag up, so the machine calls again before the next
  // instruction.
  State().flags.requested = State().lineStep;
  return take;
}

void VM_DoBreak(VMState* st, uint32_t* outWord) {
  // The pause hook sees pc at the broken instruction and, after the disarm, original words in the
  // buffers. The pc is moved past the word again before returning.
  st->pc -= 4;
  VM_DisarmBreakpoints();
  if (Script_Hooks().pauseLoop) Script_Hooks().pauseLoop(st);
  *outWord = st->code->Word(st->pc);
  st->pc += 4;
}

uint32_t VM_CodeIdentity(const VMBuffer* code) {
  if (!code || !code->data || code->length <= 0) return 0;
  return Buffer_AddressHandle(code->data, static_cast<uint32_t>(code->length));
}

bool VM_SetBreakpointAtAddress(uint32_t address, bool set) {
  const auto* p = static_cast<const uint8_t*>(Buffer_AddressFromHandle(address));
  if (!p || !State().live) return false;
  for (VMBuffer* code : Live()) {
    if (!code->data || p < code->data || p >= code->data + code->length) continue;
    // If a buffer's bytes start at handle 1000, address 1012 gives offset 12.
    const auto offset = static_cast<int32_t>(p - code->data);
    if (!set) {
      VM_ClearBreakpoint(code, offset);
      return true;
    }
    return VM_SetBreakpoint(code, offset);
  }
  return false;
}

void VM_CancelStepRequests() {
  State().breakPending = false;
  State().lineStep = false;
  State().stepLine = -1;
  State().stepText = nullptr;
  State().flags.requested = false;
}

void VM_CancelLineStep() {
  State().lineStep = false;
  State().stepLine = -1;
  State().stepText = nullptr;
  State().flags.requested = State().breakPending;
}

VMStepRequests VM_SaveStepRequests() { return {State().breakPending, State().lineStep, State().stepLine, State().stepText}; }

void VM_RestoreStepRequests(const VMStepRequests& saved) {
  State().breakPending = saved.breakPending;
  State().lineStep = saved.lineStep;
  State().stepLine = saved.line;
  State().stepText = saved.text;
  // The flag is derived, not saved, so it agrees with the two restored requests.
  State().flags.requested = State().breakPending || State().lineStep;
}
