// The drawing actions on a recording device: each must draw exactly what the primitive it stands
// for draws with the offsets, corner colours and health-bar colour codes the action implies.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "gfx/picture_draw.h"
#include "gfx/recording_fixture.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "lib/action_library.h"
#include "support/builtin_call.h"

namespace {

using qvtest::Val;

// The calling instance: only its position matters here.
struct Position {
  // Default position: a relative action given x 1 and y 2 must draw at 6, 9.
  double x = 5, y = 7;
} g_self;

// The getters ignore the instance they are handed and answer from g_self. They have to, because
// Action passes a pointer to g_self dressed as a CInstance, and reading real instance fields
// through it would run past two doubles.
bool GetX(CInstance*, int32_t, ScriptValue* out) { return (*out = ScriptValue_Real(g_self.x)), true; }
bool GetY(CInstance*, int32_t, ScriptValue* out) { return (*out = ScriptValue_Real(g_self.y)), true; }
// The fraction is deliberate: with 1.6 a test can tell rounding down (frame 1) from rounding to
// nearest (frame 2).
bool GetImageIndex(CInstance*, int32_t, ScriptValue* out) { return (*out = ScriptValue_Real(1.6)), true; }

// Tests compare two recordings, one of the action and one of the primitive called directly with
// the numbers worked out by hand. Both go through Record, so they meet the same device and draw
// state.
class ActionDrawing : public RecordingGraphics {
 protected:
  // The function and variable tables outlive the suite, so each registration is made only when a
  // lookup shows the name is still missing.
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("action_draw_rectangle") < 0) InitActionFunctions();
    if (Variable_LookupBuiltIn("x") < 0) {
      Variable_RegisterBuiltIn("x", GetX, nullptr);
      Variable_RegisterBuiltIn("y", GetY, nullptr);
      Variable_RegisterBuiltIn("image_index", GetImageIndex, nullptr);
    }
  }
  // The base SetUp comes first because the lines after it use dev(). Health is set to 50, the
  // value the health-bar test expects to see drawn.
  void SetUp() override {
    RecordingGraphics::SetUp();
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    GR_DrawState() = DrawState();
    dev().ClearRecords();
    g_RunGlobals.health = 50;
  }
  // An ASSERT failing inside an Action closure returns before the flag is cleared there, so it is
  // cleared again here.
  void TearDown() override {
    g_RunGlobals.actionRelative = false;
    RecordingGraphics::TearDown();
  }

  // The vertex bytes of everything drawn by `draw`.
  std::vector<std::vector<uint8_t>> Record(const std::function<void()>& draw) {
    dev().ClearRecords();
    draw();
    // Drawing is batched; without the flush the last vertices would not yet be among the recorded
    // draws.
    GR_D3D_Flush();
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : dev().draws) out.push_back(d.vertices);
    dev().ClearRecords();
    return out;
  }
  // Returns a closure, so nothing runs until Record calls it. The closure owns its copy of the
  // arguments, which keeps the values in raw valid during the call. The name is kept as a bare
  // pointer and must be a literal.
  std::function<void()> Action(const char* name, std::vector<Val> args, bool relative = false) {
    return [=]() {
      g_RunGlobals.actionRelative = relative;
      int32_t id = qvtest::BuiltinId(name);
      const BuiltinFunction* f = Code_Function_Get(id);
      ASSERT_NE(f, nullptr) << name;
      std::vector<ScriptValue> raw;
      for (const Val& a : args) raw.push_back(a.v);
      ScriptValue result{};
      f->routine(result, reinterpret_cast<CInstance*>(&g_self), nullptr, static_cast<int>(raw.size()), raw.data());
      ScriptValue_Free(&result);
      g_RunGlobals.actionRelative = false;
    };
  }
};

TEST_F(ActionDrawing, ShapesAreOffsetBySelfOnlyWhenRelative) {
  auto rect = Record(Action("action_draw_rectangle", {1, 2, 11, 12, 1}, true));
  // Two empty recordings would compare equal, so the first one must be shown to hold something.
  ASSERT_FALSE(rect.empty());
  EXPECT_EQ(rect, Record([] { GR_Draw_Rectangle(6, 9, 16, 19, true); }));
  // With the flag clear the corners stay as given, and 0.4 counts as false.
  EXPECT_EQ(Record(Action("action_draw_rectangle", {1, 2, 11, 12, 0.4})),
            Record([] { GR_Draw_Rectangle(1, 2, 11, 12, false); }));
  EXPECT_EQ(Record(Action("action_draw_ellipse", {0, 0, 20, 10, 0}, true)),
            Record([] { GR_Draw_Ellipse(5, 7, 25, 17, false); }));
  EXPECT_EQ(Record(Action("action_draw_line", {0, 0, 20, 10}, true)), Record([] { GR_Draw_Line(5, 7, 25, 17); }));
  EXPECT_EQ(Record(Action("action_draw_arrow", {0, 0, 20, 10, 4}, true)),
            Record([] { GR_Draw_Arrow(5, 7, 25, 17, 4); }));
}

