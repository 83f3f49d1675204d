/*
 * Makes the world state, binds the global names to its parts and puts the parts that belong to a
 * run back to their start.
 */
#include "world/world_state.h"

#include "world/instance.h"
#include "world/room.h"
#include "world/state_dump.h"

WorldState* WorldState_Make() {
  auto* state = new WorldState{};
  // The input part needs its own initialiser on top of the zeroing.
  IO_InitState(&state->input);
  return state;
}

// The names the rest of the runner knows these parts by.
RunState& g_RunState = World_State().run;
EventContext& g_EventContext = World_State().event;
uint64_t& EventStamp = World_State().instances.eventStamp;
int32_t& LastInstanceId = World_State().instances.lastInstanceId;
InstanceList& ObjectChangeList = World_State().instances.objectChanges;
InstanceList& DepthChangeList = World_State().instances.depthChanges;
InstanceList& ActivationChangeList = World_State().instances.activationChanges;
int32_t& LastTileId = World_State().lastTileId;
const uint32_t& ObjectHandlersVersion = World_State().objects.handlersVersion;

void World_ResetRun() {
  WorldState& w = World_State();
  InstanceList_Clear(&w.instances.objectChanges);
  InstanceList_Clear(&w.instances.depthChanges);
  InstanceList_Clear(&w.instances.activationChanges);
  // Assigned in place, so g_RunState, a reference to this member, stays valid and sees the cleared
  // values.
  w.run = RunState{};
  w.main = RunMainState{};
  StateDump_Reset();
}
