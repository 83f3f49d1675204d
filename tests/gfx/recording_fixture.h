// Opens the graphics layer on a RecordingDevice and puts every module state back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/recording_device.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"
#include "platform/display.h"

// Set whenever the graphics layer makes its device. Close clears it without deleting the device.
inline gfx::RecordingDevice* g_recording = nullptr;

inline gfx::IDevice* MakeRecordingDevice(gfx::PresentParameters* pp) {
  g_recording = new gfx::RecordingDevice(pp->backBufferWidth, pp->backBufferHeight);
  return g_recording;
}

class RecordingGraphics : public ::testing::Test {
 protected:
  void SetUp() override { Open(64, 48); }
  void TearDown() override { Close(); }

  static void Open(int w, int h, uint32_t infoFlags = 0) {
    // The hook must be in place before GR_D3D_Init, which makes its device through it.
    g_GraphicsHooks.makeDevice = MakeRecordingDevice;
    g_Graphics.screenWidth = w;
    g_Graphics.screenHeight = h;
    ASSERT_TRUE(GR_D3D_Init(w, h, infoFlags));
    ASSERT_NE(g_recording, nullptr);
  }

  static void Close() {
    GR_D3D_FreeScreenTexture();
    GR_D3D_Shutdown();
    while (g_PlatformTextures) GR_PlatformTexture_Free(g_PlatformTextures);
    // The globals are overwritten only after the shutdown and the freeing of textures, which may
    // still need them. The loop above ends only because each free takes its texture off the list.
    g_Graphics = GraphicsDeviceState();
    g_Matrices = MatrixState();
    g_RenderStateCache = RenderStateCache();
    g_DrawSettings = DrawSettings();
    g_GraphicsHooks = GraphicsHooks();
    g_recording = nullptr;
    platform::Display_Shutdown();
  }

  gfx::RecordingDevice& dev() { return *g_recording; }

  // Appends a textured quad (two triangles) to the batch.
  static bool Quad(const PlatformTexture* t, float x, float y, float size) {
    auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(gfx::PT_TRIANGLELIST, t, 24, 6));
    if (!v) return false;
    // Corners of a unit square, used both as texture coordinates and, scaled, as positions. The
    // triangles share the diagonal from (0, 0) to (1, 1). Quad(t, 10, 20, 4) puts its third vertex
    // at (14, 24).
    const float c[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) v[i] = {x + c[i][0] * size, y + c[i][1] * size, 0, 0xFFFFFFFFu, c[i][0], c[i][1]};
    return true;
  }
};
