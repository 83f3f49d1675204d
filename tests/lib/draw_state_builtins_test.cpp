// The blend and alpha-test built-ins reach the device's states with their numbers as given.
#include <gtest/gtest.h>

#include "lib/draw_builtins.h"

#include "core/error_report.h"
#include "gfx/draw_primitives.h"
#include "gfx/recording_fixture.h"
#include "support/builtin_call.h"

using namespace gfx;
using qvtest::CallBuiltin;

namespace {

// Runs drawing built-ins by name and checks the state they leave behind. Blend and colour-write
// settings are compared in the recording device after GR_D3D_Flush, while the alpha test is read
// back through its getters and corner ids through GR_DrawState. Suite setup registers the drawing
// functions just when a lookup by name fails, so an earlier registration is kept.
class DrawStateBuiltins : public RecordingGraphics {
 protected:
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("draw_set_blend_mode_ext") < 0) InitDrawFunctions();
  }
};

TEST_F(DrawStateBuiltins, BlendFactorsAndAlphaTestReachTheDevice) {
  CallBuiltin("draw_set_blend_mode_ext", {7, 8});  // destination alpha, inverse destination alpha
  GR_D3D_Flush();
  EXPECT_EQ(dev().renderStates[RS_SRCBLEND], 7u);
  EXPECT_EQ(dev().renderStates[RS_DESTBLEND], 8u);
  CallBuiltin("draw_set_blend_mode", {1});  // add
  GR_D3D_Flush();
  EXPECT_EQ(dev().renderStates[RS_SRCBLEND], BLEND_SRCALPHA);
  EXPECT_EQ(dev().renderStates[RS_DESTBLEND], BLEND_ONE);

  CallBuiltin("draw_set_alpha_test", {0.6});
  CallBuiltin("draw_set_alpha_test_ref_value", {40});
  EXPECT_EQ(CallBuiltin("draw_get_alpha_test").real(), 1);
  EXPECT_EQ(CallBuiltin("draw_get_alpha_test_ref_value").real(), 40);
  CallBuiltin("draw_set_alpha_test", {0.5});  // only above one half counts as true
  EXPECT_EQ(CallBuiltin("draw_get_alpha_test").real(), 0);

  // The red argument 0.5 is not above one half and counts as off; green, blue and alpha give 2 + 4
  // + 8 = 14.
  CallBuiltin("draw_set_color_write_enable", {0.5, 1, 1, 1});
  GR_D3D_Flush();
  EXPECT_EQ(dev().renderStates[RS_COLORWRITEENABLE], 14u);
}

TEST_F(DrawStateBuiltins, SwitchesTruncateOrThresholdTheirArgument) {
  EXPECT_EQ(CallBuiltin("shader_enable_corner_id", {0.5}).real(), -1);  // 0.5 is not above one half
  EXPECT_FALSE(GR_DrawState().cornerIds);
  EXPECT_EQ(CallBuiltin("shader_enable_corner_id", {0.6}).real(), -1);
  EXPECT_TRUE(GR_DrawState().cornerIds);
  // Put the flag back by hand, since the calls above left it on in state that outlives them.
  GR_DrawState().cornerIds = false;

  struct Case {
    const char* builtin;
    std::vector<qvtest::Val> args;
    const char* error;
  } cases[] = {
      {"draw_enable_drawevent", {"1"}, "Illegal argument type"},
      {"shader_enable_corner_id", {"1"}, "draw_enable_corner_id: Illegal argument type"},
      {"draw_path", {3, 0, 0, 0}, "Trying to drawn non-existing path."},
  };
  for (const Case& c : cases) {
    // Clear the previous report so that each case is matched against its own error text.
    Error_ResetState();
    CallBuiltin(c.builtin, c.args);
    EXPECT_NE(qvtest::LastErrorText().find(c.error), std::string::npos) << c.builtin;
  }
}

}  // namespace
