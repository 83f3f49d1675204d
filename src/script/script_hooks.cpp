/*
 * Keeps the hook table in the machine's state, replaced whole.
 */
#include "script/script_hooks.h"

#include "script/script_state.h"

void Script_SetHooks(const ScriptHooks& hooks) { Script_State().vm.hooks = hooks; }
const ScriptHooks& Script_Hooks() { return Script_State().vm.hooks; }
