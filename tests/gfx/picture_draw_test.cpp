// Draws of a resource's picture, read back from a recording device: the origin, culling against
// the culling rectangle and when it applies, stretching, tiling over the culling rectangle, and
// the report of a draw the device refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/texture_page_entry.h"
#include "gfx/matrices.h"
#include "gfx/picture_draw.h"
#include "gfx/texture_table.h"
#include "recording_fixture.h"
#include "support/capture_console.h"

namespace {

class PictureDraws : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
    entry_.texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(64, 32, pixels.data()));
    entry_.width = entry_.targetWidth = entry_.boundingWidth = 16;
    entry_.height = entry_.targetHeight = entry_.boundingHeight = 8;
    picture_ = {&entry_, 8, 4, 16, 8, 9, "sprA"};
    GR_D3D_SetView(0, 0, 640, 480, 0);  // the target shows everything drawn here
    GR_SetCullRect({0, 0, 640, 480});
    dev().ClearRecords();
  }

  // The x, y of every drawn vertex since the last call.
  std::vector<std::pair<float, float>> Drawn() {
    GR_D3D_Flush();
    std::vector<std::pair<float, float>> out;
    for (const auto& d : dev().draws)
      for (size_t off = 0; off + 24 <= d.vertices.size(); off += 24) {
        float x, y;
        std::memcpy(&x, &d.vertices[off], 4);
        std::memcpy(&y, &d.vertices[off + 4], 4);
        out.emplace_back(x, y);
      }
    dev().ClearRecords();
    return out;
  }

  TexturePageEntry entry_;
  Picture picture_;
};

TEST_F(PictureDraws, OriginIsSubtractedAndScaledWithTheStretch) {
  Picture_DrawSimple(picture_, 100, 50);
  auto v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], std::make_pair(92.0f, 46.0f));
  Picture_DrawStretched(picture_, 100, 50, 0, 10, 0xFFFFFF, 1);  // an empty size draws nothing
  EXPECT_TRUE(Drawn().empty());
  Picture_DrawStretched(picture_, 100, 50, 32, 4, 0xFFFFFF, 1);  // scale 2 x 0.5, origin too
  v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], std::make_pair(84.0f, 48.0f));
  EXPECT_EQ(v[2], std::make_pair(116.0f, 52.0f));
  Picture_Draw(picture_, 100, 50, 1, 1, 90, 0xFFFFFF, 1);  // degrees: a quarter turn
  v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[0].first, 96, 1e-3);
  EXPECT_NEAR(v[0].second, 58, 1e-3);
}

// The circle of the bounding radius (times the larger scale) must reach the culling rectangle,
// only under the room's own 2-D projection; a picture below radius 0 is never culled.
TEST_F(PictureDraws, CulledAgainstTheRectangleOnlyUnderTheRoomProjection) {
  GR_SetCullRect({0, 0, 64, 48});
  Picture_Draw(picture_, -5, 20, 1, 1, 0, 0xFFFFFF, 1);        // radius 9 reaches x 0
  Picture_Draw(picture_, -5, 20, 0.5f, 0.5f, 0, 0xFFFFFF, 1);  // radius 4.5: outside
  Picture_DrawSimple(picture_, 100, 20);
  uint32_t colours[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  Picture_DrawGeneral(picture_, 0, 0, 16, 8, 100, 20, 1, 1, 0, colours, 1);
  EXPECT_EQ(Drawn().size(), 6u);
  Picture_DrawPart(picture_, 0, 0, 16, 8, 100, 20, 1, 1, 0xFFFFFF, 1);  // parts are never culled
  EXPECT_EQ(Drawn().size(), 6u);
  Picture unculled = picture_;
  unculled.boundingRadius = -1;
  Picture_DrawSimple(unculled, 100, 20);
  EXPECT_EQ(Drawn().size(), 6u);
  g_Matrices.roomProjection = false;
  Picture_DrawSimple(picture_, 100, 20);
  EXPECT_EQ(Drawn().size(), 6u);
}

TEST_F(PictureDraws, TilesCoverTheCullingRectangleWithoutAnArea) {
  const DrawRect rect{0, 0, 32, 16}, other{0, 0, 96, 8};
  GR_SetCullRect(rect);
  Picture_DrawTiled(picture_, 8, 4, 1, 1, true, true, 0xFFFFFF, 1);
  const auto unbounded = Drawn();
  ASSERT_FALSE(unbounded.empty());
  Picture_DrawTiled(picture_, 8, 4, 1, 1, true, true, 0xFFFFFF, 1, &rect);
  EXPECT_EQ(Drawn(), unbounded);
  Picture_DrawTiled(picture_, 8, 4, 1, 1, true, true, 0xFFFFFF, 1, &other);
  EXPECT_NE(Drawn(), unbounded);
}

TEST_F(PictureDraws, RefusedDrawsAreLoggedByNameNothingDrawsWithoutAnEntry) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Picture nothing = picture_;
  nothing.entry = nullptr;
  Picture_Draw(nothing, 1, 1, 1, 1, 0, 0, 1);
  Picture_DrawSimple(nothing, 1, 1);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_TRUE(log.text.empty());
  entry_.texture = -1;  // the device refuses an entry that names no texture
  Picture_DrawSimple(picture_, 1, 1);
  EXPECT_NE(log.text.find("Error attempting to draw sprite sprA\n"), std::string::npos);
  log.text.clear();
  Picture silent = picture_;
  silent.name = nullptr;
  Picture_DrawSimple(silent, 1, 1);
  EXPECT_TRUE(log.text.empty());
}

}  // namespace
