// 3-D drawing on the OpenGL device, read back pixel by pixel: depth and projection, fog, lights,
// a textured block through a page entry, a buffer in a script-defined format and a model.
// qv-test-link: lib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/draw3d.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/graphics_startup.h"
#include "gfx/image_decode.h"
#include "gfx/matrices.h"
#include "gfx/model3d.h"
#include "gfx/pixel_readback.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_page_handles.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "lib/vertex_builtins.h"
#include "support/builtin_call.h"
#include "support/golden_image.h"

using qvtest::CallBuiltin;

namespace {

// The screen centre is (512, 320). Tests give most sample points as offsets from it, so changing
// the size also changes the projection and the golden images.
constexpr int kW = 1024, kH = 640;
// Draw colours have red in the low byte, while Pixel() returns red in bits 16 to 23: kRed is drawn
// as 0x0000FF and read back as 0xFF0000.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// One window and device serve the whole suite. Each test runs inside a frame of its own, opened by
// SetUp and ended by TearDown, so state set by a test has to be undone before the next one.
class Draw3DGl : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(GR_Startup_OpenWindow(kW, kH, 0, "Quorvex"));
    g_GraphicsHooks.vertexFormatStride = VertexFormat_Stride;
    g_GraphicsHooks.setVertexFormat = VertexFormat_SetCurrent;
    // Registers the script functions only if they are not known yet, so that another suite in the
    // same process may have done it first.
    if (qvtest::BuiltinId("vertex_format_begin") < 0) {
      InitVertexFormatFunctions();
      InitVertexBufferFunctions();
    }
  }
  // Buffers and formats are dropped while the device is still open; closing it comes last.
  static void TearDownTestSuite() {
    VertexBuffer_Reset();
    VertexFormat_Reset();
    GR_Startup_Close();
  }
  // Starts from a plain 2-D view in which one unit is one pixel, cleared to black at the farthest
  // depth. Tests that need perspective call Camera() themselves.
  void SetUp() override {
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_SetViewport(0, 0, kW, kH);
    GR_D3D_SetView(0, 0, kW, kH, 0);
    GR_D3D_SetBlendMode(0);
    GR_3D_Reset();
    GR_SetDrawAlpha(1);
    Graphics::Clear(0xFF000000, 1.0f, 0, 7);
  }
  void TearDown() override {
    GR_D3D_SetFog(false, 0, 0, 0);
    GR_D3D_SetLighting(false);
    GR_3D_SetEnabled(false);
    GR_3D_TransformSetIdentity();
    GR_D3D_EndFrame(true);
    // The textures have to be freed before the table is replaced, because the table is what still
    // knows them. Page handles go too: a test's page entry is a local variable that no longer
    // exists here.
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    GR_Texture_ResetPageHandles();
  }
  // A camera at (0, 0, -100) looking at the origin, y up, 60 degrees.
  static void Camera() {
    GR_3D_SetEnabled(true);
    // With 60 degrees over 640 rows, an offset X at distance D lands about 554 * X / D pixels from
    // the centre (320 / tan 30 = 554). At distance 100, 20 units are 111 pixels and 40 units 222;
    // the sample points below come from this.
    GR_3D_SetProjectionExt(0, 0, -100, 0, 0, 0, 0, 1, 0, 60, float(kW) / kH, 1, 1000);
  }
  // Flushes first, since draws may still be waiting in the batcher. The bytes come back as blue,
  // green, red, alpha, in a buffer that must be returned with GR_FreeReadPixels.
  static uint32_t Pixel(int x, int y) {  // 0xAARRGGBB
    GR_D3D_Flush();
    uint8_t* p = GR_ReadScreenPixels(kW, kH, x, y, 1, 1);
    EXPECT_NE(p, nullptr);
    if (!p) return 0;
    uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    GR_FreeReadPixels(p);
    return v;
  }
  // A square in the plane z, facing the camera, in the draw colour.
  static void Square(float half, float z) { GR_3D_DrawFloor(-half, -half, z, half, half, z, -1, 1, 1); }
};

void ExpectRgbNear(uint32_t actual, uint32_t expected, int tolerance, const char* where) {
  // Compares blue, green and red; alpha is left out.
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(int(actual >> shift & 0xFF), int(expected >> shift & 0xFF), tolerance)
        << where << std::hex << " actual 0x" << actual << " expected 0x" << expected;
}

