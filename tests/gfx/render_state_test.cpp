/*
 * Checks how render and sampler settings travel from the setters through the state cache to the
 * recording device. A setter only changes the cache; a flush sends what differs from the values
 * last sent, and the tests read the result from the device's records. Fog conversion, ignored
 * indices and a device reset are covered as well.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "recording_fixture.h"

using namespace gfx;

using RenderStates = RecordingGraphics;

TEST_F(RenderStates, RequestingTheOldValueAgainSendsNothing) {
  dev().ClearRecords();
  g_RenderStateCache.SetRenderState(ERS_CULLMODE, 2);
  EXPECT_TRUE(g_RenderStateCache.Dirty());
  // Going back to the value last sent cancels the pending change, so the flush below has nothing
  // to send.
  g_RenderStateCache.SetRenderState(ERS_CULLMODE, g_RenderStateCache.lastSent[ERS_CULLMODE]);
  EXPECT_FALSE(g_RenderStateCache.Dirty());
  GR_D3D_Flush();
  EXPECT_TRUE(dev().renderStateCalls.empty());
}

TEST_F(RenderStates, SettersMapToDeviceValues) {
  struct Case {
    void (*apply)();
    uint32_t state, value;
  } cases[] = {
      {[] { GR_D3D_SetBlendMode(7); }, RS_DESTBLEND, BLEND_INVSRCALPHA},
      {[] { GR_D3D_SetBlendMode(3); }, RS_SRCBLEND, BLEND_ZERO},
      {[] { GR_D3D_SetCulling(true); }, RS_CULLMODE, CULL_CCW},
      {[] { GR_D3D_SetShading(false); }, RS_SHADEMODE, SHADE_FLAT},
      {[] { GR_D3D_SetColourWriteEnable(true, false, true, false); }, RS_COLORWRITEENABLE, 5},
      {[] { GR_D3D_SetHidden(true); }, RS_ZENABLE, 0},  // outside 3-D mode the z test stays off
      {[] { GR_3D_SetEnabled(true); }, RS_ZENABLE, 1},
      {[] { g_RenderStateCache.SetRenderState(ERS_ZFUNC, 99); }, RS_ZFUNC, CMP_ALWAYS},
      {[] { g_RenderStateCache.SetRenderState(ERS_FILLMODE, 2); }, RS_FILLMODE, FILL_WIREFRAME},
  };
  // The rows share one device and run in order, so the SetHidden row must come before the one that
  // turns 3-D mode on. The write mask 5 is red (1) plus blue (4), and the unknown compare value 99
  // falls back to CMP_ALWAYS.
  for (const Case& c : cases) {
    c.apply();
    GR_D3D_Flush();
    EXPECT_EQ(dev().renderStates[c.state], c.value) << "state " << c.state;
  }
}

TEST_F(RenderStates, FogTakesWholeUnitsAndNormalisesInTwoD) {
  GR_D3D_SetFog(true, 0xFFFFFF, 10.7, 300.2);
  EXPECT_EQ(g_DrawSettings.fogStart, 10.0f);
  EXPECT_EQ(g_DrawSettings.fogEnd, 300.0f);
  GR_D3D_Flush();
  // The device takes fog distances as the bits of a float inside a 32-bit state, hence the memcpy.
  float start, end;
  std::memcpy(&start, &dev().renderStates[RS_FOGSTART], 4);
  std::memcpy(&end, &dev().renderStates[RS_FOGEND], 4);
  // In 2-D, depth 1 maps to 0 and 32000 to 1, so 10 becomes (10 - 1) / 31999.
  EXPECT_FLOAT_EQ(start, 9.0f / 31999.0f);
  EXPECT_FLOAT_EQ(end, 299.0f / 31999.0f);
  EXPECT_EQ(dev().renderStates[RS_FOGENABLE], 1u);
  EXPECT_EQ(dev().renderStates[RS_FOGTABLEMODE], uint32_t(FOG_LINEAR));
  EXPECT_EQ(dev().renderStates[RS_FOGCOLOR], 0xFFFFFFFFu);
  // Values beyond 16 bits wrap; values beyond any integer give 0.
  GR_D3D_SetFog(true, 0, 70000, 1e30);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(g_DrawSettings.fogStart, 4464.0f);
  EXPECT_EQ(g_DrawSettings.fogEnd, 0.0f);
}

// None of these indices has a place in the cache, so the calls must neither write out of bounds
// nor mark it dirty.
TEST_F(RenderStates, OutOfRangeStagesAreIgnored) {
  GR_D3D_SetRepeatExt(9, true);
  GR_D3D_SetInterpolationExt(-1, false);
  EXPECT_FALSE(g_RenderStateCache.Dirty());
  g_RenderStateCache.SetRenderState(40, 1);
  g_RenderStateCache.SetSamplerState(8, 0, 1);
  EXPECT_FALSE(g_RenderStateCache.Dirty());
}

TEST_F(RenderStates, ResetFreesTargetsAndSendsSamplerStatesAgain) {
  static int freed = 0;
  // The static outlives the test body, so a repeated run has to start from 0 again.
  freed = 0;
  g_GraphicsHooks.freeAllSurfaces = [] { ++freed; };
  PlatformTexture* surface = GR_PlatformTexture_Create(32, 32, 1, 1, 6);
  ASSERT_TRUE(GR_D3D_PushRenderTargets());
  ASSERT_TRUE(GR_D3D_SetRenderTarget(0, surface));
  EXPECT_EQ(dev().renderTargets[0], surface->colourSurface);
  // Cleared so that the sampler calls counted below come from the reset alone.
  dev().ClearRecords();

  ASSERT_TRUE(Graphics::Reset());
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), 0);
  // The reset empties the target stack and unbinds the surface, but the texture record itself
  // stays and is freed at the end.
  EXPECT_NE(dev().renderTargets[0], surface->colourSurface);
  EXPECT_EQ(dev().resets, 1);
  // Unchanged sampler settings reach the reset device again.
  int stage0 = 0;
  for (auto& call : dev().samplerStateCalls)
    if (call.stage == 0) ++stage0;
  EXPECT_GE(stage0, 4);
  EXPECT_EQ(dev().samplerStates[0][SAMP_MAGFILTER], uint32_t(TEXF_POINT));  // interpolation off
  EXPECT_EQ(dev().samplerStates[0][SAMP_ADDRESSU], uint32_t(TADDRESS_CLAMP));
  GR_PlatformTexture_Free(surface);
}
