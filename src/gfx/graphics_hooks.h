// Calls the graphics layer makes into the areas above it (the frame driver, the profiler, the
// window procedure, the texture and surface tables, shaders). Each area registers its entries
// at start-up; an entry left empty does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {
class IDevice;
struct PresentParameters;
}  // namespace gfx

struct GraphicsHooks {
  // One pass of the window's message pump.
  void (*processMessages)() = nullptr;
  // Profiler frame start and end; the end may draw its overlay into the screen texture.
  void (*profilerBeginFrame)() = nullptr;
  void (*profilerEndFrame)() = nullptr;
  // Prints the profiler's frame-rate summary (when the screen texture is freed at shutdown).
  void (*profilerSummary)() = nullptr;
  // Overlay drawing set-up around the end-of-frame copy.
  void (*overlayBegin)() = nullptr;
  void (*overlayEnd)() = nullptr;
  // The window colour that fills the bars around the game picture (BGR, no alpha).
  uint32_t (*windowColour)() = nullptr;
  // Frees every surface of the surface table (before a device reset).
  void (*freeAllSurfaces)() = nullptr;
  // Empties the texture table (at device creation).
  void (*clearTextureTable)() = nullptr;
  // The active shader (-1 none), to switch shaders off and back around manual clears.
  int (*getActiveShader)() = nullptr;
  void (*setActiveShader)(int shader) = nullptr;
  // Hands the five matrices to the active shader after a matrix change.
  void (*uploadShaderMatrices)() = nullptr;
  // Vertex formats made by scripts (ids with bit 0x1000000): stride, and making one current.
  uint32_t (*vertexFormatStride)(uint32_t id) = nullptr;
  void (*setVertexFormat)(uint32_t id) = nullptr;
  // Resolves a file name that scripts write (PNG files) into the save area and creates its
  // folders; false when the name is refused. Without it the name is used as it is.
  bool (*resolveSavePath)(char* out, size_t outSize, const char* name) = nullptr;
  // Makes the device for the given present parameters (null: the OpenGL device on the game
  // window, GR_D3D_CreateGlDeviceOnWindow).
  gfx::IDevice* (*makeDevice)(gfx::PresentParameters* params) = nullptr;
};

extern GraphicsHooks& g_GraphicsHooks;  // in the graphics state
