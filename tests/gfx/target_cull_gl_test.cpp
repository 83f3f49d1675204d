// Dropping quads off the target changes no pixel: on the OpenGL device, a sprite drawn at places
// in and around a small surface, in steps of half a pixel and under a turned view, leaves the
// very pixels that the same quad written straight into the batch leaves.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/pixel_readback.h"
#include "gfx/render_state_cache.h"
#include "gfx/surfaces.h"
#include "gfx/target_cull.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

class TargetCullGl : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(GR_Startup_OpenWindow(1024, 640, 0, "Quorvex")); }
  static void TearDownTestSuite() { GR_Startup_Close(); }
  void SetUp() override {
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_SetView(0, 0, 1024, 640, 0);
    GR_D3D_SetViewport(0, 0, 1024, 640);
    GR_D3D_SetBlendMode(0);
  }
  void TearDown() override {
    GR_Surface_ResetTarget();
    GR_D3D_EndFrame(true);
    GR_Surface_FreeAll();
    Surface_State() = SurfaceState();
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
  }
};

constexpr int kW = 3, kH = 2;

// The surface's pixels after clearing it to black and drawing.
std::vector<uint8_t> Picture(int surface, const std::function<void()>& draw) {
  Graphics::Clear(0xFF000000u, 1, 0, 1);
  draw();
  GR_D3D_Flush();
  uint8_t* p = GR_ReadTexturePixels(GR_Texture_GetPlatform(GR_Surface_GetTexture(surface)), 0, 0, kW, kH);
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  std::vector<uint8_t> out(p, p + kW * kH * 4);
  GR_FreeReadPixels(p);
  return out;
}

TEST_F(TargetCullGl, DroppedQuadsWouldHaveCoveredNoPixel) {
  const std::vector<uint32_t> white(4, 0xFFFFFFFFu);
  TexturePageEntry e;
  e.texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(2, 2, white.data(), 16));
  e.width = e.height = e.targetWidth = e.targetHeight = e.boundingWidth = e.boundingHeight = 2;
  const TextureEntry* t = GR_Texture_GetEntry(e.texture);
  ASSERT_NE(t, nullptr);
  const int surface = GR_Surface_Create(kW, kH);
  ASSERT_TRUE(GR_Surface_SetTarget(surface));
  int dropped = 0, kept = 0;
  for (float angle : {0.0f, 30.0f}) {
    GR_D3D_SetView(0, 0, kW, kH, angle);
    for (float y = -3; y <= 3; y += 0.5f) {
      for (float x = -3; x <= 4; x += 0.5f) {
        const float cx[4] = {x, x + 2, x + 2, x}, cy[4] = {y, y, y + 2, y + 2};
        (GR_D3D_QuadOffTarget(cx, cy, 0) ? dropped : kept) += 1;
        const std::vector<uint8_t> culled = Picture(surface, [&] { ASSERT_TRUE(TPE_Draw(&e, x, y)); });
        const std::vector<uint8_t> whole = Picture(surface, [&] {
          auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, t->texture, 24, 6));
          ASSERT_NE(v, nullptr);
          const VertexPosColourTex q[4] = {{cx[0], cy[0], 0, 0xFFFFFFFFu, 0, 0},
                                           {cx[1], cy[1], 0, 0xFFFFFFFFu, 1, 0},
                                           {cx[2], cy[2], 0, 0xFFFFFFFFu, 1, 1},
                                           {cx[3], cy[3], 0, 0xFFFFFFFFu, 0, 1}};
          v[0] = q[0], v[1] = q[1], v[2] = q[2], v[3] = q[2], v[4] = q[3], v[5] = q[0];
        });
        EXPECT_EQ(culled, whole) << "at " << x << ", " << y << " under a view turned by " << angle;
      }
    }
  }
  // Both kinds were met: places off the target and places on or next to it.
  EXPECT_GT(dropped, 50);
  EXPECT_GT(kept, 50);
}

}  // namespace
