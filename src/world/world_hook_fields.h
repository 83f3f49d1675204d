// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "world/builtin_variables.h"
#include "world/io_input.h"
#include "world/main_window_proc.h"
#include "world/state_dump.h"
#include "world/world_hooks.h"
#include "world/world_resources.h"

// The tables as their areas hold them.
const MainWindowHooks& MainWindow_Hooks();

inline constexpr HookField kBuiltinVariableSourceFields[] = {
    {"fpsReal"},
    {"asyncLoad"},
    {"actionRelative"},
    {"registerOsVariables"},
};

inline constexpr HookField kInputHookFields[] = {
    {"pollGamepads"},
    {"releaseGamepads"},
    {"guiSize"},
    {"readJoystick", "tests only: a test's joysticks stand in for the platform's"},
};

inline constexpr HookField kStateDumpSourceFields[] = {
    {"counters"},
    {"lists"},
};

inline constexpr HookField kMainWindowHookFields[] = {
    {"raisePauseEvent"},
};

inline constexpr HookField kWorldHookFields[] = {
    {"audioTick"},
    {"debuggerPoll"},
    {"platformTick"},
    {"networkTick"},
    {"steamTick"},
    {"physicsStep"},
    {"asyncEvents"},
    {"runLibraryInit"},
    {"extensionsInit"},
    {"extensionsFinal"},
    {"physicsRoomMade"},
    {"physicsRoomFreed"},
    {"physicsBodyMade"},
    {"physicsBodyFreed"},
    {"debugFormCreate", "debug mode only"},
    {"debugFormUpdate", "debug mode only"},
    {"debugFormFrame", "debug mode only"},
    {"debugFormClose", "debug mode only"},
};

inline constexpr HookField kWorldResourceQueryFields[] = {
    {"spriteFrames"},
    {"spriteBox"},
    {"pathLength"},
    {"pathPoint"},
};
