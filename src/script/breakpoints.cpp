// Breakpoints patch the break word over an instruction of a live buffer; the saved word goes
// back before the debugger polls and whenever a break is taken.
#include "script/breakpoints.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "script/bytecode.h"
#include "script/vm.h"

VMBreakFlags g_VMBreak;

namespace {

struct Slot {
  uint32_t savedWord = 0;
  VMBuffer* code = nullptr;  // none: free
  int32_t offset = 0;
};

Slot g_slots[VM_BREAKPOINT_SLOTS];
bool g_armed = false;
bool g_breakPending = false;
bool g_lineStep = false;
int32_t g_stepLine = -1;
const char* g_stepText = nullptr;
VMPauseLoop g_pause = nullptr;
std::vector<VMBuffer*>* g_live = nullptr;

std::vector<VMBuffer*>& Live() {
  if (!g_live) g_live = new std::vector<VMBuffer*>();
  return *g_live;
}

bool IsInstructionStart(VMBuffer* code, int32_t offset) {
  if (!code || !code->verified || offset < 0 || offset >= code->length || (offset & 3)) return false;
  if (std::find(Live().begin(), Live().end(), code) == Live().end()) return false;
  // Every reachable instruction start has a recorded stack shape.
  return code->verified->ShapeAt(offset) != nullptr;
}

void NoteSlots() {
  g_VMBreak.breakpointsSet = false;
  for (const Slot& s : g_slots) g_VMBreak.breakpointsSet |= s.code != nullptr;
}

void Write(VMBuffer* code, int32_t offset, uint32_t w) { std::memcpy(code->data + offset, &w, 4); }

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

void VM_UnregisterBuffer(VMBuffer* code) {
  if (!g_live) return;
  if (code) Buffer_ForgetAddress(code->data);
  for (Slot& s : g_slots)
    if (s.code == code) s = Slot{};
  NoteSlots();
  Live().erase(std::remove(Live().begin(), Live().end(), code), Live().end());
}

bool VM_SetBreakpoint(VMBuffer* code, int32_t offset) {
  for (Slot& s : g_slots)
    if (s.code == code && s.offset == offset) return true;
  if (!IsInstructionStart(code, offset)) return false;
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i) {
    Slot& s = g_slots[i];
    if (s.code) continue;
    s.code = code;
    s.offset = offset;
    s.savedWord = code->Word(offset);
    g_VMBreak.breakpointsSet = true;
    if (g_armed) Write(code, offset, VM_WORD_BREAKPOINT);
    return true;
  }
  return false;
}

void VM_ClearBreakpoint(VMBuffer* code, int32_t offset) {
  for (Slot& s : g_slots) {
    if (s.code == code && s.offset == offset) {
      if (g_armed) Write(code, offset, s.savedWord);
      s = Slot{};
      NoteSlots();
      return;
    }
  }
}

void VM_ClearBreakpoints() {
  VM_DisarmBreakpoints();
  for (Slot& s : g_slots) s = Slot{};
  g_VMBreak.breakpointsSet = false;
}

void VM_ArmBreakpoints() {
  for (Slot& s : g_slots)
    if (s.code) Write(s.code, s.offset, VM_WORD_BREAKPOINT);
  g_armed = true;
}

void VM_DisarmBreakpoints() {
  if (!g_armed) return;
  for (int32_t i = VM_BREAKPOINT_SLOTS - 1; i >= 0; --i)
    if (g_slots[i].code) Write(g_slots[i].code, g_slots[i].offset, g_slots[i].savedWord);
  g_armed = false;
}

int32_t VM_BreakpointCount() {
  int32_t n = 0;
  for (const Slot& s : g_slots) n += s.code != nullptr;
  return n;
}

uint32_t VM_OriginalWord(const VMBuffer* code, int32_t offset) {
  uint32_t w = code->Word(offset);
  if (w == VM_WORD_BREAKPOINT) VM_BreakpointSavedWord(code, offset, &w);
  return w;
}

bool VM_BreakpointSavedWord(const VMBuffer* code, int32_t offset, uint32_t* word) {
  for (const Slot& s : g_slots) {
    if (s.code == code && s.offset == offset) {
      *word = s.savedWord;
      return true;
    }
  }
  return false;
}

void VM_RequestBreak() {
  g_breakPending = true;
  g_VMBreak.requested = true;
}

void VM_RequestStepLine() {
  const VMState* st = VM_RunningState();
  g_stepLine = LineOf(st, &g_stepText);
  g_lineStep = true;
  g_VMBreak.requested = true;
}

bool VM_TakePendingBreak(VMState* st) {
  if (g_lineStep) {
    const char* text;
    // st->pc is past the fetched word: the line is that of the instruction about to run.
    VMState probe = *st;
    probe.pc = st->pc - 4;
    const int32_t line = LineOf(&probe, &text);
    if (line != g_stepLine || text != g_stepText) {
      g_lineStep = false;
      g_breakPending = true;
    }
  }
  const bool take = g_breakPending;
  g_breakPending = false;
  g_VMBreak.requested = g_lineStep;
  return take;
}

void VM_SetPauseLoop(VMPauseLoop loop) { g_pause = loop; }

void VM_DoBreak(VMState* st, uint32_t* outWord) {
  st->pc -= 4;
  VM_DisarmBreakpoints();
  if (g_pause) g_pause(st);
  *outWord = st->code->Word(st->pc);
  st->pc += 4;
}

uint32_t VM_CodeIdentity(const VMBuffer* code) {
  if (!code || !code->data || code->length <= 0) return 0;
  return Buffer_AddressHandle(code->data, static_cast<uint32_t>(code->length));
}

bool VM_SetBreakpointAtAddress(uint32_t address, bool set) {
  const auto* p = static_cast<const uint8_t*>(Buffer_AddressFromHandle(address));
  if (!p || !g_live) return false;
  for (VMBuffer* code : Live()) {
    if (!code->data || p < code->data || p >= code->data + code->length) continue;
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
  g_breakPending = false;
  g_lineStep = false;
  g_stepLine = -1;
  g_stepText = nullptr;
  g_VMBreak.requested = false;
}

void VM_CancelLineStep() {
  g_lineStep = false;
  g_stepLine = -1;
  g_stepText = nullptr;
  g_VMBreak.requested = g_breakPending;
}

VMStepRequests VM_SaveStepRequests() { return {g_breakPending, g_lineStep, g_stepLine, g_stepText}; }

void VM_RestoreStepRequests(const VMStepRequests& saved) {
  g_breakPending = saved.breakPending;
  g_lineStep = saved.lineStep;
  g_stepLine = saved.line;
  g_stepText = saved.text;
  g_VMBreak.requested = g_breakPending || g_lineStep;
}
