// The device on OpenGL 3.3 core. It reproduces the rasterisation rules the drawing code was
// written for: pixel centres on integer coordinates, render targets and textures stored top row
// first, clip depth 0..1, BGRA colours, clears confined to the viewport, the viewport reset when
// target 0 changes, and the fixed-function pipeline in one built-in shader.
#pragma once

#include "gfx/device.h"

namespace gfx {

// Creates the device on the current OpenGL context of the game window (platform/gl_context).
// Null when the context is missing or lacks OpenGL 3.3. `params` gives the back-buffer size.
IDevice* CreateGlDevice(PresentParameters* params);

}  // namespace gfx