// Compares a rectangle of the screen with tests/golden/<name>.png: each channel within 8, and
// at most 0.2% of the pixels (edges) further off.
void ExpectGolden(const char* name, int x, int y, int w, int h) {
  GR_D3D_Flush();
  // The second limit is a pixel count: a 512 x 320 area allows 327 differing pixels, a 192 x 192
  // one 73.
  EXPECT_TRUE(qvtest::MatchesGolden(name, qvtest::ReadScreen(kW, kH, x, y, w, h), {8, w * h / 500}));
}

TEST_F(Draw3DGl, DepthKeepsTheNearerSurfaceWhateverTheOrder) {
  Camera();
  GR_SetDrawColour(kGreen);
  // Half 10 at distance 50 covers about 111 pixels each way, so the sample at +200 misses it and
  // sees the red square behind. If draw order decided instead of depth, the red square would cover
  // the centre as well.
  Square(10, -50);  // nearer, drawn first
  GR_SetDrawColour(kRed);
  Square(60, 0);
  ExpectRgbNear(Pixel(kW / 2, kH / 2), 0x00FF00, 2, "centre: the near green square");
  ExpectRgbNear(Pixel(kW / 2 + 200, kH / 2), 0xFF0000, 2, "beside it: the far red one");
  ExpectRgbNear(Pixel(5, 5), 0x000000, 2, "corner: the clear colour");
  // Perspective: the far square (half 60 at distance 100) ends about 332 pixels from the centre.
  ExpectRgbNear(Pixel(kW / 2 + 320, kH / 2), 0xFF0000, 2, "inside the far square's edge");
  ExpectRgbNear(Pixel(kW / 2 + 345, kH / 2), 0x000000, 2, "outside it");
}

TEST_F(Draw3DGl, FogFadesFarSurfacesToItsColour) {
  Camera();
  // White fog leaves the red channel full, so the green channel shows how much fog there is.
  // Linear fog over 0 to 120 gives about 21 at distance 10 and 212 at distance 100, well inside
  // the limits below.
  GR_D3D_SetFog(true, kWhite, 0, 120);
  GR_SetDrawColour(kRed);
  Square(1, -90);   // 10 away: almost no fog
  Square(60, 0);    // 100 away: mostly fog
  uint32_t near = Pixel(kW / 2, kH / 2), far = Pixel(kW / 2 + 200, kH / 2);
  EXPECT_GT(int(near >> 16 & 0xFF), 240);
  EXPECT_LT(int(near >> 8 & 0xFF), 60);
  EXPECT_GT(int(far >> 8 & 0xFF), 170) << std::hex << far;
}

TEST_F(Draw3DGl, DirectionalAndPointLightsLightTheFacesTheyReach) {
  Camera();
  GR_D3D_SetLighting(true);
  GR_3D_LightDefineAmbient(0x202020);
  GR_3D_LightDefineDirection(0, 0, 0, 1, kWhite);  // shining along +z, onto faces looking at -z
  GR_3D_LightEnable(0, true);
  GR_SetDrawColour(kWhite);
  GR_3D_DrawBlock(-30, -30, 0, -10, -10, 20, -1, 1, 1);
  // The middle of the block's front face is (-20, -20, 0). It appears 111 pixels left and 111
  // down, since y points up in the scene but down on the screen.
  uint32_t lit = Pixel(kW / 2 - 111, kH / 2 + 111);
  // The floor faces +z, away from the light: ambient only.
  GR_3D_DrawFloor(10, 10, 0, 30, 30, 0, -1, 1, 1);
  uint32_t unlit = Pixel(kW / 2 + 111, kH / 2 - 111);
  EXPECT_GT(int(lit & 0xFF), 240) << std::hex << lit;
  EXPECT_NEAR(int(unlit & 0xFF), 0x20, 4) << std::hex << unlit;

  // A direction of no length lights nothing.
  GR_3D_LightDefineDirection(0, 0, 0, 0, kWhite);
  // Clears colour and depth, so the next reading can come only from the block drawn with the
  // changed light.
  Graphics::Clear(0xFF000000, 1.0f, 0, 7);
  GR_3D_DrawBlock(-30, -30, 0, -10, -10, 20, -1, 1, 1);
  EXPECT_NEAR(int(Pixel(kW / 2 - 111, kH / 2 + 111) & 0xFF), 0x20, 4);

  // A point light in front of the block; out of its range, nothing.
  GR_3D_LightEnable(0, false);
  // The light sits 10 units in front of the middle of the face. A range of 100 reaches it; the
  // range of 5 used further down does not, which leaves the ambient 0x20.
  GR_3D_LightDefinePoint(1, -20, -20, -10, 100, kWhite);
  GR_3D_LightEnable(1, true);
  Graphics::Clear(0xFF000000, 1.0f, 0, 7);
  GR_3D_DrawBlock(-30, -30, 0, -10, -10, 20, -1, 1, 1);
  EXPECT_GT(int(Pixel(kW / 2 - 111, kH / 2 + 111) & 0xFF), 0x60);
  GR_3D_LightDefinePoint(1, -20, -20, -10, 5, kWhite);
  Graphics::Clear(0xFF000000, 1.0f, 0, 7);
  GR_3D_DrawBlock(-30, -30, 0, -10, -10, 20, -1, 1, 1);
  EXPECT_NEAR(int(Pixel(kW / 2 - 111, kH / 2 + 111) & 0xFF), 0x20, 4);
  // TearDown switches lighting off as a whole but does not disable single lights itself.
  GR_3D_LightEnable(1, false);
}

