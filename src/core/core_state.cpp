#include "core/core_state.h"

// The name the rest of the runner knows the run-time globals by.
RunGlobals& g_RunGlobals = Core_State().runGlobals;
RunGlobals& Run_Globals() { return Core_State().runGlobals; }

void Core_SetHooks(const CoreHooks& hooks) { Core_State().hooks = hooks; }
const CoreHooks& Core_Hooks() { return Core_State().hooks; }
