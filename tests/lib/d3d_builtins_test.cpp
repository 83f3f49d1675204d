// The 3-D built-ins: matrices, frustum, transform stack, lights, fog and models.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "core/console.h"
#include "core/error_report.h"
#include "data/file_sandbox.h"
#include "gfx/draw3d.h"
#include "gfx/model3d.h"
#include "gfx/recording_fixture.h"
#include "lib/d3d_builtins.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

using qvtest::CallBuiltin;
using qvtest::Val;
using ::testing::HasSubstr;

namespace {

// Runs the 3-D built-ins over the recording device reached with dev(), so a test can compare the
// library's own tables with what the device was given.
class D3DBuiltins : public RecordingGraphics {
 protected:
  static void SetUpTestSuite() {
    // Looks for one name of the family first, so the built-ins are not registered twice in one
    // process.
    if (qvtest::BuiltinId("d3d_start") < 0) InitD3DFunctions();
  }
  void SetUp() override {
    RecordingGraphics::SetUp();
    // The projection test divides by this width and height, so its expected numbers change with
    // them.
    GR_D3D_SetViewport(0, 0, 64, 48);
    GR_3D_Reset();
    GR_Model_Reset();
    D3D_Frustum() = FrustumState();
    LoadSave_ResetPlaces();
    LoadSave_SetGameName("D3DTest", false);
    Error_ResetState();
    Core_ErrorState().dialogs = false;
  }
  void TearDown() override {
    GR_3D_Reset();
    GR_Model_Reset();
    LoadSave_ResetPlaces();
    Error_ResetState();
    RecordingGraphics::TearDown();
  }
  // Returns the last error text and resets the error state, so each check sees only the error of
  // the call just before it.
  static std::string TakeError() {
    std::string t = qvtest::LastErrorText();
    Error_ResetState();
    return t;
  }
  // Entry i of a one-row array result.
  static double At(const Val& v, int i) {
    EXPECT_EQ(v.v.kind, uint32_t(VALUE_ARRAY));
    // NAN fails every EXPECT_EQ and EXPECT_NEAR, so a missing entry shows up in the caller's check
    // instead of being read out of range.
    if (v.v.kind != VALUE_ARRAY || !v.v.arr || v.v.arr->rows[0].length <= i) return NAN;
    return v.v.arr->rows[0].items[i].real;
  }
  // Builds a one-row array of whatever length the list has; the error test uses this to pass a
  // matrix with only 15 entries.
  static Val Matrix(std::initializer_list<double> values) {
    Val m;
    int i = 0;
    for (double d : values) {
      ScriptValue e = ScriptValue_Real(d);
      ScriptValue_SetElement(&m.v, &e, i++);
    }
    return m;
  }
  static Val Build(double x, double y, double z, double xr, double yr, double zr, double xs, double ys, double zs) {
    return CallBuiltin("matrix_build", {x, y, z, xr, yr, zr, xs, ys, zs});
  }
};

TEST_F(D3DBuiltins, MatrixBuildAndMultiply) {
  struct Case {
    const char* name;
    double args[9];
    double want[16];
  };
  // Matrices are row by row and vectors multiply from the left, so a move sits in entries 12 to
  // 14. With zrot 90 the first row is (0, -1, 0), which is where the x axis ends up.
  const Case cases[] = {
      {"identity", {0, 0, 0, 0, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"scale and move", {5, 6, 7, 0, 0, 0, 2, 3, 4}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}},
      {"zrot 90 turns x onto -y", {0, 0, 0, 0, 0, 90, 1, 1, 1}, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"xrot 90", {0, 0, 0, 90, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const double* a = c.args;
    Val m = Build(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(At(m, i), c.want[i], 1e-6) << c.name << " entry " << i;
  }
  Val t = Build(10, 0, 0, 0, 0, 0, 1, 1, 1);
  Val r = Build(0, 0, 0, 0, 0, 90, 1, 1, 1);
  // T then R: the translation is rotated too; R then T: it is not.
  Val tr = CallBuiltin("matrix_multiply", {t, r});
  Val rt = CallBuiltin("matrix_multiply", {r, t});
  // The move (10, 0) turned by 90 degrees becomes (0, -10); in the other order it stays (10, 0).
  EXPECT_NEAR(At(tr, 12), 0, 1e-5);
  EXPECT_NEAR(At(tr, 13), -10, 1e-5);
  EXPECT_NEAR(At(rt, 12), 10, 1e-5);
  Val odd = Matrix({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6});
  Val same = CallBuiltin("matrix_multiply", {odd, Build(0, 0, 0, 0, 0, 0, 1, 1, 1)});
  // The product is worked out in single precision: 0.1 comes back as the nearest float, even when
  // multiplied by the identity.
  EXPECT_EQ(At(same, 0), double(0.1f));
}

TEST_F(D3DBuiltins, MatrixArgumentErrorsAreFatal) {
  CallBuiltin("matrix_get", {3.0});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal matrix type"));
  // The text "0" is refused although 0 is a valid type: matrix arguments are not converted.
  CallBuiltin("matrix_get", {"0"});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal argument type"));
  // One entry short of 16; this has its own message, apart from the one for a value that is no
  // array.
  CallBuiltin("matrix_set", {2.0, Matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal matrix"));
  CallBuiltin("matrix_multiply", {1.0, 2.0});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal argument type"));
  CallBuiltin("matrix_build", {1.0});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal argument count or type"));
  CallBuiltin("d3d_transform_vertex", {1.0, "2", 3.0});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal argument type"));
  // Too few arguments give a different message from the right number with a wrong kind, as in the
  // call before.
  CallBuiltin("d3d_transform_vertex", {1.0, 2.0});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal argument count or type"));
  EXPECT_TRUE(Core_ErrorState().abort == false);
}

TEST_F(D3DBuiltins, MatrixSetAndGetShiftTheProjectionByHalfAPixel) {
  Val m = Build(5, 6, 7, 0, 0, 0, 2, 3, 4);
  // Types 0 and 2 give back exactly what was set; only type 1, the projection, is changed.
  for (double type : {0.0, 2.0}) {
    CallBuiltin("matrix_set", {type, m});
    Val back = CallBuiltin("matrix_get", {type});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(At(back, i), At(m, i)) << type << " " << i;
  }
  CallBuiltin("matrix_set", {1.0, m});
  Val p = CallBuiltin("matrix_get", {1.0});
  // Clip space is two units wide, so half a pixel of the 64 by 48 viewport is 1/64 across and 1/48
  // down. Entry 12 becomes 5 - 0.015625 = 4.984375, entry 13 goes up by about 0.0208, and depth is
  // untouched.
  EXPECT_FLOAT_EQ(float(At(p, 12)), 5.0f - 1.0f / 64);
  EXPECT_FLOAT_EQ(float(At(p, 13)), 6.0f + 1.0f / 48);
  EXPECT_EQ(At(p, 14), 7.0);
}

TEST_F(D3DBuiltins, FrustumKeepsTheTargetAndDropsWhatIsBehind) {
  // SetUp empties the frustum, and until frustum_build has run a sphere at any distance passes,
  // here one a million units away.
  EXPECT_EQ(CallBuiltin("frustum_test_sphere", {1e6, 0.0, 0.0, 0.0}).real(), 1);  // no planes yet
  // The eye is at z = -100 looking at the origin, with near 1 and far 1000, so the view ends at z
  // = 900. At the origin it reaches at most about 77 units sideways, which is why x = 500 is
  // outside.
  CallBuiltin("d3d_set_projection_ext", {0.0, 0.0, -100.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 60.0, 4.0 / 3, 1.0, 1000.0});
  EXPECT_EQ(CallBuiltin("frustum_build").real(), 0);
  EXPECT_EQ(CallBuiltin("frustum_test_sphere", {0.0, 0.0, 0.0, 1.0}).real(), 1);
  EXPECT_EQ(CallBuiltin("frustum_test_sphere", {0.0, 0.0, -500.0, 1.0}).real(), 0);
  EXPECT_EQ(CallBuiltin("frustum_test_sphere", {0.0, 0.0, 2000.0, 1.0}).real(), 0);
  EXPECT_EQ(CallBuiltin("frustum_test_sphere", {500.0, 0.0, 0.0, 1.0}).real(), 0);
}

TEST_F(D3DBuiltins, TransformStackAndVertex) {
  // The stack takes 51 pushes; the next one answers 0 instead of growing it.
  for (int i = 0; i < 51; ++i) EXPECT_EQ(CallBuiltin("d3d_transform_stack_push").real(), 1) << i;
  EXPECT_EQ(CallBuiltin("d3d_transform_stack_push").real(), 0);
  CallBuiltin("d3d_transform_stack_clear");
  EXPECT_EQ(CallBuiltin("d3d_transform_stack_empty").real(), 1);
  CallBuiltin("d3d_transform_set_translation", {1.0, 0.0, 0.0});
  // Popping the empty stack answers 0 and leaves the current translation alone: the vertex below
  // still moves from x = 1 to 2.
  EXPECT_EQ(CallBuiltin("d3d_transform_stack_pop").real(), 0);
  Val v = CallBuiltin("d3d_transform_vertex", {1.0, 2.0, 3.0});
  EXPECT_EQ(At(v, 0), 2);
  EXPECT_EQ(At(v, 1), 2);
  EXPECT_EQ(At(v, 2), 3);
  // Add applies after what is there: rotate, then move along the world x axis.
  CallBuiltin("d3d_transform_set_rotation_z", {90.0});
  CallBuiltin("d3d_transform_add_translation", {10.0, 0.0, 0.0});
  Val o = CallBuiltin("d3d_transform_vertex", {0.0, 0.0, 0.0});
  // The origin is unaffected by the rotation and then moves to 10. Had the move come first, it
  // would have been rotated too and x would be near 0.
  EXPECT_NEAR(At(o, 0), 10, 1e-5);
  EXPECT_NEAR(At(o, 1), 0, 1e-5);
}

TEST_F(D3DBuiltins, ModeDepthAndFog) {
  CallBuiltin("d3d_set_depth", {20000.0});
  // Before d3d_start the depth is ignored; after it, 20000 is limited to 16000.
  EXPECT_EQ(g_Matrices.depth2D, 0.0f);
  EXPECT_EQ(CallBuiltin("d3d_start").real(), 1);
  CallBuiltin("d3d_set_depth", {20000.0});
  EXPECT_EQ(g_Matrices.depth2D, 16000.0f);
  EXPECT_TRUE(GR_D3D_GetPerspective());
  CallBuiltin("d3d_set_fog", {1.0, 8421504.0, 0.0, 70000.0});
  // Only the low 16 bits of the fog end are kept: 70000 - 65536 = 4464.
  EXPECT_EQ(g_DrawSettings.fogEnd, 4464.0f);
  EXPECT_TRUE(g_DrawSettings.fog);
  EXPECT_EQ(CallBuiltin("d3d_end").real(), 1);
  EXPECT_FALSE(GR_D3D_GetPerspective());
}

TEST_F(D3DBuiltins, AlphaBlendSwitchTruncates) {
  CallBuiltin("draw_enable_alphablend", {1.0});
  GR_D3D_Flush();
  EXPECT_EQ(dev().renderStates[gfx::RS_ALPHABLENDENABLE], 1u);
  // 0.9 truncates to 0 and switches blending off. The flush comes first so that the recorded
  // device has the new state when it is read.
  CallBuiltin("draw_enable_alphablend", {0.9});
  GR_D3D_Flush();
  EXPECT_EQ(dev().renderStates[gfx::RS_ALPHABLENDENABLE], 0u);
  CallBuiltin("draw_enable_alphablend", {"yes"});
  EXPECT_THAT(TakeError(), HasSubstr("Illegal argument type: true/false expected"));
}

TEST_F(D3DBuiltins, LightTables) {
  EXPECT_EQ(CallBuiltin("d3d_light_enable", {8.0, 1.0}).real(), -1);
  EXPECT_THAT(TakeError(), HasSubstr("Light index out of range - must be between 0 and 7 (inclusive)"));
  CallBuiltin("d3d_light_enable", {-1.0, 1.0});
  EXPECT_THAT(TakeError(), HasSubstr("Light index out of range"));
  // The index truncates, so 7.9 is light 7 and still in range, while 8 and -1 are refused.
  CallBuiltin("d3d_light_enable", {7.9, 1.0});
  EXPECT_EQ(GR_3D_State().lights.enabled[7], 1.0f);
  EXPECT_TRUE(dev().lightEnabled[7]);

  CallBuiltin("d3d_light_define_direction", {0.0, 0.0, 0.0, 2.0, 16777215.0});
  // A reference, so the later checks see what the following calls store.
  const LightTables& l = GR_3D_State().lights;
  EXPECT_EQ(l.direction[0][0], 0.0f);
  // The direction (0, 0, 2) is scaled to length one. The table stores it negated, pointing towards
  // the light, while the device gets it as (0, 0, 1).
  EXPECT_EQ(l.direction[0][2], -1.0f);
  EXPECT_EQ(l.direction[0][3], 1.0f);
  EXPECT_EQ(l.colour[0][3], 1.0f);
  EXPECT_EQ(dev().lights[0].direction.z, 1.0f);

  // No direction at all: stored as (0, 0, 0), never NaN.
  CallBuiltin("d3d_light_define_direction", {1.0, 0.0, 0.0, 0.0, 255.0});
  EXPECT_EQ(l.direction[1][0], 0.0f);
  EXPECT_EQ(l.direction[1][2], 0.0f);
  EXPECT_EQ(dev().lights[1].direction.x, 0.0f);
  EXPECT_FALSE(std::isnan(dev().lights[1].direction.z));
  // 255 sets only the lowest byte, which is red; 0x00FF00 below likewise gives green, at index 1.
  EXPECT_EQ(l.colour[1][0], 1.0f);

  CallBuiltin("d3d_light_define_point", {2.0, 1.0, 2.0, 3.0, 40.0, 0x00FF00});
  EXPECT_EQ(l.posRange[2][3], 40.0f);
  // The fourth direction entry tells the kinds apart: 1 for a directional light, 0 for a point
  // light, whose range is in posRange[3].
  EXPECT_EQ(l.direction[2][3], 0.0f);
  EXPECT_EQ(l.colour[2][1], 1.0f);
  CallBuiltin("d3d_light_define_ambient", {"not a colour"});
  EXPECT_EQ(l.ambient, 0u);
  CallBuiltin("d3d_light_define_ambient", {0x102030});
  EXPECT_EQ(l.ambient, 0x102030u);
}

TEST_F(D3DBuiltins, ModelsSaveLoadAndReportMissingFiles) {
  double m = CallBuiltin("d3d_model_create").real();
  CallBuiltin("d3d_model_vertex_colour", {m, 1.0, 2.0, 3.0, 255.0, 1.0});
  CallBuiltin("d3d_model_cylinder", {m, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.7, 24.0});
  // -1 is no failure here: the load from the same path below finds the file and answers 1.
  EXPECT_EQ(CallBuiltin("d3d_model_save", {m, "models/m.txt"}).real(), -1);
  double n = CallBuiltin("d3d_model_create").real();
  EXPECT_EQ(CallBuiltin("d3d_model_load", {n, "models/m.txt"}).real(), 1);
  ASSERT_EQ(GR_Model_Get(int64_t(n))->commands.size(), 2u);
  EXPECT_EQ(GR_Model_Get(int64_t(n))->commands[0].I(3), 255);
  // The 0.7 passed for this argument reads back as 1; it is not cut down to 0.
  EXPECT_EQ(GR_Model_Get(int64_t(n))->commands[1].I(8), 1);
  EXPECT_EQ(GR_Model_Get(int64_t(n))->commands[1].I(9), 24);

  // A real in place of the file name answers -1, whereas a file that cannot be found answers 0 and
  // writes a log line.
  EXPECT_EQ(CallBuiltin("d3d_model_load", {n, 5.0}).real(), -1);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(CallBuiltin("d3d_model_load", {n, "nowhere.txt"}).real(), 0);
  EXPECT_THAT(log.text, HasSubstr("d3d_model_load - unable to find file nowhere.txt"));

  // A file that is found but is not a model answers 0 and leaves the model empty.
  ASSERT_TRUE(LoadSave_WriteFile("bad.txt", "101\r\n", 5));
  EXPECT_EQ(CallBuiltin("d3d_model_load", {n, "bad.txt"}).real(), 0);
  // The two commands loaded earlier are gone too, so a failed parse does not bring back the old
  // model.
  EXPECT_TRUE(GR_Model_Get(int64_t(n))->commands.empty());

  CallBuiltin("d3d_model_destroy", {m});
  // The id of a destroyed model is given to the next one created.
  EXPECT_EQ(CallBuiltin("d3d_model_create").real(), m);
}

}  // namespace
