// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "data/async_request.h"
#include "data/data_hooks.h"
#include "data/extensions.h"
#include "data/game_data.h"
#include "data/texture_pages.h"

// The tables as their areas hold them.
const AsyncMapHooks& AsyncRequest_MapHooks();
const ExtensionHooks& Extension_Hooks();
const GameDataHooks& GameData_Hooks();

inline constexpr HookField kAsyncMapHookFields[] = {
    {"headerMap"},
    {"destroyMap"},
};

inline constexpr HookField kDataHookFields[] = {
    {"pumpMessages"},
    {"createShader"},
};

inline constexpr HookField kExtensionHookFields[] = {
    {"findScript"},
    {"runScript"},
};

inline constexpr HookField kGameDataHookFields[] = {
    {"registerBuiltins"},
    {"optionsLoaded"},
    {"createGlobalSlots"},
    {"loadVirtualButtons"},
    {"setDebugMode"},
    {"setTrace"},
};

inline constexpr HookField kTexturePageHookFields[] = {
    {"createFromChunks"},
    {"startChunks"},
    {"createFromPixels"},
    {"freeTexture"},
    {"decodeImage"},
    {"freeImage"},
    {"readPixels"},
    {"maxTextureSize", kHookNotAPointer},
};
