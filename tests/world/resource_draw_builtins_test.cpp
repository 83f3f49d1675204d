// The sprite and background drawing built-ins, called by name and read back from a recording
// device: where the corners land, what the tiled forms cover, the order of the table, and
// missing resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/background.h"
#include "data/sprite.h"
#include "core/error_report.h"
#include "gfx/draw_primitives.h"
#include "gfx/picture_draw.h"
#include "gfx/recording_fixture.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "support/builtin_call.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/sprite_draw_builtins.h"

using qvtest::CallBuiltin;
using qvtest::Val;

namespace {

struct V {
  float x, y;
  uint32_t colour;
  float u, v;
};

class ResourceDrawBuiltins : public RecordingGraphics {
 protected:
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("draw_sprite") < 0) InitSpriteDrawFunctions();
  }

  void SetUp() override {
    RecordingGraphics::SetUp();
    GR_SetCullRect({0, 0, 64, 48});

    // A 64 x 32 page; the image is its 16 x 8 rectangle at (16, 8).
    std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
    entry_.texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(64, 32, pixels.data()));
    entry_.x = 16;
    entry_.y = 8;
    entry_.width = entry_.targetWidth = entry_.boundingWidth = 16;
    entry_.height = entry_.targetHeight = entry_.boundingHeight = 8;

    Sprite_Init();
    Background_Init();
    sprite_ = Sprite_CreateEmpty();
    CSprite* s = Sprite_Data(sprite_);
    s->width = 16;
    s->height = 8;
    s->frameCount = 1;
    s->entries.push_back(&entry_);
    background_ = Background_CreateEmpty();
    CBackground* b = Background_Data(background_);
    b->width = 16;
    b->height = 8;
    b->entry = &entry_;

    room_.width = 300;
    room_.height = 200;
    Room_SetCurrent(&room_);
    GR_DrawState().cornerIds = false;
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    dev().ClearRecords();
  }

  void TearDown() override {
    Room_SetCurrent(nullptr);
    Sprite_Init();
    Background_Init();
    GR_DrawState().cornerIds = false;
    Error_ResetState();
    RecordingGraphics::TearDown();
  }

  std::vector<V> Drawn() {
    GR_D3D_Flush();
    std::vector<V> out;
    for (const auto& d : dev().draws)
      for (size_t off = 0; off + 24 <= d.vertices.size(); off += 24) {
        V v;
        std::memcpy(&v.x, &d.vertices[off], 4);
        std::memcpy(&v.y, &d.vertices[off + 4], 4);
        std::memcpy(&v.colour, &d.vertices[off + 12], 4);
        std::memcpy(&v.u, &d.vertices[off + 16], 4);
        std::memcpy(&v.v, &d.vertices[off + 20], 4);
        out.push_back(v);
      }
    return out;
  }

  TexturePageEntry entry_;
  CRoom room_;
  int32_t sprite_ = -1, background_ = -1;
};

// The corner vertices of one drawn quad (top-left, top-right, bottom-right, bottom-left), for
// list and fan quads alike; empty for anything else.
std::vector<V> CornerVertices(const std::vector<V>& v) {
  if (v.size() == 6) return {v[0], v[1], v[2], v[4]};
  if (v.size() == 4) return v;
  return {};
}

std::vector<std::vector<float>> Corners(const std::vector<V>& v) {
  std::vector<std::vector<float>> out;
  for (const V& c : CornerVertices(v)) out.push_back({c.x, c.y});
  return out;
}

