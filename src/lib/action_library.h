// The action library: one built-in per drag-and-drop action of an object event. Most actions
// forward to another family's built-in (looked up by name in the function table) or to the
// instance's built-in variables; what they add is the relative flag, the question answers, the
// score, lives and health composites and the action particle system.
#pragma once

#include <cstdint>

class CInstance;

// Registers the "Action.." group in its fixed order and resets the action particle system.
void InitActionFunctions();

// What the actions need of the world that no built-in offers; the composition root fills it.
// Entries left null do nothing (an instance is then not created, a wrap does not happen).
struct ActionWorldOps {
  bool (*objectExists)(int32_t object) = nullptr;
  // Creates an instance in the current room and runs its create event; with motion, speed and
  // then direction are set before that event. Reports a missing object itself.
  void (*createInstance)(int32_t object, float x, float y, const float* speedDirection) = nullptr;
  // The wrap of the wrap action: by sprite size, in the direction of motion.
  void (*wrap)(CInstance* self, bool horizontal, bool vertical) = nullptr;
  // The room drawn and the frame presented, then a new frame begun (the sleep action's redraw).
  void (*redraw)() = nullptr;
};
void Action_SetWorldOps(const ActionWorldOps* ops);  // null empties the table

// The opener the web-page action hands its address to: the desktop's, through
// PlatformServiceHooks.shellOpen when a test records it.
using ActionUrlOpener = bool (*)(const char* address);
// Only web and mail addresses are handed on: the platform opener also starts programs.
bool Action_IsWebAddress(const char* address);

// The action particle system and its 16 type and 16 emitter slots (-1: none made).
constexpr int32_t ACTION_PARTICLE_SLOTS = 16;
struct ActionParticleState {
  int32_t system = -1;
  int32_t types[ACTION_PARTICLE_SLOTS];
  int32_t emitters[ACTION_PARTICLE_SLOTS];
};
const ActionParticleState& Action_ParticleState();
// Forgets the system and empties every slot (start-up; tests).
void Action_ResetParticles();
