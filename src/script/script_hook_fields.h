// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "script/code_object.h"
#include "script/script_hooks.h"

inline constexpr HookField kScriptHookFields[] = {
    {"pumpMessages"},
    {"fatalExit"},
    {"extensionCall"},
    {"treeExtensionCall"},
    {"messageBox", "the runner shows the platform's message box; tests record the text instead"},
    {"pauseLoop", "set while the remote debugger is attached"},
};

// Checked only while code indices run the game data's bytecode (no compiled game code).
inline constexpr HookField kCodeIndexSourceFields[] = {
    {"bytecode"},
    {"sourceText"},
    {"lineInfo"},
    {"strings", kHookNotAPointer},
    {"stringCount", kHookNotAPointer},
};