TEST_F(ResourceDrawBuiltins, FormsPlaceTheirCorners) {
  struct Case {
    const char* name;
    bool background;
    std::vector<double> args;  // after the resource and (for sprites) the frame
    std::vector<std::vector<float>> corners;
  };
  const Case cases[] = {
      {"draw_sprite_pos", false, {1, 2, 40, 4, 30, 20, 5, 25, 0.5},
       {{1, 2}, {40, 4}, {30, 20}, {5, 25}}},
      {"draw_background", true, {10, 20}, {{10, 20}, {26, 20}, {26, 28}, {10, 28}}},
      {"draw_background_ext", true, {10, 20, 2, 3, 0, 0xFFFFFF, 1}, {{10, 20}, {42, 20}, {42, 44}, {10, 44}}},
      {"draw_background_stretched", true, {5, 6, 32, 4}, {{5, 6}, {37, 6}, {37, 10}, {5, 10}}},
      {"draw_background_part", true, {4, 2, 8, 4, 50, 60}, {{50, 60}, {58, 60}, {58, 64}, {50, 64}}},
      {"draw_sprite_general", false, {0, 0, 16, 8, 7, 9, 0.5, 2, 0, 255, 255, 255, 255, 1},
       {{7, 9}, {15, 9}, {15, 25}, {7, 25}}},
  };
  // The whole room in view: no form is dropped as off the target.
  GR_D3D_SetView(0, 0, 300, 200, 0);
  for (const Case& c : cases) {
    dev().ClearRecords();
    std::vector<Val> args{c.background ? background_ : sprite_};
    if (!c.background) args.push_back(0);
    for (double d : c.args) args.push_back(d);
    CallBuiltin(c.name, args);
    EXPECT_EQ(Corners(Drawn()), c.corners) << c.name;
  }
}

// A trimmed image still fills the four corners: its place inside the full image plays no part.
TEST_F(ResourceDrawBuiltins, FourCornerFormSamplesTheWholePageRectangleInOneColour) {
  GR_DrawState().cornerIds = true;
  entry_.targetX = 4;
  entry_.targetY = 2;
  CallBuiltin("draw_sprite_pos", {sprite_, -1, 0, 0, 10, 0, 10, 10, 0, 10, 0.5});
  const std::vector<V> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(Corners(v), (std::vector<std::vector<float>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // The page is 64 x 32: the image spans u 0.25..0.5 and v 0.25..0.5.
  const float uv[6][2] = {{0.25f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.25f}};
  // White at half alpha, with the corner ids in the low bits of red and blue.
  const uint32_t colour[6] = {0x7FFEFFFEu, 0x7FFEFFFFu, 0x7FFFFFFEu, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x7FFEFFFEu};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].u, uv[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].v, uv[i][1]) << i;
    EXPECT_EQ(v[i].colour, colour[i]) << i;
  }
}

TEST_F(ResourceDrawBuiltins, GeneralFormsCarryFourCornerColours) {
  CallBuiltin("draw_background_general", {background_, 0, 0, 16, 8, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000,
                                          0xFFFFFF, 1});
  const std::vector<V> v = CornerVertices(Drawn());
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // top-left red
  EXPECT_EQ(v[1].colour, 0xFF00FF00u);  // top-right green
  EXPECT_EQ(v[2].colour, 0xFF0000FFu);  // bottom-right blue
  EXPECT_EQ(v[3].colour, 0xFFFFFFFFu);  // bottom-left white
}

