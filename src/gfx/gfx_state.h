// The graphics layer's mutable state in one struct with one accessor: the device and its
// wiring, the matrices, the render-state cache and what the device holds, the platform
// textures with the render-target stack, and the vertex batcher. The names the rest of the
// runner uses (g_Graphics, g_Matrices, g_Batcher, ...) are references into it.
//
// What stays apart: each drawing family (fonts, text, primitives, surfaces, 3-D, models, shaders,
// texture pages) keeps its own small state beside its code, reached through that file's accessor.
#pragma once

#include <cstdint>

#include "gfx/d3d_types.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"

// The render targets set by surface_set_target, innermost last.
struct RenderTargetLevel {
  gfx::ISurface* colour[4];
  gfx::ISurface* depth;
};

struct PlatformTextureState {
  RenderTargetLevel targetStack[8]{};
  int targetDepth = 0;
  const uint8_t* builtinTable = nullptr;  // the built-in textures' table, for the lazy loads
  uint32_t builtinSize = 0;
  gfx::ITexture* stageTextures[9] = {};  // last texture given to each stage, for the change count
};

// What the device holds, per device render state and per sampler stage.
struct DeviceValue {
  bool known = false;
  uint32_t value = 0;
};
struct DeviceCacheState {
  DeviceValue states[gfx::kRenderStateCount]{};
  DeviceValue samplers[8][4]{};
};

struct GfxState {
  GraphicsDeviceState graphics{};
  GraphicsHooks hooks{};
  MatrixState matrices{};
  PlatformTexture* platformTextures = nullptr;  // newest first
  PlatformTextureState textures{};
  RenderStateCache renderStates{};
  DeviceLayerFlags deviceLayerFlags{};
  DrawSettings drawSettings{};
  DeviceCacheState deviceCache{};
  BatcherState batcher{};
  int batchTextureStage = 0;
};

GfxState& Gfx_State();
