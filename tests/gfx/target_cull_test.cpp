// Quads wholly outside the current target never reach the device; quads that touch it, and every
// quad while the device's transform is not known for certain, do.
#include "gfx/target_cull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/shaders.h"
#include "gfx/surfaces.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "recording_fixture.h"

using namespace gfx;

namespace {

class TargetCull : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();  // a 64 x 48 screen
    GR_D3D_StartFrame();
    GR_D3D_SetViewport(0, 0, 64, 48);
    GR_D3D_SetView(0, 0, 64, 48, 0);
    std::vector<uint32_t> px(16 * 16, 0xFFFFFFFF);
    entry_.texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(16, 16, px.data(), uint32_t(px.size() * 4)));
    entry_.width = entry_.targetWidth = entry_.boundingWidth = 10;
    entry_.height = entry_.targetHeight = entry_.boundingHeight = 10;
  }
  void TearDown() override {
    GR_Surface_ResetTarget();
    GR_Surface_FreeAll();
    Surface_State() = SurfaceState();
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    RecordingGraphics::TearDown();
  }
  // Quads that reached the device since the last call.
  int Drawn() {
    GR_D3D_Flush();
    size_t vertices = 0;
    for (const RecordingDevice::DrawCall& d : dev().draws) vertices += d.vertices.size() / sizeof(VertexPosColourTex);
    dev().ClearRecords();
    return int(vertices / 6);
  }
  // A 10 x 10 sprite frame.
  TexturePageEntry entry_;
};

struct Place {
  float x, y;
  bool drawn;
  const char* what;
};

// The 10 x 10 quad on a 64 x 48 target: what lies beyond an edge by more than a pixel is dropped,
// what touches the target or lies within that pixel is drawn.
constexpr Place kPlaces[] = {
    {27, 19, true, "in the middle"},
    {-9, 19, true, "over the left edge"},
    {60, 19, true, "over the right edge"},
    {27, -9.5f, true, "over the top edge"},
    {27, 47, true, "over the bottom edge"},
    {-10.5f, 19, true, "ends within a pixel of the left edge"},
    {64.5f, 19, true, "starts within a pixel of the right edge"},
    {-12, 19, false, "left of the target"},
    {66, 19, false, "right of the target"},
    {27, -12, false, "above the target"},
    {27, 50, false, "below the target"},
    {-1e6f, -1e6f, false, "far beyond a corner"},
    {70, -20, false, "beyond two edges"},
    {NAN, 19, true, "not a number"},
    {INFINITY, 19, true, "infinitely far"},
};

TEST_F(TargetCull, QuadsBeyondAnEdgeAreDroppedAndQuadsTouchingTheTargetDrawn) {
  for (const Place& p : kPlaces) {
    EXPECT_TRUE(TPE_Draw(&entry_, p.x, p.y)) << p.what;
    EXPECT_EQ(Drawn(), p.drawn ? 1 : 0) << p.what;
  }
  // The turned corners count, not the unturned rectangle: at 45 degrees a quad placed left of
  // the target reaches into it; at 180 degrees one placed on the target lies left of it.
  const float pi = 3.1415927f;
  EXPECT_TRUE(TPE_DrawExt(&entry_, 0, 0, -22, 10, 2, 2, pi / 4, 0xFFFFFF, 1));
  EXPECT_EQ(Drawn(), 1);
  EXPECT_TRUE(TPE_DrawExt(&entry_, 0, 0, -3, 10, 2, 2, pi, 0xFFFFFF, 1));
  EXPECT_EQ(Drawn(), 0);
  const float inside[8] = {-30, -30, 100, -30, 100, 100, -30, 100};  // covers the whole target
  const float outside[8] = {70, 0, 90, 0, 90, 10, 70, 10};
  EXPECT_TRUE(TPE_DrawPos(&entry_, inside, 0xFFFFFF, 1));
  EXPECT_EQ(Drawn(), 1);
  EXPECT_TRUE(TPE_DrawPos(&entry_, outside, 0xFFFFFF, 1));
  EXPECT_EQ(Drawn(), 0);
}

