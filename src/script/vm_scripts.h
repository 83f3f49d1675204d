// What the machine needs of the script table: the bytecode of a script by index.
#pragma once

#include <cstdint>

#include "script/code_object.h"
#include "script/script_state.h"
#include "script/script_table.h"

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

// Forgets every remembered look-up (as a change to the table would).
inline void VM_ForgetScripts() { Script_NoteChange(); }

// The script's entry, valid until the next look-up; null when no script has that index.
// Remembered by index while the script table counts no change (ScriptTableState::changes): each
// script is looked up once, whatever runs between its calls and across activations. So whatever
// sets or replaces a script's code (its CCode, or that code's bytecode, lines or name) must say
// so with Script_NoteChange, as the script table's own loads and compiles do.
inline VMScriptCacheEntry* VM_FindScriptCached(int32_t index) {
  ScriptState& state = Script_State();
  VMScriptCacheEntry& e = state.vm.scriptCache[index & 63];
  if (__builtin_expect(e.index == index && e.epoch == state.scripts.changes, 1)) return &e;
  VMScriptCode found;
  if (!VM_FindScript(index, &found)) return nullptr;
  e = VMScriptCacheEntry{index, state.scripts.changes, found};
  return &e;
}

// Number of script indices (for the verifier); -1 when the table is not known.
int32_t VM_ScriptCount();
