/*
 * Checks the frame cycle, the letterbox and the reset logic against a recording device, so
 * assertions read logged draws, presents and bound targets instead of pixels. Starting a frame
 * binds the screen texture; ending it copies that texture onto the back buffer and, if asked,
 * presents. Antialias and window-size settings wait in pending fields of g_Graphics for
 * Graphics::Reset. That state is global, so the tests without the fixture put a default one back
 * themselves.
 */
#include <gtest/gtest.h>

#include "recording_fixture.h"

using namespace gfx;

using Frames = RecordingGraphics;

TEST_F(Frames, FrameDrawsIntoTheScreenTextureAndBlitsItToTheBackBuffer) {
  ASSERT_TRUE(GR_D3D_StartFrame());
  EXPECT_EQ(dev().renderTargets[0], g_Graphics.screenTexture->colourSurface);
  GR_D3D_StartFrame();  // nested: nothing more happens
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), 1);
  // Drops what was logged so far, so the single draw expected below can only come from ending the
  // frame.
  dev().ClearRecords();
  ASSERT_TRUE(GR_D3D_EndFrame(true));
  EXPECT_EQ(dev().presents, 1);
  ASSERT_EQ(dev().draws.size(), 1u);  // the copy onto the back buffer
  EXPECT_EQ(dev().draws[0].kind, PT_TRIANGLEFAN);
  EXPECT_EQ(dev().draws[0].texture, g_Graphics.screenTexture->texture);
  EXPECT_FALSE(g_Graphics.firstShow);
  EXPECT_EQ(g_Graphics.sceneDepth, 0);
}

TEST_F(Frames, EndWithoutPresentStillAdvancesThePool) {
  uint64_t frame = g_Batcher.frame;
  GR_D3D_StartFrame();
  GR_D3D_EndFrame(false);
  EXPECT_EQ(dev().presents, 0);
  EXPECT_EQ(g_Batcher.frame, frame + 1);
}

TEST_F(Frames, ASurfaceLeftBoundMeansNoPictureThisFrame) {
  PlatformTexture* surface = GR_PlatformTexture_Create(8, 8, 1, 1, 6);
  GR_D3D_StartFrame();
  GR_D3D_PushRenderTargets();
  GR_D3D_SetRenderTarget(0, surface);
  dev().ClearRecords();
  // The pushed target is still bound here, so the copy is skipped, yet the stack is unwound to
  // depth 0.
  GR_D3D_EndFrame(true);
  EXPECT_TRUE(dev().draws.empty());
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), 0);
  GR_PlatformTexture_Free(surface);
}

TEST(Letterbox, KeepAspectCentresTheGame) {
  struct Case {
    bool keep;
    // At 1920 x 1080 the 1024 x 640 game scales to 1728 x 1080, leaving (1920 - 1728) / 2 = 96
    // each side. At 1024 x 1000 it leaves (1000 - 640) / 2 = 180 above and below.
    int bw, bh, x, y;
  } cases[] = {{true, 1920, 1080, 96, 0}, {false, 1920, 1080, 0, 0}, {true, 1024, 1000, 0, 180}, {true, 1024, 640, 0, 0}};
  for (const Case& c : cases) {
    g_Graphics.screenWidth = 1024;
    g_Graphics.screenHeight = 640;
    g_Graphics.backBufferWidth = c.bw;
    g_Graphics.backBufferHeight = c.bh;
    g_Graphics.keepAspect = c.keep;
    int x, y;
    GR_D3D_GetLetterbox(&x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  g_Graphics = GraphicsDeviceState();
}

TEST_F(Frames, AntialiasSettingsApplyAtTheNextReset) {
  GR_D3D_SetAntialias(3);
  EXPECT_EQ(g_Graphics.pendingMultiSample, 0u);
  EXPECT_EQ(g_Graphics.pendingSwapEffect, uint32_t(SWAPEFFECT_COPY));
  GR_D3D_SetAntialias(8);  // the recording adapter supports 2 and 4 only
  // An unsupported count is stored as given; the reset is what drops it to 0.
  EXPECT_EQ(g_Graphics.pendingMultiSample, 8u);
  ASSERT_TRUE(Graphics::Reset());
  EXPECT_EQ(g_Graphics.pendingMultiSample, 0u);
  // 260 is 0x104, whose low byte is 4.
  GR_D3D_SetAntialias(4 + 256);  // taken as a byte
  EXPECT_EQ(g_Graphics.pendingMultiSample, 4u);
  EXPECT_EQ(g_Graphics.multiSampleMask, 2u | 4u);
}

TEST(DeviceStart, IntelAdaptersSwitchToManualClearsUnlessVanilla) {
  struct Case {
    const char* description;
    bool vanilla, manual;
  } cases[] = {{"Mesa INTEL(R) UHD", false, true}, {"Mesa Intel", true, false}, {"llvmpipe", false, false}};
  for (const Case& c : cases) {
    GR_D3D_SetCommandLineSwitches(false, false, c.vanilla);
    g_Graphics.adapters.clear();
    g_Graphics.adapters.push_back({});
    g_Graphics.adapters[0].description = c.description;
    GR_D3D_CheckIntel();
    EXPECT_EQ(g_Graphics.manualClear, c.manual) << c.description;
    // Clears manualClear, so a true from one case can't carry into the next.
    g_Graphics = GraphicsDeviceState();
  }
}

TEST_F(Frames, ANewWindowSizeTakesEffectAtTheReset) {
  g_Graphics.pendingWindowWidth = 40;
  g_Graphics.pendingWindowHeight = 30;
  ASSERT_TRUE(Graphics::Reset());
  EXPECT_EQ(GR_D3D_GetScreenWidth(), 40);
  EXPECT_EQ(GR_D3D_GetScreenHeight(), 30);
  EXPECT_EQ(g_Graphics.screenTexture->Width(), 40);
  EXPECT_EQ(g_Graphics.backBufferWidth, 40);
  EXPECT_EQ(g_Matrices.areaWidth, 40);
  // -1 means no size is waiting.
  EXPECT_EQ(g_Graphics.pendingWindowWidth, -1);

  // Full screen: the back buffer takes the desktop, the game screen keeps its size.
  g_Graphics.fullScreen = true;
  g_Graphics.adapters[0].desktopWidth = 1920;
  g_Graphics.adapters[0].desktopHeight = 1080;
  ASSERT_TRUE(Graphics::Reset());
  EXPECT_EQ(g_Graphics.backBufferWidth, 1920);
  EXPECT_EQ(g_Graphics.sharedSection[0], 1);
  EXPECT_EQ(g_Graphics.screenTexture->Width(), 40);
  // Between frames target 0 has the back buffer's width, not the screen texture's 40.
  EXPECT_EQ(dev().renderTargets[0]->Width(), 1920u);
}