// Tiles start where (x, y) puts one and cover the current room.
TEST_F(ResourceDrawBuiltins, TiledFormsCoverTheRoom) {
  struct Cover {
    size_t vertices;
    float left, top, right, bottom;
    uint32_t colour;
  };
  auto cover = [this] {
    const std::vector<V> v = Drawn();
    dev().ClearRecords();
    Cover c{v.size(), 1e9f, 1e9f, -1e9f, -1e9f, v.empty() ? 0 : v[0].colour};
    for (const V& p : v) {
      c.left = std::min(c.left, p.x), c.top = std::min(c.top, p.y);
      c.right = std::max(c.right, p.x), c.bottom = std::max(c.bottom, p.y);
    }
    return c;
  };
  GR_D3D_SetView(0, 0, 300, 200, 0);  // the whole room on the target
  GR_SetDrawAlpha(0.25f);
  CallBuiltin("draw_sprite_tiled", {sprite_, 0, 3, 4});  // 16 x 8 tiles from (3, 4)
  // Whole tiles over the room (not the culling rectangle, 64 x 48): at most two tiles past an edge.
  auto covers = [](const Cover& c, float w, float h) {
    return c.left <= 0 && c.left > -2 * w && c.top <= 0 && c.top > -2 * h && c.right >= 300 && c.right < 300 + 2 * w &&
           c.bottom >= 200 && c.bottom < 200 + 2 * h;
  };
  Cover c = cover();
  EXPECT_TRUE(covers(c, 16, 8)) << c.left << " " << c.top << " " << c.right << " " << c.bottom;
  EXPECT_EQ(c.colour & 0xFFFFFFu, 0xFFFFFFu);  // white at the draw alpha (kept as a byte)
  EXPECT_NEAR(static_cast<double>(c.colour >> 24), 0.25 * 255, 1);
  CallBuiltin("draw_background_tiled_ext", {background_, 5, 6, 2, 0.5, 0x00FF00, 0.75});  // 32 x 4 tiles
  c = cover();
  EXPECT_TRUE(covers(c, 32, 4)) << c.left << " " << c.top << " " << c.right << " " << c.bottom;
  EXPECT_EQ(c.colour & 0xFFFFFFu, 0x00FF00u);
}

// A missing index reports, draws nothing and leaves the next draw unharmed. Sprites truncate
// their index and backgrounds round it, halves to even.
TEST_F(ResourceDrawBuiltins, MissingResourcesDrawNothing) {
  const char* const sprites[] = {"draw_sprite_pos", "draw_sprite_general", "draw_sprite_tiled",
                                 "draw_sprite_tiled_ext"};
  const char* const backgrounds[] = {"draw_background",        "draw_background_ext",
                                     "draw_background_stretched", "draw_background_stretched_ext",
                                     "draw_background_part",   "draw_background_part_ext",
                                     "draw_background_general", "draw_background_tiled",
                                     "draw_background_tiled_ext"};
  auto call = [](const char* name, double index) {
    std::vector<Val> args(static_cast<size_t>(Code_Function_ArgCount(qvtest::BuiltinId(name))), Val(1.0));
    args[0] = Val(index);
    CallBuiltin(name, args);
  };
  for (const char* name : sprites)
    for (double index : {-1.0, 99.0, sprite_ + 1.0}) {
      Error_SetLastText(nullptr);
      call(name, index);
      EXPECT_NE(qvtest::LastErrorText().find("Trying to draw non-existing sprite."), std::string::npos) << name << " " << index;
    }
  for (const char* name : backgrounds)
    for (double index : {-1.0, 99.0, background_ + 0.6, background_ + 1.5}) {
      Error_SetLastText(nullptr);
      call(name, index);
      EXPECT_NE(qvtest::LastErrorText().find("Trying to draw non-existing background."), std::string::npos) << name << " " << index;
    }
  EXPECT_TRUE(Drawn().empty());

  // A sprite index truncates (0.9 is sprite 0); a background's rounds half to even (-0.5 is 0).
  CallBuiltin("draw_sprite_pos", {sprite_ + 0.9, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1});
  CallBuiltin("draw_background", {background_ - 0.5, 0, 0});
  EXPECT_EQ(Drawn().size(), 6u + 6u);  // two list quads
}

