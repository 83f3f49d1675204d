/*
 * Exercises surfaces, drawing targets with small ids that are each backed by an entry in the
 * texture table, on a device that records bound targets and draw calls. Binding a surface pushes a
 * level on a stack of render targets, whose depth several tests compare with a starting value,
 * while Surface_State holds what each slot is bound to. Draws are batched, so the tests that
 * inspect their own quads flush first. Later tests read pixels back from surfaces, plain textures
 * and the screen, in blocks that are given back with GR_FreeReadPixels.
 */
#include "gfx/surfaces.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "core/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/image_fixtures.h"
#include "gfx/pixel_readback.h"
#include "gfx/texture_table.h"
#include "recording_fixture.h"

using namespace gfx;

namespace {

class Surfaces : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    // Tests run inside an open frame; the one that ends it opens another before it returns.
    GR_D3D_StartFrame();
  }
  void TearDown() override {
    // Surfaces refer to textures by id, so they go first. The fresh state objects let the next
    // test count on ids starting at 0.
    GR_Surface_FreeAll();
    Surface_State() = SurfaceState();
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    RecordingGraphics::TearDown();
  }
  // The id must name a live surface, as the platform texture is dereferenced unchecked.
  ISurface* SurfaceOf(int id) { return GR_Texture_GetPlatform(GR_Surface_GetTexture(id))->colourSurface; }
  ISurface* Screen() { return g_Graphics.screenTexture->colourSurface; }
};

TEST_F(Surfaces, LowestFreeIdIsReusedAndBadSizesGiveNone) {
  int a = GR_Surface_Create(8, 8), b = GR_Surface_Create(8, 8), c = GR_Surface_Create(8, 8);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  // Freeing the middle id leaves a gap below the highest one in use, which the next surface must
  // fill: 1, not 3.
  GR_Surface_Free(b);
  EXPECT_FALSE(GR_Surface_Exists(b));
  EXPECT_EQ(GR_Surface_GetWidth(b), -1);
  EXPECT_EQ(GR_Surface_Create(4, 6), 1);
  EXPECT_EQ(GR_Surface_GetHeight(1), 6);
  // A target the device refuses leaves no surface behind.
  EXPECT_EQ(GR_Surface_Create(100000, 8), -1);
  // Ids 0, 1 and 2 are taken, so 3 shows that the refused surface used up no id.
  EXPECT_EQ(GR_Surface_Create(8, 8), 3);
}

TEST_F(Surfaces, TargetsDoNotNestAndOneResetUndoesOnePush) {
  int a = GR_Surface_Create(16, 16), b = GR_Surface_Create(32, 8);
  // Depths are compared with this value and not with 0, since the open frame may hold a level of
  // its own.
  int base = GR_D3D_RenderTargetDepth();
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  EXPECT_TRUE(GR_Surface_SetTarget(a));  // already bound: nothing more
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), base + 1);
  // The second surface replaces the first on the same level, so the single reset below leads to
  // the screen and not back to the first surface.
  ASSERT_TRUE(GR_Surface_SetTarget(b));
  EXPECT_EQ(dev().renderTargets[0], SurfaceOf(b));
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), base + 1);
  // The viewport follows the target: 32 is this surface's width, 64 the screen's after the reset.
  EXPECT_EQ(g_Matrices.viewport.width, 32u);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_EQ(dev().renderTargets[0], Screen());
  EXPECT_EQ(g_Matrices.viewport.width, 64u);
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), base);
  EXPECT_FALSE(GR_Surface_ResetTarget());  // nothing pushed

  // Slot 1 first, then slot 0: still one level, and one reset takes it off.
  ASSERT_TRUE(GR_Surface_SetTargetExt(1, a));
  ASSERT_TRUE(GR_Surface_SetTargetExt(0, b));
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), base + 1);
  EXPECT_EQ(dev().renderTargets[1], SurfaceOf(a));
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), base);
  EXPECT_EQ(dev().renderTargets[0], Screen());
  // The reset has to empty the higher slots too, or later draws would still have a second target.
  EXPECT_EQ(dev().renderTargets[1], nullptr);
  for (int slot : Surface_State().slots) EXPECT_EQ(slot, -1);

  // Slot 4 is out of range, and no surface has id 7.
  EXPECT_FALSE(GR_Surface_SetTargetExt(4, a));
  EXPECT_FALSE(GR_Surface_SetTarget(7));
}

