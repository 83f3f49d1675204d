// Page-entry draws: the plain draw of every sprite takes a short way to its quad, which must give
// the very vertices of the general draw at origin (0, 0), scale 1 and angle 0.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/draw_primitives.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "recording_fixture.h"

using namespace gfx;

namespace {

using PageDraws = RecordingGraphics;

std::vector<uint8_t> DrawnBytes(RecordingDevice& dev) {
  GR_D3D_Flush();
  std::vector<uint8_t> out;
  for (const RecordingDevice::DrawCall& d : dev.draws) out.insert(out.end(), d.vertices.begin(), d.vertices.end());
  dev.ClearRecords();
  return out;
}

TEST_F(PageDraws, PlainDrawIsTheGeneralDrawAtScaleOne) {
  std::vector<uint32_t> px(64 * 32, 0xFFFFFFFF);
  const int16_t texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(64, 32, px.data(), uint32_t(px.size() * 4)));
  auto entry = [&](int16_t x, int16_t y, int16_t w, int16_t h, int16_t tx, int16_t ty, int16_t tw, int16_t th) {
    TexturePageEntry e;
    e.x = x, e.y = y, e.width = w, e.height = h;
    e.targetX = tx, e.targetY = ty, e.targetWidth = tw, e.targetHeight = th;
    e.boundingWidth = 26, e.boundingHeight = 37;
    e.texture = texture;
    return e;
  };
  const TexturePageEntry entries[] = {
      entry(0, 0, 26, 37, 0, 0, 26, 37),   // the whole image
      entry(5, 3, 20, 30, 3, 2, 20, 30),   // trimmed
      entry(1, 1, 13, 18, 0, 0, 26, 37),   // stored at half size
      entry(7, 2, 10, 25, 4, 9, 20, 25),   // trimmed and stored narrower
      entry(2, 4, 26, 37, -3, -5, 26, 37), // reaching out of the image above and to the left
      entry(2, 4, 26, 37, 4, 6, 26, 37),   // reaching out below and to the right
      entry(2, 4, 20, 30, 30, 0, 20, 30),  // wholly beside the image: nothing to draw
  };
  const float places[][2] = {{0, 0}, {-0.0f, -0.0f}, {10.25f, -3.5f}, {-7, 600.75f}, {1e7f, 3}, {NAN, 1}};
  // A view over every place: the vertices are compared, none is dropped as off the target.
  GR_D3D_SetView(-2e7f, -2e7f, 4e7f, 4e7f, 0);
  for (float alpha : {1.0f, 0.5f}) {
    GR_SetDrawAlpha(alpha);
    for (bool ids : {false, true}) {
      GR_DrawState().cornerIds = ids;
      for (const TexturePageEntry& e : entries) {
        if (e.targetX >= e.boundingWidth) {
          EXPECT_FALSE(TPE_Draw(&e, 0, 0));
          EXPECT_FALSE(TPE_DrawExt(&e, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
          continue;
        }
        for (const auto& p : places) {
          ASSERT_TRUE(TPE_Draw(&e, p[0], p[1]));
          const std::vector<uint8_t> plain = DrawnBytes(dev());
          ASSERT_TRUE(TPE_DrawExt(&e, 0, 0, p[0], p[1], 1, 1, 0, 0xFFFFFF, GR_GetDrawAlpha()));
          const std::vector<uint8_t> general = DrawnBytes(dev());
          ASSERT_EQ(plain.size(), 6u * sizeof(VertexPosColourTex));
          EXPECT_EQ(plain, general) << e.x << " " << p[0] << "," << p[1] << " ids " << ids;
        }
      }
    }
  }
  GR_DrawState().cornerIds = false;
  GR_SetDrawAlpha(1);
}

// The plain draw keeps the part it works out with the entry: an entry edited in place must draw
// its new part, also after a geometry with nothing to draw and back.
TEST_F(PageDraws, AnEntryEditedInPlaceDrawsItsNewPart) {
  std::vector<uint32_t> px(64 * 32, 0xFFFFFFFF);
  TexturePageEntry e;
  e.texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(64, 32, px.data(), uint32_t(px.size() * 4)));
  GR_D3D_SetView(-100, -100, 400, 400, 0);
  struct Edit {
    const char* what;
    void (*apply)(TexturePageEntry&);
    bool drawn;
  };
  const Edit edits[] = {
      {"whole image",
       [](TexturePageEntry& t) {
         t.width = t.targetWidth = t.boundingWidth = 26;
         t.height = t.targetHeight = t.boundingHeight = 30;
       },
       true},
      {"moved on the page", [](TexturePageEntry& t) { t.x = 9, t.y = 1; }, true},
      {"trimmed", [](TexturePageEntry& t) { t.targetX = 3, t.width = t.targetWidth = 20; }, true},
      {"stored at half height", [](TexturePageEntry& t) { t.height = 15; }, true},
      {"image made smaller", [](TexturePageEntry& t) { t.boundingWidth = 10, t.boundingHeight = 12; }, true},
      {"wholly beside the image", [](TexturePageEntry& t) { t.targetX = 40; }, false},
      {"back inside", [](TexturePageEntry& t) { t.targetX = 0; }, true},
      {"no width", [](TexturePageEntry& t) { t.width = t.targetWidth = 0; }, false},
  };
  for (const Edit& edit : edits) {
    edit.apply(e);
    EXPECT_EQ(TPE_Draw(&e, 5, 7), edit.drawn) << edit.what;
    const std::vector<uint8_t> plain = DrawnBytes(dev());
    EXPECT_EQ(TPE_DrawExt(&e, 0, 0, 5, 7, 1, 1, 0, 0xFFFFFF, GR_GetDrawAlpha()), edit.drawn) << edit.what;
    EXPECT_EQ(plain, DrawnBytes(dev())) << edit.what;
    EXPECT_EQ(plain.size(), edit.drawn ? 6u * sizeof(VertexPosColourTex) : 0u) << edit.what;
  }
}

}  // namespace
