// All mutable state of the world in one struct with one accessor: the run state, the event
// being run, instances and their hash, objects, rooms, time lines, input, particles, the frame
// driver's timing and the wiring the composition root fills. Each part's type sits in a header
// beside the file that works on it; that file reaches its part through World_State().
//
// What stays outside: the rigid-body state of the physics module (a library of its own, loaded
// at run time, that cannot see this struct), and scratch buffers local to one function whose
// contents never outlive the call.
#pragma once

#include <cstdint>

#include "world/event_context.h"
#include "world/game_save_state.h"
#include "world/input_script_state.h"
#include "world/instance_hash_state.h"
#include "world/instance_state.h"
#include "world/io_input.h"
#include "world/main_window_proc_state.h"
#include "world/motion_planning_state.h"
#include "world/mouse_events_state.h"
#include "world/object_events_state.h"
#include "world/object_state.h"
#include "world/particles.h"
#include "world/physics_module_state.h"
#include "world/profiler_state.h"
#include "world/room_draw_state.h"
#include "world/room_flow_state.h"
#include "world/room_requests_state.h"
#include "world/room_table_state.h"
#include "world/run_main_state.h"
#include "world/run_state.h"
#include "world/run_step_state.h"
#include "world/state_dump_state.h"
#include "world/timeline_state.h"
#include "world/world_wiring.h"

// Every member is value-initialised ({}), so parts without their own initialisers start zeroed
// as the namespace-scope variables they replace did.
struct WorldState {
  // The run: current room, pending room change, quit request, counters.
  RunState run{};
  RunMainState main{};
  FrameTiming frameTiming{};
  EventContext event{};
  // Instances, objects, rooms and time lines.
  InstanceState instances{};
  InstanceHashState instanceHash{};
  ObjectTableState objects{};
  ObjectListsState objectLists{};
  RoomTableState rooms{};
  RoomFlowState roomFlow{};
  TransitionState transitions{};
  TimeLineState timeLines{};
  int32_t lastTileId = 0;  // set from the game-data header
  GameSaveState saves{};
  // Input, the window and the mouse stage.
  InputState input{};
  InputScriptState inputScript{};
  MainWindowState mainWindow{};
  MouseStageState mouse{};
  // Motion planning, particles, the physics module's link.
  MotionPlanningState motionPlanning{};
  ParticleState particles{};
  PhysicsLink physicsLink{};
  // Drawing, profiling and the state dump.
  RoomDrawState roomDraw{};
  ProfilerState profiler{};
  StateDumpState dump{};
  // What the composition root connected.
  WorldWiring wiring{};
};

// Made on first use and never destroyed, as the input state before it: code running at exit
// may still reach it after other statics are gone.
WorldState* WorldState_Make();
inline WorldState& World_State() {
  static WorldState* state = WorldState_Make();
  return *state;
}

// Back to the state of a run that has not begun: the change lists emptied (storage kept), the
// run state, the main loop's flags and the state dump cleared. Tables loaded from the game data
// and the wiring stay.
void World_ResetRun();
