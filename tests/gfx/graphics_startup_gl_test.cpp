// The runner's start-up path: a 1024 x 640 window opened hidden, shown by the first frame, and
// frames presenting the clear colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"
#include "gfx/platform_texture.h"
#include "platform/gl_context.h"
#include "platform/window.h"

using namespace gfx;

namespace {

// Reads a 1 x 1 rectangle, right and bottom edges exclusive, into one 4-byte pixel. A failed read
// returns 0, which would pass for black, so the result code is checked too.
uint32_t ReadPixel(ISurface* s, int x, int y) {
  uint32_t p = 0;
  EXPECT_EQ(g_Graphics.device->ReadSurface(s, Rect{x, y, x + 1, y + 1}, &p, 4), kOk);
  return p;
}

TEST(GraphicsStartup, OpensTheWindowAndPresentsTheClearColour) {
  ASSERT_TRUE(GR_Startup_OpenWindow(1024, 640, 0, "Quorvex"));
  // The window stays hidden until the first present, checked at the end of the loop body below.
  EXPECT_FALSE(platform::Window_IsShown());
  int w, h;
  platform::Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 640);
  EXPECT_EQ(GR_D3D_GetScreenWidth(), 1024);
  ASSERT_NE(g_Graphics.screenTexture, nullptr);

  const uint32_t colour = 0x336699;  // BGR: red 0x99, green 0x66, blue 0x33
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(GR_D3D_StartFrame());
    Graphics::Clear(colour, 1.0f, 0, 7);
    // The clear colour has red in its low byte and the surface has blue there, so 0x336699 reads
    // back as 0x996633. The mask drops alpha.
    EXPECT_EQ(ReadPixel(g_Graphics.screenTexture->colourSurface, 512, 320) & 0xFFFFFF, 0x996633u);
    GR_D3D_EndScene();  // the picture is copied onto the back buffer
    // The back buffer is read between EndScene, which fills it, and Present. The reference is
    // released before presenting.
    ISurface* back = nullptr;
    g_Graphics.device->GetBackBuffer(&back);
    EXPECT_EQ(ReadPixel(back, 0, 0) & 0xFFFFFF, 0x996633u);
    EXPECT_EQ(ReadPixel(back, 1023, 639) & 0xFFFFFF, 0x996633u);
    back->Release();
    EXPECT_TRUE(GR_D3D_Present());
    EXPECT_TRUE(platform::Window_IsShown());
  }
  EXPECT_TRUE(GR_Startup_PresentFrame(colour));

  // The copy onto the back buffer is 1:1, even with filtering on: one pixel stays one pixel.
  GR_D3D_SetInterpolation(true);
  ASSERT_TRUE(GR_D3D_StartFrame());
  Graphics::Clear(0, 1.0f, 0, 7);
  // The viewport limits the next clear to the single pixel (100, 50).
  GR_D3D_SetViewport(100, 50, 1, 1);
  Graphics::Clear(0xFFFFFF, 1.0f, 0, 1);
  GR_D3D_EndScene();
  ISurface* back = nullptr;
  g_Graphics.device->GetBackBuffer(&back);
  EXPECT_EQ(ReadPixel(back, 100, 50) & 0xFFFFFF, 0xFFFFFFu);
  // Filtering that was off by a fraction of a pixel would bleed white into these four neighbours.
  for (auto [x, y] : {std::pair{99, 50}, std::pair{101, 50}, std::pair{100, 49}, std::pair{100, 51}})
    EXPECT_EQ(ReadPixel(back, x, y) & 0xFFFFFF, 0u) << x << "," << y;
  back->Release();
  GR_D3D_Present();
  GR_Startup_Close();
  EXPECT_EQ(g_Graphics.device, nullptr);
  EXPECT_FALSE(platform::Window_Exists());
}

}  // namespace

