/*
 * Drives a run from start to end: set-up, the frame loop, the one-time ending and the release of
 * the world's tables. The loop lasts while g_RunGlobals.running is set; a quit request or a frame
 * limit clears it. gameStarted and finished make sure the ending runs at most once, and only for a
 * game that Run_Start began.
 */
#include "world/run_main.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/run_globals.h"
#include "world/game_save.h"
#include "world/input_script.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/main_window_proc.h"
#include "world/motion_planning.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/run_step.h"
#include "world/state_dump.h"
#include "world/timeline.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

namespace {

RunMainState& Main() { return World_State().main; }

}  // namespace

void Run_EarlyInit() {
  World_ResetRun();
  World_RegisterCoreInterface();
}

void Run_Start() {
  if (!g_RunGlobals.running) {
    g_RunGlobals.running = true;
    Main().gameStarted = true;
    StartGame();
  }
  g_RunGlobals.running = true;
  g_RunGlobals.debugPaused = false;
  // The main loop's timing starts here.
  Clock_Init();
  Run_ResetFrameTiming();
  if (Core_GeneralLog()) {
    Core_GeneralLog()->Output("**********************************.\n");
    Core_GeneralLog()->Output("Entering main loop.\n");
    Core_GeneralLog()->Output("**********************************.\n");
  }
}

void Run_MainLoop(int32_t stopAfterFrames) {
  for (int32_t frames = 0; g_RunGlobals.running; ++frames) {
    // A limit of 0 runs no frame at all, and a negative one means no limit.
    if (stopAfterFrames >= 0 && frames >= stopAfterFrames) {
      g_RunGlobals.running = false;  // as a quit: the game ends normally
      break;
    }
    Run_Frame();
    InputScript_Frame();
    StateDump_Frame();
    ProcessMessages();
    // Tested after the messages are processed, so a quit requested during a frame or by a message
    // lets that pass finish.
    if (g_RunState.quit_requested) g_RunGlobals.running = false;
  }
}

// Marked finished before Run_EndGame, so a nested or repeated call returns at once.
void Run_Finish() {
  if (Main().finished) return;
  Main().finished = true;
  g_RunGlobals.running = false;
  if (Main().gameStarted) Run_EndGame();
}

void Run_DebugStep() {
  if (g_RunGlobals.running && g_RunGlobals.debugPaused) Run_FrameUntimed();
}

// A fatal error ends the game with -1; the process's exit status keeps its low byte.
int Run_ExitCode() { return g_RunState.fatal_ended ? kFatalExitCode : 0; }

// RoomFlow_Free precedes Room_Free because kept rooms share the templates' records and code.
void World_FreeAll() {
  Game_ClearQueuedLoad();
  RoomFlow_Free();
  InstanceHash::Clear(1);
  InstanceList_Free(&ObjectChangeList);
  InstanceList_Free(&DepthChangeList);
  InstanceList_Free(&ActivationChangeList);
  ObjectLists_Free();
  Room_Free();
  Object_Free();
  TimeLine_Free();
  MotionGrid_FreeAll();
}

