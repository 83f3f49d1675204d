// The services of other areas that the frame and the step call at their fixed places: input,
// the platform services, network, Steam, audio, asynchronous completions, particles, room
// drawing, collision tests. The composition root fills the table (runner wiring); an entry left
// null is skipped, or the world's own stand-in runs where one is named below.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

enum class KeyState : int32_t { Held = 0, Pressed = 1, Released = 2 };

struct WorldHooks {
  // Frame.
  void (*audioTick)() = nullptr;        // once per frame, before the step
  void (*pumpMessages)() = nullptr;     // window messages (stand-in: the window's close request)
  void (*debuggerPoll)() = nullptr;     // after the frame
  void (*graphicsReset)() = nullptr;    // a pending device reset, before the frame begins
  void (*drawVirtualKeys)() = nullptr;  // after the step, before the frame ends
  void (*beginFrame)() = nullptr;       // the graphics layer opens the frame
  void (*endFrame)(bool present) = nullptr;

  // Step stage 3: input state copied, then the platform services' step.
  void (*ioUpdate)() = nullptr;
  void (*platformTick)() = nullptr;
  // Stage 4: whether the game window is the active one (null: always).
  bool (*windowActive)() = nullptr;
  // Stage 8: network, then Steam callbacks.
  void (*networkTick)() = nullptr;
  void (*steamTick)() = nullptr;
  // Stage 11: key states for key codes 8..255 (null: no key is ever down).
  bool (*keyState)(int32_t key, KeyState state) = nullptr;
  // Stage 12, 13: joystick and mouse stages of the input layer (null: nothing raised).
  void (*joystickEvents)() = nullptr;
  void (*mouseEvents)() = nullptr;
  // Stage 15: a room physics world steps instead of the built-in motion; true when it stepped.
  bool (*physicsStep)(bool anyPath) = nullptr;
  // Stage 17: asynchronous completions, each of which raises its events itself.
  void (*asyncEvents)() = nullptr;
  // Stage 18: precise collision of two instances (null: bounding boxes overlap).
  bool (*instancesCollide)(CInstance* a, CInstance* b) = nullptr;
  // Stage 20: particle systems with automatic update.
  void (*particlesUpdate)() = nullptr;
  // Stage 21: room drawing (null: the draw and draw-GUI events by depth).
  void (*drawRoom)() = nullptr;
  // Room start: the input state is cleared; effects cleared.
  void (*ioClear)() = nullptr;
  void (*roomStartReset)() = nullptr;
  // Room end: the virtual keys are deleted.
  void (*roomEndReset)() = nullptr;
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
  // The window is fitted to the room being entered (room drawing).
  void (*fitWindowToRoom)() = nullptr;
  // Debug mode only (null otherwise): the debug form is made at game start, refreshed at the
  // end of every step, drawn after every frame (paused ones too) and closed at game end.
  void (*debugFormCreate)() = nullptr;
  void (*debugFormUpdate)() = nullptr;
  void (*debugFormFrame)() = nullptr;
  void (*debugFormClose)() = nullptr;
};

void World_SetHooks(const WorldHooks& hooks);
const WorldHooks& World_Hooks();
