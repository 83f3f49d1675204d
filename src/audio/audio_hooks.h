// The audio area's calls up into the areas above it, in one table that the composition root
// (src/main) fills at start-up and the start-up check reads back. Outside the runner (unit tests)
// a field may stay null, and the audio area then does what the field's comment says.
#pragma once

#include <AL/alc.h>

#include <cstdint>
#include <vector>

#include "core/hook_table.h"

struct AudioHooks {
  // The current room's speed in steps per second; false when there is no room. Fades count in
  // steps of that speed (null: 30).
  bool (*roomSpeed)(int32_t* speed) = nullptr;
  // Opens the sound device, adding the attributes its context needs (null: the system's default
  // device).
  ALCdevice* (*openDevice)(std::vector<ALCint>* attributes) = nullptr;
};

// Copies the table.
void Audio_SetHooks(const AudioHooks& hooks);
const AudioHooks& Audio_Hooks();
// Sets one field and keeps the others (Audio_SetHook(&AudioHooks::roomSpeed, RoomSpeed)).
template <class Hook>
void Audio_SetHook(Hook AudioHooks::*field, std::type_identity_t<Hook> hook) {
  HookTable_SetField(Audio_Hooks, Audio_SetHooks, field, hook);
}
