/*
 * Sets views, viewports, transforms and depth through the graphics calls, then checks the matrices
 * in g_Matrices and what the recording device received. Both are shared state that earlier calls
 * have already touched, so tests that count device calls clear the records first and compare only
 * what follows. Points are followed through the combined matrix to pixels, which checks the result
 * without fixing each matrix entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recording_fixture.h"

using namespace gfx;

using Matrices = RecordingGraphics;

namespace {
// Screen position (pixels, y down) of a world point through world x view x projection.
void ToScreen(float x, float y, float z, float w, float h, float* sx, float* sy) {
  // Points are row vectors, so the translation sits in row 3. After the division by cw, -1..1 maps
  // to the viewport with y flipped: clip (0, 0) in 640 x 480 is pixel (320, 240).
  const Matrix& m = g_Matrices.m[MATRIX_WVP];
  float cx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
  float cy = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
  float cw = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
  *sx = (cx / cw + 1) / 2 * w;
  *sy = (1 - cy / cw) / 2 * h;
}
}  // namespace

TEST_F(Matrices, TwoDViewMapsTheRoomOntoTheViewportWithAHalfPixelShift) {
  GR_D3D_SetViewport(0, 0, 640, 480);
  GR_D3D_SetView(0, 0, 640, 480, 0);
  float sx, sy;
  ToScreen(0, 0, 0, 640, 480, &sx, &sy);
  EXPECT_NEAR(sx, -0.5f, 1e-3);
  EXPECT_NEAR(sy, -0.5f, 1e-3);
  ToScreen(640, 480, 0, 640, 480, &sx, &sy);
  EXPECT_NEAR(sx, 639.5f, 1e-2);
  EXPECT_NEAR(sy, 479.5f, 1e-2);
  EXPECT_EQ(g_Matrices.primitiveOffset[0], 1.0f);
}

TEST_F(Matrices, ZeroSizedViewsAndViewportsStayFinite) {
  GR_D3D_SetViewport(0, 0, 0, 0);
  GR_D3D_SetView(0, 0, 0, 0, 0);
  GR_3D_SetEnabled(true);
  // Set again with 3D on, so that the matrices are built from a zero size in both modes.
  GR_D3D_SetView(0, 0, 0, 0, 0);
  for (int k = 0; k < 5; ++k)
    for (auto& row : g_Matrices.m[k].m)
      for (float v : row) EXPECT_TRUE(std::isfinite(v));
  int x, y;
  g_Graphics.keepAspect = true;
  // With the aspect ratio kept, a zero width could end up as a divisor; the borders must come out
  // as 0.
  g_Graphics.screenWidth = 0;
  GR_D3D_GetLetterbox(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(Matrices, TransformStackHoldsFiftyOneMatrices) {
  for (int i = 0; i < 51; ++i) EXPECT_TRUE(GR_3D_TransformStackPush()) << i;
  // The 52nd push is refused, and the stack has to be cleared before the steps below can use it.
  EXPECT_FALSE(GR_3D_TransformStackPush());
  GR_3D_TransformStackClear();
  EXPECT_TRUE(GR_3D_TransformStackEmpty());

  GR_3D_TransformSetTranslation(5, 6, 7);
  // Popping an empty stack reports false and must leave the world matrix alone, so the 5 is still
  // there.
  EXPECT_FALSE(GR_3D_TransformStackPop());
  EXPECT_EQ(g_Matrices.m[MATRIX_WORLD].m[3][0], 5.0f);
  ASSERT_TRUE(GR_3D_TransformStackPush());
  GR_3D_TransformSetIdentity();
  // Top reloads the saved matrix but keeps it on the stack, so the pop after the next reset still
  // finds it. Pop removes it, and the discard then has nothing left.
  EXPECT_TRUE(GR_3D_TransformStackTop());
  EXPECT_EQ(g_Matrices.m[MATRIX_WORLD].m[3][1], 6.0f);
  GR_3D_TransformSetIdentity();
  EXPECT_TRUE(GR_3D_TransformStackPop());
  EXPECT_EQ(g_Matrices.m[MATRIX_WORLD].m[3][2], 7.0f);
  EXPECT_FALSE(GR_3D_TransformStackDiscard());
  EXPECT_EQ(dev().world.m[3][2], 7.0f);  // the device has it too
}

TEST_F(Matrices, TransformsComposeInOrderAndTransformVertex) {
  GR_3D_TransformSetIdentity();
  float x = 1, y = 2, z = 3;
  GR_3D_TransformVertex(&x, &y, &z);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 3.0f);
  GR_3D_TransformSetScaling(2, 2, 2);
  // 1 is scaled to 2 and then moved to 12; the opposite order would give 22.
  GR_3D_TransformAddTranslation(10, 0, 0);  // applied after the scaling
  x = 1, y = 1, z = 0;
  GR_3D_TransformVertex(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 12.0f);
  EXPECT_FLOAT_EQ(y, 2.0f);
  // The Set calls replace the transform, so the scaling and translation above no longer count. 90
  // degrees takes (1, 0) to (0, -1).
  GR_3D_TransformSetRotationZ(90);
  x = 1, y = 0, z = 0;
  GR_3D_TransformVertex(&x, &y, &z);
  EXPECT_NEAR(x, 0.0f, 1e-6);
  EXPECT_NEAR(y, -1.0f, 1e-6);
}

TEST_F(Matrices, DepthIsClampedInThreeDAndZeroOutside) {
  GR_3D_SetDepth(20000);
  // Outside 3D the requested depth is dropped and not kept for later, which is why it is set again
  // after 3D is enabled.
  EXPECT_EQ(g_Matrices.depth2D, 0.0f);
  GR_3D_SetEnabled(true);
  GR_3D_SetDepth(20000);
  EXPECT_EQ(g_Matrices.depth2D, 16000.0f);
  GR_3D_SetDepth(-20000);
  EXPECT_EQ(g_Matrices.depth2D, -16000.0f);
}

TEST_F(Matrices, ScreenAreaUnchangedTouchesNothing) {
  dev().ClearRecords();
  // Passing the current size must not reach the device, while the new size below causes exactly
  // one viewport call.
  GR_D3D_SetScreenArea(g_Matrices.areaWidth, g_Matrices.areaHeight);
  EXPECT_EQ(dev().CountLog("SetViewport"), 0u);
  GR_D3D_SetScreenArea(32, 24);
  EXPECT_EQ(dev().CountLog("SetViewport"), 1u);
  EXPECT_EQ(dev().viewport.width, 32u);
}

TEST_F(Matrices, ManualClearLeavesDepthAloneWithColourOnlyAndRestoresState) {
  g_Graphics.manualClear = true;
  GR_D3D_SetView(0, 0, 64, 48, 0);
  Matrix before = g_Matrices.m[MATRIX_PROJECTION];
  // Blending is switched on beforehand so that the check at the end can tell whether the clear put
  // it back.
  g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
  // Pending work is sent and the records emptied, so the draw counted below can only come from the
  // clear.
  GR_D3D_Flush();
  dev().ClearRecords();
  Graphics::Clear(0x0000FF, 1.0f, 0, 1);
  // The manual clear draws one strip in place of the device's own Clear.
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].kind, PT_TRIANGLESTRIP);
  EXPECT_EQ(dev().CountLog("Clear"), 0u);
  bool zWriteOff = false;
  for (auto& c : dev().renderStateCalls)
    if (c.state == RS_ZWRITEENABLE && c.value == 0) zWriteOff = true;
  EXPECT_TRUE(zWriteOff);
  // Red in BGR becomes ARGB 0x00FF0000.
  uint32_t colour;
  std::memcpy(&colour, dev().draws[0].vertices.data() + 12, 4);
  EXPECT_EQ(colour, 0x00FF0000u);
  EXPECT_EQ(std::memcmp(&g_Matrices.m[MATRIX_PROJECTION], &before, sizeof(Matrix)), 0);
  // Flushed first, so that states still waiting in the cache reach the device before it is read.
  GR_D3D_Flush();
  EXPECT_EQ(dev().renderStates[RS_ALPHABLENDENABLE], 1u);
  EXPECT_TRUE(g_Matrices.halfPixel);
}