namespace {

TEST(GraphicsStartup, FullScreenKeepsTheAspectWithBarsAndLeavesForAWindow) {
  ASSERT_TRUE(GR_Startup_OpenWindow(1024, 640, INFO_FULLSCREEN | INFO_KEEP_ASPECT, "Quorvex"));
  ASSERT_TRUE(GR_Startup_PresentFrame(0x336699));  // shows the window, full screen
  int w, h;
  platform::Window_GetClientSize(&w, &h);
  // The full-screen size may not be granted on every desktop. The skip returns from the test at
  // once, so the window and device have to be closed first.
  if (w != g_Graphics.backBufferWidth || h != g_Graphics.backBufferHeight) {
    GR_Startup_Close();
    GTEST_SKIP() << "no full-screen window here: " << w << "x" << h;
  }
  int bx, by;
  GR_D3D_GetLetterbox(&bx, &by);
  ASSERT_TRUE(GR_D3D_StartFrame());
  Graphics::Clear(0x336699, 1.0f, 0, 7);
  GR_D3D_EndScene();
  ISurface* back = nullptr;
  g_Graphics.device->GetBackBuffer(&back);
  // On a 1920 x 1080 desktop bx is 96 and the picture spans x = 96 to 1823. The probes at 95, 97,
  // 1822 and 1825 stay off the two pixels beside the right edge, where rounding could matter. A
  // desktop no wider in shape than the game has no side bars to probe.
  if (bx > 0) {
    EXPECT_EQ(ReadPixel(back, bx - 1, h / 2) & 0xFFFFFF, 0u);  // the bar in the window colour
    EXPECT_EQ(ReadPixel(back, bx + 1, h / 2) & 0xFFFFFF, 0x996633u);
    EXPECT_EQ(ReadPixel(back, w - bx - 2, h / 2) & 0xFFFFFF, 0x996633u);
    EXPECT_EQ(ReadPixel(back, w - bx + 1, h / 2) & 0xFFFFFF, 0u);
  }
  back->Release();
  GR_D3D_Present();

  GR_D3D_LeaveFullScreen();
  EXPECT_FALSE(g_Graphics.fullScreen);
  EXPECT_EQ(g_Graphics.backBufferWidth, 1024);
  EXPECT_EQ(g_Graphics.sharedSection[0], 0);
  // The device state has already changed above; the client size is only compared after another
  // frame is presented.
  EXPECT_TRUE(GR_Startup_PresentFrame(0x336699));
  platform::Window_GetClientSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 640);
  GR_Startup_Close();
}

}  // namespace

namespace {

TEST(GraphicsStartup, BatchedSpritesReachTheWindowWhereTheRoomPutsThem) {
  ASSERT_TRUE(GR_Startup_OpenWindow(320, 200, 0, "Quorvex"));
  const uint32_t texels[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};  // red
  ImageDescription d;
  PlatformTexture* tex = GR_PlatformTexture_CreateFromPixels(texels, 2, 2, &d);
  ASSERT_NE(tex, nullptr);

  ASSERT_TRUE(GR_D3D_StartFrame());
  Graphics::Clear(0x000000, 1.0f, 0, 7);
  GR_D3D_SetViewport(0, 0, 320, 200);
  // View and port are both 320 x 200 at the origin, so room coordinates equal pixels in the checks
  // below.
  GR_D3D_SetView(0, 0, 320, 200, 0);
  // Two sprites on one texture: one batch. The second is darkened by its vertex colour.
  const float quads[2][3] = {{10, 10, 0}, {40, 10, 1}};
  for (const auto& q : quads) {
    // Reserves six vertices of 24 bytes: three floats of position, a 4-byte colour and two floats
    // of texture coordinates. They are filled in place, so the layout must match
    // VertexPosColourTex.
    auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, tex, 24, 6));
    ASSERT_NE(v, nullptr);
    float x = q[0], y = q[1], x2 = x + 10, y2 = y + 10;
    uint32_t c = q[2] == 0 ? 0xFFFFFFFFu : 0xFF808080u;
    // A triangle list shares no vertices, so the top-left and bottom-right corners are written
    // twice, once for each triangle along the diagonal.
    v[0] = {x, y, 0, c, 0, 0};
    v[1] = {x2, y, 0, c, 1, 0};
    v[2] = {x2, y2, 0, c, 1, 1};
    v[3] = {x, y, 0, c, 0, 0};
    v[4] = {x2, y2, 0, c, 1, 1};
    v[5] = {x, y2, 0, c, 0, 1};
  }
  // No explicit flush is made: ending the scene has to draw the waiting batch before the copy.
  GR_D3D_EndScene();
  ISurface* back = nullptr;
  g_Graphics.device->GetBackBuffer(&back);
  // A sprite from 10 to 20 covers pixels 10 to 19, so 9 and 20 must stay black.
  EXPECT_EQ(ReadPixel(back, 10, 10) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ReadPixel(back, 19, 19) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ReadPixel(back, 20, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(ReadPixel(back, 9, 10) & 0xFFFFFF, 0u);
  uint32_t dark = ReadPixel(back, 45, 15);
  // 255 * 0x80 / 255 is 128; the margin of 1 allows for rounding.
  EXPECT_NEAR(int((dark >> 16) & 0xFF), 128, 1);  // red times half grey
  EXPECT_EQ(dark & 0xFFFF, 0u);
  back->Release();
  GR_D3D_Present();
  // The batch refers to this texture, so it is freed only once the frame is done, and while the
  // device still exists.
  GR_PlatformTexture_Free(tex);
  GR_Startup_Close();
}

}  // namespace
