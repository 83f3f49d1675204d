// The machine's view of the script table.
#include "script/vm_scripts.h"

#include "script/code_object.h"
#include "script/script_table.h"

int32_t VM_ScriptCount() { return Script_Count(); }
