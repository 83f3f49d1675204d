// The run state of the world: the current room, the pending room-change code, the quit request,
// and the registration of the world's view for the core and the script engine.
#pragma once

#include <cstdint>

class CRoom;

// Room-change codes: -1 none, 0 or more go to that room.
enum : int32_t {
  ROOM_CHANGE_NONE = -1,
  ROOM_CHANGE_END_GAME = -100,
  ROOM_CHANGE_RESTART = -200,
  ROOM_CHANGE_FATAL = -400,
};

struct RunState {
  CRoom* current_room = nullptr;      // the run-time room the step and built-ins use
  int32_t current_room_index = -1;
  int32_t new_room = ROOM_CHANGE_NONE;  // pending room-change code
  bool quit_requested = false;          // stands for the quit message posted to the queue
  int64_t step_counter = 0;             // completed steps since the game started
  uint64_t last_step_time = 0;          // clock reading at the start of the last step
  int64_t delta_time = 0;               // microseconds between the starts of two steps
  int32_t fps = 0;                      // frames counted in the last whole second
  bool fatal_ended = false;             // the run ended through a fatal error
};

extern RunState& g_RunState;  // the world state's run state

void Room_SetCurrent(CRoom* room);
CRoom* Room_Current();
void Run_SetRoomChangeCode(int32_t code);
// Posts the quit request (the message pump turns it into the end of the run).
void Run_RequestQuit();

// Registers the world with the core (instances, rooms, objects, change lists, the event being
// run, the fatal-error requests). Called once at start-up, before any script runs.
void World_RegisterCoreInterface();

