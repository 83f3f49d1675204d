// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "lib/action_library.h"
#include "lib/highscore.h"
#include "lib/platform_builtins_internal.h"
#include "lib/platform_services.h"
#include "lib/resource_builtins.h"
#include "lib/texture_sources.h"

// The tables as their areas hold them.
const ActionWorldOps& Action_WorldOps();
const HighscoreTextHooks& Highscore_TextHooks();
const ResourceBuiltinHooks& ResourceBuiltins_Hooks();
const TextureSourceOps& TextureSources_Get();

inline constexpr HookField kActionWorldOpFields[] = {
    {"objectExists"},
    {"createInstance"},
    {"wrap"},
    {"redraw"},
};

inline constexpr HookField kHighscoreTextHookFields[] = {
    {"draw"},
    {"width"},
};

inline constexpr HookField kPlatformServiceHookFields[] = {
    {"registerDeviceMouse"},
    {"virtualKeySlots"},
    {"virtualKeyFindFree"},
    {"virtualKeySet"},
    {"virtualKeyDelete"},
    {"virtualKeyShow"},
    {"mousePointer"},
    {"setReleaseMode"},
    {"shellOpen", "tests only: a test records what would be opened"},
};

inline constexpr HookField kResourceTableHookFields[] = {
    {"exists"},
    {"name"},
    {"find"},
};

// The audio family is asked only whether a name exists and which index it has.
inline constexpr HookField kAudioResourceTableHookFields[] = {
    {"exists"},
    {"name", "nothing asks an audio resource's name"},
    {"find"},
};

inline constexpr HookField kObjectResourceHookFields[] = {
    {"get"},
    {"set"},
    {"add"},
    {"remove"},
    {"rebuildLists"},
};

inline constexpr HookField kTimeLineResourceHookFields[] = {
    {"remove"},
    {"momentClear"},
    {"clear"},
    {"momentSetScript"},
};

inline constexpr HookField kRoomResourceHookFields[] = {
    {"setField"},
    {"setCaption"},
    {"setCode"},
    {"setBackground"},
    {"setView"},
    {"add"},
    {"duplicate"},
    {"assign"},
    {"instanceAdd"},
    {"instanceClear"},
    {"storedTileAdd"},
    {"tileAdd"},
    {"tileClear"},
};

inline constexpr HookField kSoundResourceHookFields[] = {
    {"add"},
    {"replace"},
    {"remove"},
    {"discard"},
    {"restore"},
    {"kind"},
    {"preload"},
};

inline constexpr HookField kTextureSourceOpFields[] = {
    {"spriteTexture"},
    {"backgroundTexture"},
    {"fontTexture"},
    {"pageEntry"},
    {"imageIndex"},
};
