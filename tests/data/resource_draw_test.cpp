// Drawing of sprites, backgrounds and paths: what reaches the graphics layer's page draws.
#include "data/resource_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/background.h"
#include "data/path.h"
#include "data/sprite.h"
#include "support/capture_console.h"

namespace {

// One recorded hook call. The layout of values depends on kind: "draw" holds x, y; "ext" holds
// origin x and y, x, y, scale x and y, angle, colour, alpha; "tiled" holds origin x and y, x, y
// and the area's right edge; "strip" holds x, y pairs and has no entry.
struct Call {
  std::string kind;
  const TexturePageEntry* entry;
  std::vector<float> values;
};
std::vector<Call> g_calls;
// What the cullingApplies hook answers; the draw hooks record calls whatever its value.
bool g_cull = false;
bool g_accept = true;

class ResourceDrawTest : public ::testing::Test {
 protected:
  // Tests change the globals, so each one starts with an empty call list, culling off and draws
  // accepted.
  void SetUp() override {
    g_calls.clear();
    g_cull = false;
    g_accept = true;
    ResourceDrawHooks h;
    h.draw = [](const TexturePageEntry* e, float x, float y) {
      g_calls.push_back({"draw", e, {x, y}});
      return g_accept;
    };
    h.drawExt = [](const TexturePageEntry* e, float ox, float oy, float x, float y, float sx, float sy, float a,
                   uint32_t c, float alpha) {
      // The colour is kept as a float, which is exact for 24-bit values such as 0xFFFFFF.
      g_calls.push_back({"ext", e, {ox, oy, x, y, sx, sy, a, static_cast<float>(c), alpha}});
      return g_accept;
    };
    h.drawTiled = [](const TexturePageEntry* e, float ox, float oy, float x, float y, float, float, bool, bool,
                     const DrawRect& area, uint32_t, float) {
      g_calls.push_back({"tiled", e, {ox, oy, x, y, area.right}});
      return g_accept;
    };
    // n counts points, not floats, so 2 * n values are copied: 11 points give 22.
    h.lineStrip = [](const float* p, int32_t n) {
      g_calls.push_back({"strip", nullptr, std::vector<float>(p, p + 2 * n)});
    };
    h.viewRect = [] { return DrawRect{0, 0, 640, 480}; };
    h.cullingApplies = [](bool) { return g_cull; };
    Resource_SetDrawHooks(h);
    // Each frame gets its own entry, so a test can tell which frame was drawn by comparing
    // addresses.
    for (int i = 0; i < 4; ++i) {
      entries_[i].texture = static_cast<int16_t>(i);
      sprite_.entries.push_back(&entries_[i]);
    }
    sprite_.name = "sprA";
    sprite_.frameCount = 4;
    sprite_.width = 16;
    sprite_.height = 8;
    sprite_.xOrigin = 8;
    sprite_.yOrigin = 4;
    // Set by hand to fit the size and origin: the farthest corner from (8, 4) is sqrt(64 + 16) =
    // 8.94 away, rounded up to 9.
    sprite_.boundingRadius = 9;
  }
  void TearDown() override { Resource_SetDrawHooks(ResourceDrawHooks()); }
  TexturePageEntry entries_[4];
  CSprite sprite_;
};

TEST_F(ResourceDrawTest, SpriteFramesOriginAngleAndCulling) {
  sprite_.Draw(-1, 100, 50, 2, 1, 90, 0xFF, 0.5f);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].entry, &entries_[3]);  // frame -1 of 4 is frame 3
  EXPECT_EQ(g_calls[0].values[0], 8);
  EXPECT_EQ(g_calls[0].values[1], 4);
  // The angle is given in degrees and reaches the hook in radians: 90 becomes pi / 2.
  EXPECT_FLOAT_EQ(g_calls[0].values[6], 3.1415927f / 2);
  sprite_.DrawSimple(5, 100, 50);
  // Frame 5 of 4 wraps to 5 - 4 = 1.
  EXPECT_EQ(g_calls[1].entry, &entries_[1]);
  EXPECT_EQ(g_calls[1].values, (std::vector<float>{92, 46}));  // the origin subtracted
  // Culling: the circle of the bounding radius (times the larger scale) must reach the view.
  g_cull = true;
  g_calls.clear();
  sprite_.Draw(0, -5, 50, 1, 1, 0, 0xFFFFFF, 1);   // radius 9 reaches x 0
  sprite_.Draw(0, -5, 50, 0.5f, 0.5f, 0, 0xFFFFFF, 1);  // radius 4.5: outside
  // The circle's left edge is at 700 - 9 = 691, past the view's right edge at 640, so only the
  // first of these three draws is recorded.
  sprite_.DrawSimple(0, 700, 50);
  EXPECT_EQ(g_calls.size(), 1u);
  // Stretching: nothing for an empty size, else the scale is size / sprite size.
  g_calls.clear();
  sprite_.DrawStretched(0, 0, 0, 0, 10, 0xFFFFFF, 1);
  // 32 / 16 gives scale 2 across and 4 / 8 gives 0.5 down; the call before it has width 0 and
  // records nothing.
  sprite_.DrawStretched(0, 0, 0, 32, 4, 0xFFFFFF, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].values[4], 2);
  EXPECT_EQ(g_calls[0].values[5], 0.5f);
  // Tiled draws cover the view and keep the origin.
  sprite_.DrawTiled(0, 3, 4, 1, 1, true, true, 0xFFFFFF, 1);
  // Index 1, because the stretched draw is still at 0. The last value, 640, is the right edge that
  // the viewRect hook returned.
  EXPECT_EQ(g_calls[1].values, (std::vector<float>{8, 4, 3, 4, 640}));
}

