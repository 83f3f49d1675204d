// What the machine needs of the script table: the bytecode of a script by index.
#pragma once

#include <cstdint>

#include "script/code_object.h"
#include "script/script_table.h"

class VMBuffer;
struct VMFusedOp;

struct VMScriptCode {
  VMBuffer* code = nullptr;  // null when the script has no bytecode (native or empty)
  VMBuffer* lines = nullptr;
  const char* lineText = nullptr;
  const char* name = nullptr;
};

// False when no script has that index. Inline: every script call asks.
inline bool VM_FindScript(int32_t index, VMScriptCode* out) {
  CScript* s = Script_Data(index);
  if (!s) return false;
  out->code = nullptr;
  out->lines = nullptr;
  out->lineText = nullptr;
  out->name = s->m_pName ? s->m_pName : "";
  if (CCode* c = s->m_pCode) {
    // A script bound to compiled code has no bytecode and is not run by the machine.
    if (!c->m_pEntry) out->code = c->m_pVM;
    out->lines = c->m_pVMDebugInfo;
    out->lineText = c->m_lineText;
    if (c->m_name) out->name = c->m_name;
  }
  return true;
}

// The same, remembered by index while the script table counts no change (see g_scriptTable.changes):
// each script is looked up once, whatever runs between its calls and across activations. So
// whatever sets or replaces a script's code (its CCode, or that code's bytecode, lines or name)
// must say so with Script_NoteChange, as the script table's own loads and compiles do.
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
inline VMScriptCacheEntry g_vmScriptCache[64];

// Forgets every remembered look-up (as a change to the table would).
inline void VM_ForgetScripts() { Script_NoteChange(); }

// The script's entry, valid until the next look-up; null when no script has that index.
inline VMScriptCacheEntry* VM_FindScriptCached(int32_t index) {
  VMScriptCacheEntry& e = g_vmScriptCache[index & 63];
  if (__builtin_expect(e.index == index && e.epoch == g_scriptTable.changes, 1)) return &e;
  VMScriptCode found;
  if (!VM_FindScript(index, &found)) return nullptr;
  e = VMScriptCacheEntry{index, g_scriptTable.changes, found};
  return &e;
}

// Number of script indices (for the verifier); -1 when the table is not known.
int32_t VM_ScriptCount();
