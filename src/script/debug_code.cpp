/*
 * Writes the code objects and the scripts to a debug buffer, each as a count followed by records.
 * The count's place is reserved first and patched at the end, when the number of records is known.
 */
#include "script/debug_code.h"

#include "core/buffer.h"
#include "core/debug_records.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/script_table.h"

uint32_t Debug_CodeIdentity(const CCode* code) {
  // A null code object has identity 0, so a script without one can still be written.
  return code != nullptr ? VM_CodeIdentity(code->m_pVM) : 0;
}

void Debug_WriteCode(IBuffer* buffer) {
  const int32_t at = Debug_BeginCount(buffer);
  uint32_t count = 0;
  for (const CCode* c = CCode::IndexedHead(); c != nullptr; c = c->m_pNext, ++count) {
    buffer->WriteU32(static_cast<uint32_t>(c->m_codeIndex));
    Debug_WriteString(buffer, c->m_name);
    // Native code has no bytecode: an empty block.
    const VMBuffer* vm = c->m_pVM;
    Debug_WriteBytes(buffer, vm ? vm->data : nullptr, vm && vm->length > 0 ? static_cast<uint32_t>(vm->length) : 0);
  }
  Debug_PatchU32(buffer, at, count);
}

void Debug_WriteScripts(IBuffer* buffer) {
  const int32_t at = Debug_BeginCount(buffer);
  uint32_t count = 0;
  for (int32_t i = 0; i < Script_Count(); ++i) {
    const CScript* s = Script_Data(i);
    // Skipped scripts are not counted, which keeps the patched count equal to the records written.
    if (s == nullptr || s->m_codeIndex < 0) continue;
    buffer->WriteU32(static_cast<uint32_t>(s->m_codeIndex));
    buffer->WriteU32(Debug_CodeIdentity(s->m_pCode));
    Debug_WriteString(buffer, s->m_pName);
    ++count;
  }
  Debug_PatchU32(buffer, at, count);
}