TEST_F(ResourceDrawTest, FailedDrawsAreLoggedEmptySpritesDrawNothing) {
  // The hook still records the call but returns false, which is what makes the sprite write its
  // error line.
  g_accept = false;
  qvtest::CaptureConsole log(&g_GeneralLog);
  sprite_.DrawSimple(0, 1, 1);
  EXPECT_NE(log.text.find("Error attempting to draw sprite sprA\n"), std::string::npos);
  g_calls.clear();
  CSprite empty;
  empty.Draw(0, 1, 1, 1, 1, 0, 0, 1);
  empty.DrawSimple(0, 1, 1);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ResourceDrawTest, BackgroundsAndPaths) {
  CBackground none;  // no entry: size 0, nothing drawn
  none.DrawStretched(0, 0, 10, 10, 0xFFFFFF, 1);
  none.DrawSimple(0, 0);
  EXPECT_TRUE(g_calls.empty());
  CBackground bg;
  bg.CreateColour(4, 2, 0xFF, true);
  bg.DrawStretched(0, 0, 8, 8, 0xFFFFFF, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].entry->boundingWidth, 4);
  // 8 / 4 gives scale 2 across and 8 / 2 gives 4 down.
  EXPECT_EQ(g_calls[0].values[4], 2);
  EXPECT_EQ(g_calls[0].values[5], 4);

  g_calls.clear();
  CPath tiny;
  tiny.SetClosed(false);
  tiny.AddPoint(0, 0, 100);
  tiny.AddPoint(1.5f, 0, 100);  // 1.5 / 4 rounds to 0
  tiny.Draw(0, 0, true);
  EXPECT_TRUE(g_calls.empty());
  CPath line;
  line.SetClosed(false);
  line.AddPoint(10, 10, 100);
  line.AddPoint(10, 50, 100);  // length 40: 10 steps, 11 points
  line.Draw(100, 200, false);  // starts at (100, 200)
  ASSERT_EQ(g_calls.size(), 1u);
  ASSERT_EQ(g_calls[0].values.size(), 22u);
  EXPECT_EQ(g_calls[0].values[0], 100);
  EXPECT_EQ(g_calls[0].values[1], 200);
  // Value 21 is the y of the eleventh point: the start at 200 plus the path's length of 40.
  EXPECT_EQ(g_calls[0].values[21], 240);
  line.Draw(5, 5, true);  // absolute: offset by (5, 5)
  // The path's own first x, 10, plus the offset of 5.
  EXPECT_EQ(g_calls[1].values[0], 15);
}

}  // namespace
