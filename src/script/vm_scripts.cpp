// The machine's view of the script table.
#include "script/vm_scripts.h"

#include "script/code_object.h"
#include "script/script_table.h"

bool VM_FindScript(int32_t index, VMScriptCode* out) {
  CScript* s = Script_Data(index);
  if (!s) return false;
  *out = VMScriptCode{};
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

int32_t VM_ScriptCount() { return Script_Count(); }
