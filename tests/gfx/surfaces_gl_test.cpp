// Surfaces on the OpenGL device: targets, frames left bound, read-back, and the game's
// visibility composition (four surfaces with destination-alpha blends) read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/memory_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/pixel_readback.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

constexpr int kW = 64, kH = 48;

// Blend factors as scripts give them.
constexpr int kSrcAlpha = 5, kDestAlpha = 7, kDestColour = 9;

class SurfacesGl : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(GR_Startup_OpenWindow(1024, 640, 0, "Quorvex")); }
  static void TearDownTestSuite() { GR_Startup_Close(); }
  void SetUp() override {
    ASSERT_TRUE(GR_D3D_StartFrame());
    ScreenView();
  }
  void TearDown() override {
    GR_Surface_ResetTarget();
    GR_D3D_EndFrame(true);
    GR_Surface_FreeAll();
    Surface_State() = SurfaceState();
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
  }
  static void ScreenView() {
    GR_D3D_SetView(0, 0, 1024, 640, 0);
    GR_D3D_SetViewport(0, 0, 1024, 640);
    GR_D3D_SetBlendMode(0);
    Texture_State().drawAlpha = 1;
  }
  // Clears a rectangle of the current target (colour BGR with alpha on top).
  static void Fill(int x, int y, int w, int h, uint32_t colour) {
    gfx::Viewport saved = g_Matrices.viewport;
    GR_D3D_SetViewport(x, y, w, h);
    Graphics::Clear(colour, 1, 0, 1);
    GR_D3D_SetViewport(int(saved.x), int(saved.y), int(saved.width), int(saved.height));
  }
  static uint32_t ScreenPixel(int x, int y) {  // 0xAARRGGBB
    uint8_t* p = GR_ReadScreenPixels(1024, 640, x, y, 1, 1);
    EXPECT_NE(p, nullptr);
    if (!p) return 0;
    uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    GR_FreeReadPixels(p);
    return v;
  }
};

void ExpectRgbNear(uint32_t actual, uint32_t expected, const char* where) {
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(int(actual >> shift & 0xFF), int(expected >> shift & 0xFF), 2)
        << where << std::hex << " actual 0x" << actual << " expected 0x" << expected;
}

// One frame of the composition: the cone faces right (s = 1, drawn at x = 0) or, mirrored, left
// (s = -1, drawn at x = kW); the room piece covers the top half of the view.
void ComposeFrame(float s) {
  int house = GR_Surface_Create(kW, kH), active = GR_Surface_Create(kW, kH);
  int view = GR_Surface_Create(kW, kH), mask = GR_Surface_Create(kW, kH), white = GR_Surface_Create(1, 1);
  for (int id : {house, active, view, mask, white}) ASSERT_GE(id, 0);
  ASSERT_TRUE(GR_Surface_SetTarget(white));
  Graphics::Clear(0xFFFFFFFF, 1, 0, 1);
  // The house: opaque grey everywhere.
  ASSERT_TRUE(GR_Surface_SetTarget(house));
  Graphics::Clear(0xFF808080, 1, 0, 1);
  // Other players: red at (8, 8) and at (56, 8).
  ASSERT_TRUE(GR_Surface_SetTarget(active));
  Graphics::Clear(0, 1, 0, 1);
  SurfacesGl::Fill(4, 4, 8, 8, 0xFF0000FF);
  SurfacesGl::Fill(52, 4, 8, 8, 0xFF0000FF);
  // The cone: opaque over the left half of its surface.
  ASSERT_TRUE(GR_Surface_SetTarget(view));
  Graphics::Clear(0, 1, 0, 1);
  SurfacesGl::Fill(0, 0, kW / 2, kH, 0xFF000000);
  // The mask: keep where piece and cone are both opaque.
  ASSERT_TRUE(GR_Surface_SetTarget(mask));
  Graphics::Clear(0, 1, 0, 1);
  SurfacesGl::Fill(0, 0, kW, kH / 2, 0xFF000000);
  GR_D3D_SetBlendModeExt(kDestAlpha, kSrcAlpha);
  GR_Surface_DrawExt(view, s > 0 ? 0 : kW, 0, s, 1, 0, 0xFFFFFF, 1);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  // Apply the mask to the players, then weaken it to half where it is empty.
  ASSERT_TRUE(GR_Surface_SetTarget(active));
  GR_D3D_SetBlendModeExt(kDestAlpha, kSrcAlpha);
  GR_Surface_Draw(mask, 0, 0);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  ASSERT_TRUE(GR_Surface_SetTarget(mask));
  GR_D3D_SetBlendMode(0);
  GR_Surface_DrawStretched(white, 0, 0, kW, kH, 0x000000, 0.5f);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  // Compose on the screen.
  SurfacesGl::ScreenView();
  GR_Surface_Draw(house, 0, 0);
  GR_D3D_SetBlendModeExt(kDestColour, kSrcAlpha);
  GR_Surface_Draw(mask, 0, 0);
  GR_D3D_SetBlendMode(0);
  GR_Surface_Draw(active, 0, 0);
  GR_D3D_Flush();
}