TEST_F(Draw3DGl, SixShapesLitWithFog) {
  Camera();
  GR_D3D_SetLighting(true);
  GR_3D_LightDefineAmbient(0x303030);
  GR_3D_LightDefineDirection(0, 0.5f, -0.5f, 1, 0xFFFFFF);
  GR_3D_LightEnable(0, true);
  // Red is in the low byte here too, so 0x4040FF is a reddish light.
  GR_3D_LightDefinePoint(1, 0, 40, -30, 120, 0x4040FF);
  GR_3D_LightEnable(1, true);
  // Along the view axis, and before the tilt below, z = 0 is 100 away and gets about 14% fog; the
  // cone, at z 30 to 60, goes from about 57% to full fog.
  GR_D3D_SetFog(true, 0x808080, 90, 160);
  GR_SetDrawColour(0xFFFFFF);
  // The tilt applies to all the shapes that follow and lasts until TearDown restores the identity
  // transform.
  GR_3D_TransformSetRotationX(-20);
  GR_3D_DrawBlock(-45, 5, 0, -30, 22, 15, -1, 1, 1);
  GR_3D_DrawCylinder(-10, 5, 0, 10, 22, 30, -1, 1, 1, true, 24);
  GR_3D_DrawCone(28, 5, 30, 45, 22, 60, -1, 1, 1, true, 24);  // further: more fog
  GR_3D_DrawEllipsoid(-45, -25, -5, -30, -8, 10, -1, 1, 1, 24);
  GR_3D_DrawWall(-12, -22, -10, 12, -10, 10, -1, 1, 1);
  GR_SetDrawColour(0x40C040);
  GR_3D_DrawFloor(28, -25, 0, 45, -8, 20, -1, 1, 1);
  ExpectGolden("shapes_lit_fog", kW / 2 - 256, kH / 2 - 160, 512, 320);
  GR_3D_LightEnable(0, false);
  GR_3D_LightEnable(1, false);
}

TEST_F(Draw3DGl, TexturedBlockSamplesOnlyItsPageEntry) {
  // A 64 x 64 page: the left half blue, the right half green; the entry is the right half.
  std::vector<uint32_t> pixels(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) pixels[y * 64 + x] = x < 32 ? 0xFF0000FFu : 0xFF00FF00u;
  int tex = GR_Texture_CreateFromPixels(64, 64, pixels.data());
  ASSERT_GE(tex, 0);
  TexturePageEntry entry;
  // The entry covers columns 34 to 61, two texels clear of the blue half that ends at column 31,
  // so filtering at its edge cannot mix blue in.
  entry.x = 34, entry.y = 2, entry.width = entry.targetWidth = 28, entry.height = entry.targetHeight = 60;
  entry.texture = int16_t(tex);
  int32_t handle = GR_Texture_PageHandle(&entry);
  Camera();
  GR_SetDrawColour(kWhite);
  GR_3D_DrawBlock(-20, -20, 0, 20, 20, 20, handle, 1, 1);
  // The face reaches about 111 pixels each way. If the coordinates spanned the whole page instead
  // of the entry, a sample on one side would be blue.
  for (int dx : {-80, 0, 80}) ExpectRgbNear(Pixel(kW / 2 + dx, kH / 2), 0x00FF00, 2, "inside the entry");
  GR_3D_TransformSetRotationY(30);
  GR_3D_DrawBlock(22, -25, -20, 36, -11, -6, handle, 1, 1);
  ExpectGolden("textured_block", kW / 2 - 256, kH / 2 - 160, 512, 320);
}

