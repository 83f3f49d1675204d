// display_aa reads the graphics device. Kept apart: the device header and the game-data header
// both name the header's info flags, so one unit cannot include both.
#include <cstdint>

#include "gfx/graphics_device.h"

int32_t BuiltinVariables_DisplayAA() { return static_cast<int32_t>(g_Graphics.multiSampleMask); }