TEST_F(ActionDrawing, GradientsPutTheirColoursOnTheRightCorners) {
  // The same colours as the 255 and 65280 passed to the actions.
  const uint32_t a = 0x0000FF, b = 0x00FF00;
  auto hor = Record(Action("action_draw_gradient_hor", {0, 0, 10, 10, 255, 65280}));
  ASSERT_FALSE(hor.empty());
  EXPECT_EQ(hor, Record([=] { GR_Draw_RectangleColour(0, 0, 10, 10, a, b, b, a, false); }));
  EXPECT_EQ(Record(Action("action_draw_gradient_vert", {0, 0, 10, 10, 255, 65280})),
            Record([=] { GR_Draw_RectangleColour(0, 0, 10, 10, a, a, b, b, false); }));
  EXPECT_EQ(Record(Action("action_draw_ellipse_gradient", {0, 0, 10, 10, 255, 65280}, true)),
            Record([=] { GR_Draw_EllipseColour(5, 7, 15, 17, a, b, false); }));
}

TEST_F(ActionDrawing, HealthBarColourCodes) {
  // The two codes go to the action; the remaining fields are what the bar primitive should
  // receive. Bar codes run one ahead of background codes, since bar 0 and 1 are gradients:
  // background 16 and bar 17 are both 0xFFFF00.
  struct Case {
    double back, bar;
    uint32_t backColour, min, mid, max;
    bool showBack;
  };
  const Case cases[] = {
      {0, 0, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, false},  // no background; red, yellow, green
      {1, 1, 0x000000, 0x000000, 0x808080, 0xFFFFFF, true},   // black background shown
      {2, 2, 0x808080, 0, 0, 0, true},
      {4, 3, 0xFFFFFF, 0x808080, 0x808080, 0x808080, true},
      {16, 17, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00, true},
      {17, 18, 0x000000, 0, 0, 0, true},                      // past the lists: black
      {11, 12, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Record(Action("action_draw_health", {0, 0, 100, 10, c.back, c.bar}, true)), Record([=] {
                // The corners 0, 0, 100, 10 move by 5, 7, and 50 is the health from SetUp.
                GR_Draw_HealthBar(5, 7, 105, 17, 50, c.backColour, c.min, c.mid, c.max, 0, c.showBack, true);
              }))
        << "back " << c.back << " bar " << c.bar;
  }
}

}  // namespace

namespace {

// Sprite frames go down as whole frames: 2.7 draws frame 2, a negative subimage self's frame.
TEST_F(ActionDrawing, SpriteFramesAreTakenDown) {
  Sprite_Init();
  const int32_t index = Sprite_CreateEmpty();
  CSprite* s = Sprite_Data(index);
  std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
  const int16_t texture = static_cast<int16_t>(GR_Texture_CreateFromPixels(64, 32, pixels.data()));
  // Zeroed first, so the entry fields not set below are 0.
  TexturePageEntry frames[3]{};
  for (int16_t i = 0; i < 3; ++i) {  // three 8 x 8 frames side by side on one page
    frames[i].x = static_cast<int16_t>(8 * i);
    frames[i].width = frames[i].targetWidth = frames[i].boundingWidth = 8;
    frames[i].height = frames[i].targetHeight = frames[i].boundingHeight = 8;
    frames[i].texture = texture;
  }
  s->frameCount = 3;
  // The sprite points into the local array, so it must not be drawn once this test has returned.
  s->entries = {&frames[0], &frames[1], &frames[2]};
  GR_SetCullRect({0, 0, 64, 48});
  const auto drawn = Record(Action("action_draw_sprite", {index, 1, 2, 2.7}, true));
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn, Record([&] { TPE_DrawExt(&frames[2], 0, 0, 6, 9, 1, 1, 0, 0xFFFFFF, 1); }));
  // Not relative this time, so the position stays 1, 2 although the frame still comes from self.
  EXPECT_EQ(Record(Action("action_draw_sprite", {index, 1, 2, -1})),
            Record([&] { TPE_DrawExt(&frames[1], 0, 0, 1, 2, 1, 1, 0, 0xFFFFFF, 1); }))
      << "self's image_index 1.6 is frame 1";
  EXPECT_TRUE(Record(Action("action_draw_sprite", {index + 1, 1, 2, 0})).empty());
  // The last text may be null, and building a std::string from null is undefined.
  EXPECT_NE(std::string(Error_LastText() ? Error_LastText() : "").find("Trying to draw a non-existing sprite."),
            std::string::npos);
  Error_ResetState();
  Sprite_Init();
}

}  // namespace