// The rectangle test is the quad test for the quad on those four corners, under every view,
// at every distance from the edges, in the pixel of margin and far away.
TEST_F(TargetCull, RectanglesAreJudgedAsTheQuadOnTheirCorners) {
  struct View {
    float x, y, w, h, angle;
  };
  const View views[] = {{0, 0, 64, 48, 0}, {5000, 5000, 64, 48, 90}, {-300, 20, 640, 48, 33}, {0, 0, 1e6f, 3, 0}};
  const float edges[] = {-1e6f, -70, -12.5f, -11, -10.5f, -10, -9.75f, -0.0f, 0, 3, 47, 48.5f, 49,
                         63.5f, 64.25f, 65, 66, 5000, 5063, 5070, 1e6f, NAN, INFINITY};
  const float sizes[] = {0, 0.5f, 10, 1e5f};
  int dropped = 0, kept = 0;
  for (const View& v : views) {
    GR_D3D_SetView(v.x, v.y, v.w, v.h, v.angle);
    for (float left : edges)
      for (float top : edges)
        for (float size : sizes) {
          const float right = left + size, bottom = top + size * 0.75f;
          const float x[4] = {left, right, right, left}, y[4] = {top, top, bottom, bottom};
          for (float z : {0.0f, -5.0f}) {
            const bool quad = GR_D3D_QuadOffTarget(x, y, z);
            ASSERT_EQ(GR_D3D_RectOffTarget(left, top, right, bottom, z), quad)
                << left << "," << top << " size " << size << " view " << v.x << " angle " << v.angle;
            (quad ? dropped : kept) += 1;
          }
        }
  }
  EXPECT_GT(dropped, 1000);  // both answers were met often
  EXPECT_GT(kept, 1000);
}

TEST_F(TargetCull, DroppedQuadsLeaveTheBatchOfTheirNeighboursWhole) {
  EXPECT_TRUE(TPE_Draw(&entry_, 0, 0));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(TPE_Draw(&entry_, 1000.0f + float(i), 0));
  EXPECT_TRUE(TPE_Draw(&entry_, 20, 20));
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].primitiveCount, 4u);
}

TEST_F(TargetCull, ViewsAndSurfacesMoveTheTarget) {
  // A view scrolled far into the room, turned by 90 degrees: its 64 x 48 rectangle stands on end.
  GR_D3D_SetView(5000, 5000, 64, 48, 90);
  EXPECT_TRUE(TPE_Draw(&entry_, 5027, 5019));
  EXPECT_TRUE(TPE_Draw(&entry_, 5027, 5051));  // below the unturned view, inside the turned one
  EXPECT_TRUE(TPE_Draw(&entry_, 27, 19));
  EXPECT_TRUE(TPE_Draw(&entry_, 5060, 5019));  // inside the unturned view, right of the turned one
  EXPECT_EQ(Drawn(), 2);
  GR_D3D_SetView(0, 0, 64, 48, 0);

  // A 1 x 1 surface: of full-size quads, only those over its pixel are drawn.
  const int one = GR_Surface_Create(1, 1);
  ASSERT_TRUE(GR_Surface_SetTarget(one));
  for (float x : {-9.5f, 0.0f, 0.5f, 30.0f, 300.0f}) EXPECT_TRUE(TPE_Draw(&entry_, x, 0));
  EXPECT_EQ(Drawn(), 3);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_TRUE(TPE_Draw(&entry_, 30, 0));
  EXPECT_EQ(Drawn(), 1);
}

TEST_F(TargetCull, NothingIsDroppedWhileTheDevicesTransformIsNotCertain) {
  const float x[4] = {500, 510, 510, 500}, y[4] = {0, 0, 10, 10};
  ASSERT_TRUE(GR_D3D_QuadOffTarget(x, y, 0));
  // A target bound below the surfaces' level: its viewport and projection are the device's own.
  const int id = GR_Surface_Create(8, 8);
  ASSERT_TRUE(GR_D3D_PushRenderTargets());
  ASSERT_TRUE(GR_D3D_SetRenderTarget(0, GR_Texture_GetPlatform(GR_Surface_GetTexture(id))));
  EXPECT_FALSE(GR_D3D_QuadOffTarget(x, y, 0));
  GR_D3D_SetViewport(0, 0, 8, 8);
  EXPECT_FALSE(GR_D3D_QuadOffTarget(x, y, 0));  // the viewport alone is not enough
  GR_D3D_SetView(0, 0, 8, 8, 0);
  EXPECT_TRUE(GR_D3D_QuadOffTarget(x, y, 0));
  ASSERT_TRUE(GR_D3D_PopRenderTargets());
  EXPECT_FALSE(GR_D3D_QuadOffTarget(x, y, 0));
  GR_D3D_SetViewport(0, 0, 64, 48);
  GR_D3D_SetView(0, 0, 64, 48, 0);
  EXPECT_TRUE(GR_D3D_QuadOffTarget(x, y, 0));

  // A user shader may place vertices anywhere.
  CShader shader;
  Shader_State().active = &shader;
  EXPECT_FALSE(GR_D3D_QuadOffTarget(x, y, 0));
  Shader_State().active = nullptr;

  // An empty viewport, and a projection that is not a number, cull nothing.
  GR_D3D_SetViewport(0, 0, 0, 48);
  EXPECT_FALSE(GR_D3D_QuadOffTarget(x, y, 0));
  GR_D3D_SetViewport(0, 0, 64, 48);
  Matrix bad = Matrix::Identity();
  bad.m[0][0] = NAN;
  GR_D3D_SetMatrix(MATRIX_PROJECTION, bad);
  EXPECT_FALSE(GR_D3D_QuadOffTarget(x, y, 0));
}

}  // namespace