TEST_F(SurfacesGl, VisibilityCompositionKeepsOnlyWhatTheMaskShows) {
  ComposeFrame(1);
  ExpectRgbNear(ScreenPixel(8, 8), 0xFF0000, "player inside");
  ExpectRgbNear(ScreenPixel(20, 8), 0x606060, "house inside (grey x 0.75)");
  ExpectRgbNear(ScreenPixel(56, 8), 0x202020, "player outside the cone: gone, house darkened");
  ExpectRgbNear(ScreenPixel(8, 40), 0x202020, "outside the room piece");
}

TEST_F(SurfacesGl, AMirroredConeShowsTheOtherSide) {
  ComposeFrame(-1);
  ExpectRgbNear(ScreenPixel(56, 8), 0xFF0000, "player inside the mirrored cone");
  ExpectRgbNear(ScreenPixel(40, 8), 0x606060, "house inside");
  ExpectRgbNear(ScreenPixel(8, 8), 0x202020, "player behind the cone");
  ExpectRgbNear(ScreenPixel(56, 40), 0x202020, "outside the room piece");
}

TEST_F(SurfacesGl, TargetSequencesReturnToTheScreen) {
  int a = GR_Surface_Create(16, 16), b = GR_Surface_Create(16, 16);
  Fill(0, 0, 4, 4, 0xFF00FF00);
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  ASSERT_TRUE(GR_Surface_SetTarget(b));
  ASSERT_TRUE(GR_Surface_ResetTarget());
  Fill(8, 0, 4, 4, 0xFFFF0000);  // goes to the screen, not to a
  ExpectRgbNear(ScreenPixel(9, 1), 0x0000FF, "after a, b, reset");
  ASSERT_TRUE(GR_Surface_SetTargetExt(1, a));
  ASSERT_TRUE(GR_Surface_SetTargetExt(0, b));
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_FALSE(GR_Surface_ResetTarget());
  Fill(16, 0, 4, 4, 0xFF0000FF);
  ExpectRgbNear(ScreenPixel(17, 1), 0xFF0000, "after slot 1, slot 0, reset");
  GR_Surface_Free(a);
  EXPECT_EQ(GR_Surface_Create(8, 8), a);
}

TEST_F(SurfacesGl, AFrameLeftBoundIsFollowedByOneThatReachesTheWindow) {
  int a = GR_Surface_Create(16, 16);
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  GR_D3D_EndFrame(true);
  ASSERT_TRUE(GR_D3D_StartFrame());
  ScreenView();
  Graphics::Clear(0xFF336699, 1, 0, 1);
  GR_D3D_EndScene();
  ISurface* back = nullptr;
  g_Graphics.device->GetBackBuffer(&back);
  uint32_t p = 0;
  EXPECT_EQ(g_Graphics.device->ReadSurface(back, Rect{500, 300, 501, 301}, &p, 4), kOk);
  back->Release();
  ExpectRgbNear(p, 0x996633, "back buffer");
  GR_D3D_Present();
  ASSERT_TRUE(GR_D3D_StartFrame());
  ScreenView();
}

TEST_F(SurfacesGl, ReadBackClipsCopiesAndRefusesHugeSizes) {
  int big = GR_Surface_Create(6144, 1920);
  ASSERT_GE(big, 0);
  ASSERT_TRUE(GR_Surface_SetTarget(big));
  Graphics::Clear(0xFF0000FF, 1, 0, 1);
  Fill(6140, 1916, 4, 4, 0xFF00FF00);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  PlatformTexture* t = GR_Texture_GetPlatform(GR_Surface_GetTexture(big));
  uint8_t* px = GR_ReadTexturePixels(t, 6142, 1918, 4, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[1], 0xFF);        // (6142, 1918): green
  EXPECT_EQ(px[2 * 4 + 3], 0);   // off the surface: zero
  EXPECT_EQ(px[3 * 16 + 3], 0);
  GR_FreeReadPixels(px);
  EXPECT_EQ(GR_ReadTexturePixels(t, 0, 0, 100000, 100000), nullptr);

  int small = GR_Surface_Create(8, 8);
  PlatformTexture* s = GR_Texture_GetPlatform(GR_Surface_GetTexture(small));
  ASSERT_TRUE(GR_CopySurfaceRect(s, -2, 0, t, 6140, 1916, 8, 8));
  px = GR_ReadTexturePixels(s, 0, 0, 2, 1);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[1], 0xFF);  // (6142, 1916) landed at (0, 0)
  GR_FreeReadPixels(px);

  uint8_t* wide = GR_ReadScreenPixels(1024, 640, -10, 0, 50, 1);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(MemoryManager::BlockSize(wide), size_t(50 * 4));
  GR_FreeReadPixels(wide);
}

}  // namespace
