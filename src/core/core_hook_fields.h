// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "core/buffer.h"
#include "core/builtin_table.h"
#include "core/core_hooks.h"
#include "core/current_room.h"
#include "core/error_report.h"
#include "core/world_interface.h"

// The tables as their areas hold them.
const BufferFileHooks& Buffer_FileHooks();

inline constexpr HookField kBufferFileHookFields[] = {
    {"readFile"},
    {"writeFile"},
};

inline constexpr HookField kCoreHookFields[] = {
    {"pumpMessages"},
    {"showMessage"},
    {"findResource"},
    {"indexError"},
};

inline constexpr HookField kFunctionLookupHookFields[] = {
    {"findScript"},
    {"findExtensionFunction"},
    {"extensionArgCount"},
};

inline constexpr HookField kCurrentRoomOpFields[] = {
    {"width"},
    {"height"},
    {"backgroundExists"},
    {"findTileIndex"},
    {"getTile"},
    {"setTile"},
    {"addTile"},
    {"deleteTile"},
    {"deleteTilesAt"},
    {"findTileAt"},
    {"layerHide"},
    {"layerShow"},
    {"layerShift"},
    {"layerDelete"},
    {"layerDeleteAt"},
    {"layerFind"},
    {"layerDepth"},
};

inline constexpr HookField kWorldInterfaceFields[] = {
    {"isActive"},
    {"isMarkedDestroyed"},
    {"instanceId"},
    {"objectIndexOf"},
    {"valueSlots"},
    {"variableList"},
    {"findById"},
    {"roomFirst"},
    {"roomNext"},
    {"familyFirst"},
    {"familyNext"},
    {"changeCount"},
    {"changeAt"},
    {"currentEvent"},
    {"objectName"},
    {"timelineName"},
    {"clearInput"},
    {"setRoomChangeCode"},
    {"requestQuit"},
    {"performEvent"},
    {"performEventFrom"},
    {"objectParent"},
    {"familyActive", "a world with only the walk by cursor gets one made of it when it registers"},
};

inline constexpr HookField kErrorHookFields[] = {
    {"showDialog"},
    {"leaveFullScreen"},
    {"debuggerRefresh"},
    {"vmState"},
    {"vmFrame"},
};
