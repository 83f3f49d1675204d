// The hook tables of this area, field by field, for the start-up check that the runner left
// no hook unset (core/hook_table.h): every field in declaration order; a field that may stay
// null in the real runner says why. A field added to a table without its line here stops the
// check from compiling.
#pragma once

#include "core/hook_table.h"
#include "gfx/font.h"
#include "gfx/graphics_hooks.h"
#include "gfx/shaders.h"

inline constexpr HookField kFontServiceFields[] = {
    {"readFile"},
    {"spriteExists"},
    {"spriteFrameCount"},
    {"spriteSize"},
    {"frameColumns"},
    {"drawFrame"},
    {"drawFrameGeneral"},
};

inline constexpr HookField kGraphicsHookFields[] = {
    {"processMessages"},
    {"profilerBeginFrame"},
    {"profilerEndFrame"},
    {"profilerSummary"},
    {"overlayBegin"},
    {"overlayEnd"},
    {"windowColour"},
    {"freeAllSurfaces"},
    {"clearTextureTable"},
    {"getActiveShader"},
    {"setActiveShader"},
    {"uploadShaderMatrices"},
    {"vertexFormatStride"},
    {"setVertexFormat"},
    {"resolveSavePath"},
    {"makeDevice", "tests only: a test's recording device stands in for the window's OpenGL device"},
};

inline constexpr HookField kShaderHookFields[] = {
    {"reportFatal"},
    {"lighting"},
};
