#include "core/core_state.h"

// Made on first use and never destroyed: code running while the process ends may still ask.
CoreState* CoreState_Make() {
  auto* state = new CoreState{};
  state->world = World_EmptyInterface();
  return state;
}

// The name the rest of the runner knows the run-time globals by.
RunGlobals& g_RunGlobals = Core_State().runGlobals;
RunGlobals& Run_Globals() { return Core_State().runGlobals; }
