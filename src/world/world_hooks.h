// The services of areas above the world that the frame and the step call at their fixed places:
// audio, the platform services, network, Steam, asynchronous completions, the physics module, the
// action library and extensions, the debugger and the debug form. What lives in the world or
// below it (input, window messages, particles, room drawing, collisions, the graphics frame) is
// called directly. The composition root fills the table (runner wiring); an entry left null is
// skipped.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

struct WorldHooks {
  // Frame: the audio system once per frame, before the step; the debugger after the frame.
  void (*audioTick)() = nullptr;
  void (*debuggerPoll)() = nullptr;

  // Step stage 3: the platform services' step, after the input state is copied.
  void (*platformTick)() = nullptr;
  // Stage 8: network, then Steam callbacks.
  void (*networkTick)() = nullptr;
  void (*steamTick)() = nullptr;
  // Stage 15: a room physics world steps instead of the built-in motion; true when it stepped.
  bool (*physicsStep)(bool anyPath) = nullptr;
  // Stage 17: asynchronous completions, each of which raises its events itself.
  void (*asyncEvents)() = nullptr;
  // Game start: the action library's initialisation code, then the extensions' init functions
  // (false stops the start); game end: their final functions.
  void (*runLibraryInit)() = nullptr;
  bool (*extensionsInit)() = nullptr;
  bool (*extensionsFinal)() = nullptr;
  // Room physics (null: no room has a world): a run-time room's world made from its source
  // room's world or its own settings, and deleted; an instance's body (re)made from its
  // object's shape, and freed.
  void (*physicsRoomMade)(CRoom* room, const CRoom* source) = nullptr;
  void (*physicsRoomFreed)(CRoom* room) = nullptr;
  void (*physicsBodyMade)(CInstance* inst, CRoom* room) = nullptr;
  void (*physicsBodyFreed)(CInstance* inst) = nullptr;
  // Debug mode only (null otherwise): the debug form is made at game start, refreshed at the
  // end of every step, drawn after every frame (paused ones too) and closed at game end.
  void (*debugFormCreate)() = nullptr;
  void (*debugFormUpdate)() = nullptr;
  void (*debugFormFrame)() = nullptr;
  void (*debugFormClose)() = nullptr;
};

// The one place the room physics entries are filled in: the physics module offers its own and
// the runner the forwarders that reach the module once it is open.
inline void WorldHooks_SetPhysics(WorldHooks* hooks, bool (*step)(bool anyPath),
                                  void (*roomMade)(CRoom* room, const CRoom* source), void (*roomFreed)(CRoom* room),
                                  void (*bodyMade)(CInstance* inst, CRoom* room), void (*bodyFreed)(CInstance* inst)) {
  hooks->physicsStep = step;
  hooks->physicsRoomMade = roomMade;
  hooks->physicsRoomFreed = roomFreed;
  hooks->physicsBodyMade = bodyMade;
  hooks->physicsBodyFreed = bodyFreed;
}

void World_SetHooks(const WorldHooks& hooks);
const WorldHooks& World_Hooks();