// Sprite and background quads of one page are triangle lists that join one batch (one draw
// call, however many sprites); a render-state change in between starts another.
TEST_F(ResourceDrawBuiltins, QuadsOfOnePageShareOneListBatch) {
  CallBuiltin("draw_sprite", {sprite_, 0, 1, 2});
  CallBuiltin("draw_sprite", {sprite_, 0, 30, 2});
  CallBuiltin("draw_sprite_ext", {sprite_, 0, 1, 20, 2, 1, 0, 0xFFFFFF, 1});
  CallBuiltin("draw_sprite_part", {sprite_, 0, 2, 2, 4, 4, 40, 40});
  CallBuiltin("draw_sprite_stretched", {sprite_, 0, 0, 0, 8, 8});
  CallBuiltin("draw_background", {background_, 10, 20});
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].kind, static_cast<uint32_t>(gfx::PT_TRIANGLELIST));
  EXPECT_EQ(dev().draws[0].primitiveCount, 12u);

  // Each quad is top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
  dev().ClearRecords();
  CallBuiltin("draw_sprite", {sprite_, 0, 1, 2});
  const std::vector<V> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  const float corners[6][4] = {{1, 2, 0.25f, 0.25f},  {17, 2, 0.5f, 0.25f}, {17, 10, 0.5f, 0.5f},
                               {17, 10, 0.5f, 0.5f}, {1, 10, 0.25f, 0.5f}, {1, 2, 0.25f, 0.25f}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, corners[i][0]) << i;
    EXPECT_EQ(v[i].y, corners[i][1]) << i;
    EXPECT_EQ(v[i].u, corners[i][2]) << i;
    EXPECT_EQ(v[i].v, corners[i][3]) << i;
  }

  dev().ClearRecords();
  CallBuiltin("draw_sprite", {sprite_, 0, 1, 2});
  g_RenderStateCache.SetRenderState(ERS_SRCBLEND, 2);
  CallBuiltin("draw_sprite", {sprite_, 0, 30, 2});
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 2u);
  EXPECT_EQ(dev().draws[1].srcBlend, 2u);
}

// With corner ids on, every sprite quad tells its corners apart in the lowest bits of red and
// blue: 0/0, 0/1, 1/0, 1/1 from the top-left clockwise; off, the colour is left whole.
TEST_F(ResourceDrawBuiltins, SpriteQuadsCarryCornerIds) {
  const std::vector<std::pair<const char*, std::vector<Val>>> draws = {
      {"draw_sprite", {sprite_, 0, 1, 2}},
      {"draw_sprite_ext", {sprite_, 0, 1, 2, 2, 1, 30, 0xFFFFFF, 1}},
      {"draw_sprite_part", {sprite_, 0, 2, 2, 4, 4, 40, 40}},
      {"draw_sprite_stretched", {sprite_, 0, 0, 0, 8, 8}},
      {"draw_background", {background_, 10, 20}},
  };
  GR_SetDrawAlpha(1);
  for (bool ids : {true, false}) {
    GR_DrawState().cornerIds = ids;
    for (const auto& [name, args] : draws) {
      dev().ClearRecords();
      CallBuiltin(name, args);
      const std::vector<V> v = CornerVertices(Drawn());
      ASSERT_EQ(v.size(), 4u) << name;
      const uint32_t expected[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].colour, ids ? expected[i] : 0xFFFFFFFFu) << name << " " << i;
    }
  }
}

TEST_F(ResourceDrawBuiltins, RegisteredInTableOrderWithTheirArgumentCounts) {
  const std::pair<const char*, int> order[] = {
      {"draw_self", 0},
      {"draw_sprite", 4},
      {"draw_sprite_ext", 9},
      {"draw_sprite_pos", 11},
      {"draw_sprite_stretched", 6},
      {"draw_sprite_stretched_ext", 8},
      {"draw_sprite_part", 8},
      {"draw_sprite_part_ext", 12},
      {"draw_sprite_general", 16},
      {"draw_sprite_tiled", 4},
      {"draw_sprite_tiled_ext", 8},
      {"draw_background", 3},
      {"draw_background_ext", 8},
      {"draw_background_stretched", 5},
      {"draw_background_stretched_ext", 7},
      {"draw_background_part", 7},
      {"draw_background_part_ext", 11},
      {"draw_background_general", 15},
      {"draw_background_tiled", 3},
      {"draw_background_tiled_ext", 7},
  };
  const int32_t first = qvtest::BuiltinId("draw_self");
  ASSERT_GE(first, 0);
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(qvtest::BuiltinId(order[i].first), first + static_cast<int32_t>(i)) << order[i].first;
    EXPECT_EQ(Code_Function_ArgCount(first + static_cast<int32_t>(i)), order[i].second) << order[i].first;
  }
}

}  // namespace
