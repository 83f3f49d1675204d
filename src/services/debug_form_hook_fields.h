// The debug form's hook table, field by field, for the start-up check that the runner left no
// hook unset (core/hook_table.h). Apart from the area's other tables: the form's header and the
// debugger's cannot be included together.
#pragma once

#include "core/hook_table.h"
#include "services/debug_form.h"

inline constexpr HookField kDebugFormHookFields[] = {
    {"readBuiltin"},
    {"globals"},
    {"slotVariables"},
    {"instanceVariables"},
    {"findInstance"},
    {"instances"},
    {"evaluate"},
    {"setClipboard"},
    {"counters"},
    {"mouseInstance"},
    {"runStart"},
    {"debugStep"},
    {"requestRestart"},
    {"runFrame"},
    {"endGame"},
};