TEST_F(Draw3DGl, ScriptFormatBufferDrawsFrozenAndUnfrozen) {
  CallBuiltin("vertex_format_begin");
  CallBuiltin("vertex_format_add_position_3d");
  CallBuiltin("vertex_format_add_colour");
  CallBuiltin("vertex_format_add_textcoord");
  CallBuiltin("vertex_format_add_textcoord");
  double fmt = CallBuiltin("vertex_format_end").real();
  double b = CallBuiltin("vertex_create_buffer").real();
  CallBuiltin("vertex_begin", {b, fmt});
  // Two triangles forming the square from (100, 100) to (200, 200), in pixels, because this test
  // never calls Camera().
  const float quad[6][2] = {{100, 100}, {200, 100}, {200, 200}, {100, 100}, {200, 200}, {100, 200}};
  for (const auto& q : quad) {
    // Elements in another order than the format's: the builder places them.
    CallBuiltin("vertex_texcoord", {b, 0.0, 0.0});
    CallBuiltin("vertex_colour", {b, double(kBlue), 1.0});
    CallBuiltin("vertex_position_3d", {b, q[0], q[1], 0.0});
    // The format has two texture coordinates; this second call for the same vertex fills the
    // second one and completes the vertex.
    CallBuiltin("vertex_texcoord", {b, 1.0, 1.0});
  }
  CallBuiltin("vertex_end", {b});
  // Kind 4 is a triangle list, so the six vertices make two triangles; -1 means no texture.
  CallBuiltin("vertex_submit", {b, 4.0, -1.0});
  ExpectRgbNear(Pixel(150, 150), 0x0000FF, 2, "unfrozen");
  ExpectRgbNear(Pixel(250, 150), 0x000000, 2, "beside the quad");
  ExpectGolden("format_buffer", 64, 64, 192, 192);
  CallBuiltin("vertex_freeze", {b});
  ASSERT_TRUE(VertexBuffer_Get(int64_t(b))->frozen);
  // Wipes the first picture, so the frozen buffer has to produce it again by itself, down to the
  // same golden image.
  Graphics::Clear(0xFF000000, 1.0f, 0, 7);
  CallBuiltin("vertex_submit", {b, 4.0, -1.0});
  ExpectRgbNear(Pixel(150, 150), 0x0000FF, 2, "frozen");
  ExpectGolden("format_buffer", 64, 64, 192, 192);
  // Two-float positions read z = 0.
  CallBuiltin("vertex_format_begin");
  CallBuiltin("vertex_format_add_position");
  CallBuiltin("vertex_format_add_colour");
  double flat = CallBuiltin("vertex_format_end").real();
  double b2 = CallBuiltin("vertex_create_buffer").real();
  CallBuiltin("vertex_begin", {b2, flat});
  for (const auto& q : quad) {
    // Moved 400 to the right, so the sample at x = 550 lies in this quad and far from the first
    // one.
    CallBuiltin("vertex_position", {b2, q[0] + 400, q[1]});
    CallBuiltin("vertex_colour", {b2, double(kGreen), 1.0});
  }
  CallBuiltin("vertex_end", {b2});
  CallBuiltin("vertex_submit", {b2, 4.0, -1.0});
  ExpectRgbNear(Pixel(550, 150), 0x00FF00, 2, "two-float positions");
  // A 2-D draw afterwards goes back to the fixed formats.
  GR_SetDrawColour(kRed);
  GR_Draw_Rectangle(300, 100, 380, 200, false);
  ExpectRgbNear(Pixel(350, 150), 0xFF0000, 2, "a rectangle after the buffer");
}

TEST_F(Draw3DGl, ModelDrawsTwiceWithTheDrawColourChangedBetween) {
  C3DModel m;
  // Corners (-10, -10, 0) and (10, 10, 0), then the two texture repeats; the last two values are
  // unused zeros.
  double v[10] = {-10, -10, 0, 10, 10, 0, 1, 1};
  m.AddCommand(MC_FLOOR, v);
  Camera();
  GR_SetDrawColour(kWhite);
  m.Draw(-40, 0, 0, -1);
  GR_SetDrawColour(kRed);
  m.Draw(40, 0, 0, -1);
  ExpectRgbNear(Pixel(kW / 2 - 222, kH / 2), 0xFFFFFF, 2, "the first draw");
  ExpectRgbNear(Pixel(kW / 2 + 222, kH / 2), 0xFF0000, 2, "the second, recoloured");
  ExpectGolden("model_twice", kW / 2 - 256, kH / 2 - 160, 512, 320);
  // Both draws share one recording, so the change from white to red has to take effect when the
  // model is drawn, not when it is recorded.
  EXPECT_EQ(m.recorders.size(), 1u);
}

}  // namespace