// Sprites are culled against the view only under the room's own projection.
TEST_F(Surfaces, ASurfaceTargetOrAGameProjectionLeavesTheRoomProjection) {
  GR_D3D_SetView(0, 0, 64, 48, 0);
  EXPECT_TRUE(g_Matrices.roomProjection);
  int id = GR_Surface_Create(16, 16);
  ASSERT_TRUE(GR_Surface_SetTarget(id));
  EXPECT_FALSE(g_Matrices.roomProjection);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_TRUE(g_Matrices.roomProjection);
  // A projection set by the game clears the flag even though its numbers match the view above.
  GR_3D_SetProjectionOrtho(0, 0, 64, 48, 0);
  EXPECT_FALSE(g_Matrices.roomProjection);
  // A surface bound and reset under the game's projection leaves it the game's.
  ASSERT_TRUE(GR_Surface_SetTarget(id));
  // The reset must bring back the flag as it was at the bind; simply setting it to true would pass
  // the earlier check and fail here.
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_FALSE(g_Matrices.roomProjection);
  GR_D3D_SetView(0, 0, 64, 48, 0);
  EXPECT_TRUE(g_Matrices.roomProjection);
}

// The surface freed sits in slot 2 while another holds slot 0. The whole level comes off, so the
// screen returns to slot 0 and the other surface lives on, unbound.
TEST_F(Surfaces, FreeingABoundSurfaceResetsTheTargetFirst) {
  int a = GR_Surface_Create(8, 8), b = GR_Surface_Create(8, 8);
  int base = GR_D3D_RenderTargetDepth();
  ASSERT_TRUE(GR_Surface_SetTargetExt(0, a));
  ASSERT_TRUE(GR_Surface_SetTargetExt(2, b));
  GR_Surface_Free(b);
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), base);
  EXPECT_EQ(dev().renderTargets[0], Screen());
  EXPECT_FALSE(Surface_State().targetSet);
  EXPECT_TRUE(GR_Surface_Exists(a));
}

TEST_F(Surfaces, FlushRetiresEverySurfaceAndItsTarget) {
  int a = GR_Surface_Create(8, 8);
  int texture = GR_Surface_GetTexture(a);
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  GR_Texture_Flush();
  EXPECT_FALSE(GR_Surface_Exists(a));
  EXPECT_FALSE(GR_Texture_Exists(texture));
  EXPECT_EQ(dev().renderTargets[0], Screen());
  // The flushed id is free again, so the new surface gets the same number.
  EXPECT_EQ(GR_Surface_Create(8, 8), a);
}

TEST_F(Surfaces, AFrameEndedWithASurfaceBoundLeavesTheNextFrameWhole) {
  int a = GR_Surface_Create(8, 8);
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  dev().ClearRecords();
  GR_D3D_EndFrame(true);
  EXPECT_TRUE(dev().draws.empty());  // no picture this frame
  // Ending the frame unwinds the stack completely, hence 0 here and not a starting depth.
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), 0);
  EXPECT_NE(dev().renderTargets[0], SurfaceOf(a));  // the back buffer is bound again
  EXPECT_FALSE(Surface_State().targetSet);

  // The next frame binds the surface for real and still reaches the window.
  GR_D3D_StartFrame();
  // Binding a surface that counts as bound returns true and does nothing. If the ended frame had
  // left its record behind, this call would succeed without touching the device, which is why the
  // device's target is checked as well.
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  EXPECT_EQ(dev().renderTargets[0], SurfaceOf(a));
  ASSERT_TRUE(GR_Surface_ResetTarget());
  dev().ClearRecords();
  GR_D3D_EndFrame(true);
  // The one draw is the screen texture being put on the window.
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].texture, g_Graphics.screenTexture->texture);
  GR_D3D_StartFrame();
}

