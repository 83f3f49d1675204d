#include "gfx/gfx_state.h"

// Made on first use and never destroyed: the device may still be asked while the process ends.
GfxState& Gfx_State() {
  static GfxState* state = new GfxState{};
  return *state;
}

// The names the rest of the runner knows these parts by.
GraphicsDeviceState& g_Graphics = Gfx_State().graphics;
GraphicsHooks& g_GraphicsHooks = Gfx_State().hooks;
MatrixState& g_Matrices = Gfx_State().matrices;
PlatformTexture*& g_PlatformTextures = Gfx_State().platformTextures;
RenderStateCache& g_RenderStateCache = Gfx_State().renderStates;
DeviceLayerFlags& g_DeviceLayerFlags = Gfx_State().deviceLayerFlags;
DrawSettings& g_DrawSettings = Gfx_State().drawSettings;
BatcherState& g_Batcher = Gfx_State().batcher;
int& g_BatchTextureStage = Gfx_State().batchTextureStage;
