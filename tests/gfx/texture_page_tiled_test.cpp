// Tiled page draws: the tiles lie on the grid through the drawn position and cover the area,
// one spare tile before it, along each tiled direction only.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "recording_fixture.h"

using namespace gfx;

namespace {

using TiledDraws = RecordingGraphics;

// The left and top edges of every quad drawn (each a list of six vertices from the top-left,
// position first).
void QuadCorners(RecordingDevice& dev, std::set<float>* lefts, std::set<float>* tops, size_t* quads) {
  *quads = 0;
  for (const RecordingDevice::DrawCall& d : dev.draws) {
    for (size_t v = 0; v + 6 * d.stride <= d.vertices.size(); v += 6 * d.stride) {
      float x, y;
      std::memcpy(&x, &d.vertices[v], 4);
      std::memcpy(&y, &d.vertices[v + 4], 4);
      lefts->insert(x);
      tops->insert(y);
      ++*quads;
    }
  }
}

TEST_F(TiledDraws, TilesCoverTheAreaFromTheGridThroughThePosition) {
  std::vector<uint32_t> px(16 * 16, 0xFFFFFFFF);
  TexturePageEntry e;
  e.width = e.height = e.targetWidth = e.targetHeight = e.boundingWidth = e.boundingHeight = 16;
  e.texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(16, 16, px.data(), uint32_t(px.size() * 4)));

  struct Case {
    float x, y;
    bool htiled, vtiled;
    std::set<float> lefts, tops;
  } cases[] = {
      {5, 3, true, false, {-27, -11, 5, 21, 37}, {3}},
      {5, 3, false, true, {5}, {-29, -13, 3, 19}},
      {-100, 0, true, false, {-20, -4, 12, 28}, {0}},  // far left of the area: the grid through -100
  };
  // A view over the spare tiles too: none is dropped as off the target.
  GR_D3D_SetView(-200, -200, 400, 400, 0);
  for (const Case& c : cases) {
    dev().draws.clear();
    ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, c.x, c.y, 1, 1, c.htiled, c.vtiled, 0, 0, 40, 20, 0xFFFFFF, 1));
    GR_D3D_Flush();
    std::set<float> lefts, tops;
    size_t quads;
    QuadCorners(dev(), &lefts, &tops, &quads);
    EXPECT_EQ(lefts, c.lefts) << c.x << "," << c.y;
    EXPECT_EQ(tops, c.tops) << c.x << "," << c.y;
    EXPECT_EQ(quads, c.lefts.size() * c.tops.size());
  }
  // A scale that makes the step 0 draws nothing; neither does an unreasonable area.
  dev().draws.clear();
  EXPECT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 40, 20, 0xFFFFFF, 1));
  EXPECT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 1e30f, 20, 0xFFFFFF, 1));
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());
}

}  // namespace
