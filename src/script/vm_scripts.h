// What the machine needs of the script table: the bytecode of a script by index.
#pragma once

#include <cstdint>

class VMBuffer;

struct VMScriptCode {
  VMBuffer* code = nullptr;  // null when the script has no bytecode (native or empty)
  VMBuffer* lines = nullptr;
  const char* lineText = nullptr;
  const char* name = nullptr;
};

// False when no script has that index.
bool VM_FindScript(int32_t index, VMScriptCode* out);
// Number of script indices (for the verifier); -1 when the table is not known.
int32_t VM_ScriptCount();
