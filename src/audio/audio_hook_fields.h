// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "audio/audio_hooks.h"
#include "core/hook_table.h"

inline constexpr HookField kAudioHookFields[] = {
    {"roomSpeed"},
    {"openDevice", "the runner opens the system's default device; tests open a loopback device"},
};