TEST_F(Surfaces, DrawsForwardToTextureQuads) {
  int a = GR_Surface_Create(10, 20);
  dev().ClearRecords();
  // A width of 0 and an id without a surface both draw nothing.
  GR_Surface_DrawStretched(a, 0, 0, 0, 5, 0xFFFFFF, 1);
  GR_Surface_Draw(a + 5, 0, 0);
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());
  GR_Surface_DrawStretched(a, 1, 2, 20, 10, 0x0000FF, 0.5f);
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  const auto* v = reinterpret_cast<const VertexPosColourTex*>(dev().draws[0].vertices.data());
  // Vertex 2 is the bottom right corner: 1 + 20 = 21 and 2 + 10 = 12.
  EXPECT_FLOAT_EQ(v[2].x, 21);
  EXPECT_FLOAT_EQ(v[2].y, 12);
  // The colour argument has red in its low byte, the vertex has it in bits 16 to 23. Alpha 0.5
  // becomes 127.5 of 255, cut to 0x7F.
  EXPECT_EQ(v[0].colour, 0x7FFF0000u);
  EXPECT_FLOAT_EQ(v[2].u, 1);
  EXPECT_FLOAT_EQ(v[2].v, 1);
}

TEST_F(Surfaces, TiledDrawsCoverTheAreaAndSurviveWildArguments) {
  int a = GR_Surface_Create(16, 8);
  dev().ClearRecords();
  // 640 x 480 area, 16 x 8 tiles from x = 5: one column starts left of the area.
  GR_Surface_DrawTiled(a, 5, 0, 1, 1, true, true, 0, 0, 640, 480, 0xFFFFFF, 1);
  GR_D3D_Flush();
  // Columns run from -11 in steps of 16: 651 / 16 rounds up to 41. Rows are 480 / 8 = 60, and each
  // tile is a draw of its own.
  EXPECT_EQ(dev().draws.size(), size_t(41 * 60));
  const auto* v = reinterpret_cast<const VertexPosColourTex*>(dev().draws[0].vertices.data());
  EXPECT_FLOAT_EQ(v[0].x, -11);
  EXPECT_FLOAT_EQ(v[0].y, 0);
  // Far positions cost no steps; wild scales, places and alphas draw nothing or clamp.
  dev().ClearRecords();
  // Walking back from 1e12 in tiles of 16 would take some 6e10 steps, and a float that large does
  // not even change when 16 is subtracted, so the start has to be computed.
  GR_Surface_DrawTiled(a, 1e12f, -3e11f, 1, 1, true, true, 0, 0, 32, 16, 0xFFFFFF, 1);
  GR_D3D_Flush();
  EXPECT_EQ(dev().draws.size(), size_t(2 * 2));  // both far places are whole multiples of the steps
  const float nan = std::numeric_limits<float>::quiet_NaN();
  GR_Surface_DrawTiled(a, nan, 0, 1e30f, 1, true, true, 0, 0, 32, 16, 0xFFFFFF, nan);
  // Tiles 1.6e-8 wide would need about two billion columns. No count is checked for these calls;
  // they only have to return.
  GR_Surface_DrawTiled(a, 0, 0, 1e-9f, 1, true, true, 0, 0, 32, 16, 0xFFFFFF, 1);
  GR_Surface_DrawExt(a, nan, 0, 1e30f, 1, nan, 0xFFFFFF, 1e30f);
  GR_Surface_DrawStretched(a, 0, 0, 4, 4, 0xFFFFFF, nan);
  GR_D3D_Flush();
}

