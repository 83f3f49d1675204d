// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "services/debugger.h"
#include "services/library_init.h"
#include "services/store_binding.h"

inline constexpr HookField kLibraryHookFields[] = {
    {"runCode"},
};

inline constexpr HookField kDebuggerHookFields[] = {
    {"writeCode"},
    {"writeObjects"},
    {"writeScripts"},
    {"writeStrings"},
    {"writeInstance"},
    {"writeCall"},
    {"writeDs"},
    {"evaluate"},
    {"setBreakpoint"},
    {"clearBreakpoints"},
    {"armBreakpoints"},
    {"disarmBreakpoints"},
    {"requestStep"},
    {"cancelLineStep"},
    {"cancelSteps"},
    {"startServer"},
    {"pollServer"},
    {"send"},
    {"pumpMessages"},
    {"runEnding"},
};

inline constexpr HookField kSteamHookFields[] = {
    {"mapCreate"},
    {"mapAddReal"},
    {"mapAddString"},
};