TEST_F(Surfaces, ReadBackClipsAndZeroFills) {
  int a = GR_Surface_Create(4, 4);
  ASSERT_TRUE(GR_Surface_SetTarget(a));
  Graphics::Clear(0x112233, 1.0f, 0, 1);  // BGR: red 0x33
  GR_Surface_ResetTarget();
  PlatformTexture* t = GR_Texture_GetPlatform(GR_Surface_GetTexture(a));
  // Only the 2 x 2 corner from (2, 2) lies on the 4 x 4 surface; the block keeps the full 4 x 3
  // asked for.
  uint8_t* px = GR_ReadTexturePixels(t, 2, 2, 4, 3);
  ASSERT_NE(px, nullptr);
  // Joins red (byte 2) and alpha (byte 3), so a result of 0 means both are zero; masking with 0xFF
  // leaves red.
  auto at = [&](int x, int y) { return px[(y * 4 + x) * 4 + 2] | px[(y * 4 + x) * 4 + 3] << 8; };
  EXPECT_EQ(at(0, 0) & 0xFF, 0x33);
  EXPECT_EQ(at(1, 1) & 0xFF, 0x33);
  EXPECT_EQ(at(2, 0), 0);  // off the surface
  EXPECT_EQ(at(0, 2), 0);
  GR_FreeReadPixels(px);
  // A read that starts at the right edge overlaps nothing and gives null, not a block of zeros.
  EXPECT_EQ(GR_ReadTexturePixels(t, 4, 0, 1, 1), nullptr);
  EXPECT_EQ(GR_ReadTexturePixels(t, 0, 0, 70000, 70000), nullptr);  // past the cap: refused

  std::unique_ptr<TBitmap> bitmap(GR_Surface_ReadToBitmap(a, 0, 0, 2, 2));
  ASSERT_NE(bitmap, nullptr);
  std::unique_ptr<CBitmap32> image(CBitmap32::CreateFromBitmap32(*bitmap, false, false));
  // The bitmap's pixel has red on top, the reverse of the clear colour's order.
  EXPECT_EQ(image->Pixel(1, 1) & 0xFFFFFF, 0x332211u);
}

TEST_F(Surfaces, PlainTexturesReadFromTheirPixelsZeroFilledBeyond) {
  std::vector<uint32_t> px(64 * 64, 0xFF123456);
  int square = GR_Texture_CreateFromPixels(64, 64, px.data(), uint32_t(px.size() * 4));
  uint8_t* block = GR_ReadTexturePixels(GR_Texture_GetPlatform(square), 0, 0, 100, 100);
  ASSERT_NE(block, nullptr);
  const auto* words = reinterpret_cast<const uint32_t*>(block);
  // Block rows are 100 words long, the width asked for, not the texture's 64.
  EXPECT_EQ(words[63 * 100 + 63], 0xFF123456u);
  EXPECT_EQ(words[63 * 100 + 64], 0u);
  EXPECT_EQ(words[64 * 100], 0u);
  GR_FreeReadPixels(block);
  std::vector<uint32_t> wide(100 * 50, 0);
  int id = GR_Texture_CreateFromPixels(100, 50, wide.data(), uint32_t(wide.size() * 4));
  // Sizes are rounded up to powers of two: 100 / 128 and 50 / 64 both give 0.78125. An unknown id
  // gives 1.
  EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), 0.78125f);  // of a 128 x 64 texture
  EXPECT_FLOAT_EQ(GR_Texture_GetHeight(id), 0.78125f);
  EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id + 100), 1.0f);

  // A decoded 3 x 2 file sits on a 4 x 2 texture: rows are read at the texture's length.
  fixtures::PngSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.rows = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  fixtures::Bytes file = fixtures::EncodePng(spec);
  int decoded = GR_Texture_CreateFromPixels(3, 2, file.data(), uint32_t(file.size()));
  block = GR_ReadTexturePixels(GR_Texture_GetPlatform(decoded), 0, 0, 3, 2);
  ASSERT_NE(block, nullptr);
  words = reinterpret_cast<const uint32_t*>(block);
  // Word 3 starts the second row of the packed block. Reading the source at 3 pixels a row would
  // be one pixel out here.
  EXPECT_EQ(words[3], 0xFF040404u);
  EXPECT_EQ(words[5], 0xFF060606u);
  GR_FreeReadPixels(block);
}

TEST_F(Surfaces, ScreenReadKeepsTheWidthWhenXIsNegative) {
  Graphics::Clear(0xFF000080, 1.0f, 0, 1);
  uint8_t* px = GR_ReadScreenPixels(64, 48, -10, 0, 50, 2);
  ASSERT_NE(px, nullptr);
  // Clipping at the left edge would leave 40 pixels a row; the block keeps all 50.
  EXPECT_EQ(MemoryManager::BlockSize(px), size_t(50 * 2 * 4));
  EXPECT_EQ(px[49 * 4 + 2], 0x80);
  GR_FreeReadPixels(px);
  px = GR_ReadScreenPixels(64, 48, 60, 0, 10, 1);  // past the right edge: clipped to 4
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(MemoryManager::BlockSize(px), size_t(4 * 4));
  GR_FreeReadPixels(px);
  EXPECT_EQ(GR_GetScreenPixel(3, 3), 0xFF000080u);
}

}  // namespace
