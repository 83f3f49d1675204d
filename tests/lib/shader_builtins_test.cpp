// Shader and texture-stage built-ins on the recording device: selection, uniform look-up, the
// setters' registers, the fixed uniforms fed on activation, compile failures and argument errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/error_report.h"
#include "core/texture_page_entry.h"
#include "gfx/recording_fixture.h"
#include "gfx/shaders.h"
#include "gfx/texture_page_handles.h"
#include "gfx/texture_table.h"
#include "lib/shader_builtins.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

using qvtest::CallBuiltin;
using qvtest::Val;
using ::testing::HasSubstr;

namespace {

// Calls the shader and texture-stage built-ins by name through CallBuiltin and checks what reaches
// the recording device: the bound program, the uniform writes, the queued draws and the call log.
// The fixture compiles one shader, "sh", from the two sources below and clears the records, so a
// test counts from zero. Fatal shader reports are diverted into g_fatal, while script argument
// errors are read back as the last error text. A test usually selects the shader, clears the
// records again to drop the writes that selection causes, and then looks at what its own calls
// wrote.
constexpr const char* kVertex =
    "uniform mat4 qv_Matrices[5];\n"
    "uniform float _uTime;\n"
    "uniform float uTime;\n"
    "uniform vec4 uColour;\n"
    "uniform vec4 uArr[2];\n"
    "uniform mat4 uMats[2];\n"
    "uniform int uCount;\n"
    "void main() {}\n";
// uSecond is declared ahead of qv_BaseTexture, so handing out stages in plain declaration order
// would give uSecond stage 0 and fail the look-up test.
constexpr const char* kFragment =
    "uniform sampler2D uSecond;\n"
    "uniform sampler2D qv_BaseTexture;\n"
    "uniform vec4 qv_AmbientColour;\n"
    "uniform vec4 qv_Lights_Colour[8];\n"
    "uniform bool qv_LightingEnabled;\n"
    "void main() {}\n";

// One call of the reportFatal hook. The strings are copies, so a report can be read after the
// pointers given to the hook are gone. The order here is name, message, fragment, while the hook
// receives fragment before message.
struct FatalReport {
  std::string shader, message;
  bool fragment;
};
// At namespace scope because the hook that fills it is a lambda without captures. SetUp empties it
// before the shader is made, so a report from the fixture's own compile would be counted too.
std::vector<FatalReport> g_fatal;

// Puts the pair in two neighbouring slots and leaves the others null, so the slot chosen decides
// which language the shader is built from. vertexSlot must be a vertex slot whose fragment slot
// comes directly after it. The result is the index that scripts pass as the shader handle.
int32_t MakeShader(const char* name, const char* vertex, const char* fragment, std::vector<const char*> attributes = {},
                   int vertexSlot = SHADER_GLSL_VERTEX) {
  const char* sources[SHADER_SOURCE_COUNT] = {};
  sources[vertexSlot] = vertex;
  sources[vertexSlot + 1] = fragment;
  return Shader_Create(name, 1, sources, int32_t(attributes.size()), attributes.data());
}

// An array value of one row.
Val Array(const std::vector<double>& values) {
  Val v;
  // An empty list never reaches ScriptValue_SetElement, so the value stays as Val made it.
  for (size_t i = 0; i < values.size(); ++i) {
    ScriptValue e = ScriptValue_Real(values[i]);
    ScriptValue_SetElement(&v.v, &e, int32_t(i));
  }
  return v;
}

// Owns the order of set-up: error state, graphics device, shader hooks, test hook, shader.
// TearDown undoes it in reverse, freeing the shaders before the base class takes the graphics
// down.
class ShaderBuiltins : public RecordingGraphics {
 protected:
  void SetUp() override {
    // The static initialiser runs once per process, so the built-ins are registered a single time
    // although SetUp runs for each test.
    static const bool registered = (InitShaderFunctions(), true);
    (void)registered;
    Error_ResetState();
    // Set after the reset so that the reset cannot override it. Tests that reset the error state
    // midway and go on calling built-ins repeat both steps.
    Core_ErrorState().dialogs = false;
    g_fatal.clear();
    RecordingGraphics::SetUp();
    Shader_ConnectGraphicsHooks();
    // Replaced after Shader_ConnectGraphicsHooks, so nothing that call installs can take the place
    // of the recorder, and before the shader is made, so reports at load are caught as well.
    Shader_State().hooks.reportFatal = [](const char* name, bool fragment, const char* message) {
      g_fatal.push_back({name, message, fragment});
    };
    shader = MakeShader("sh", kVertex, kFragment, {"in_Position", "in_Colour", "in_TextureCoord"});
    dev().ClearRecords();
  }
  void TearDown() override {
    Shader_FreeAll();
    Shader_State().hooks = ShaderHooks();
    RecordingGraphics::TearDown();
    Error_ResetState();
  }
  // Returns the index scripts use, or -1 for an unknown name. It looks in the shader member, so a
  // test that reassigns the member changes what this and Handle refer to.
  int32_t Uniform(const char* name) { return int32_t(CallBuiltin("shader_get_uniform", {shader, name}).real()); }
  // The device index of a uniform of the shader.
  uint32_t Handle(const char* name) {
    // The name must exist: a failed look-up gives -1, which as size_t would index far outside the
    // uniform list.
    return uint32_t(Shader_Get(shader)->uniforms[size_t(Uniform(name))].handle);
  }
  // Returns copies in the order they were written, so a result stays usable after ClearRecords.
  std::vector<gfx::RecordingDevice::ProgramWrite> WritesTo(uint32_t handle) {
    std::vector<gfx::RecordingDevice::ProgramWrite> out;
    for (const auto& w : dev().programWrites)
      if (w.uniform == handle) out.push_back(w);
    return out;
  }
  int32_t shader = -1;
};

TEST_F(ShaderBuiltins, UniformLookupTriesTheUnderscoreNameFirst) {
  const CShader* s = Shader_Get(shader);
  // The vertex source declares both names, so asking for "uTime" has two candidates and the stored
  // name shows which one was taken.
  EXPECT_EQ(s->uniforms[size_t(Uniform("uTime"))].name, "_uTime");
  EXPECT_EQ(Uniform("_uTime"), Uniform("uTime"));  // the plain uTime is unreachable by that name
  EXPECT_EQ(Uniform("uColour"), ShaderM_GetUniform(s, "uColour"));
  EXPECT_EQ(Uniform("nothing"), -1);
  // The base texture takes stage 0, the other samplers the next ones.
  EXPECT_EQ(CallBuiltin("shader_get_sampler_index", {shader, "qv_BaseTexture"}).real(), 0);
  EXPECT_EQ(CallBuiltin("shader_get_sampler_index", {shader, "uSecond"}).real(), 1);
  EXPECT_EQ(CallBuiltin("shader_get_sampler_index", {shader, "nothing"}).real(), -1);
  // Samplers are listed after the value uniforms.
  EXPECT_TRUE(s->uniforms[size_t(Uniform("uColour"))].vertex);
  EXPECT_FALSE(s->uniforms[size_t(Uniform("uSecond"))].vertex);
  EXPECT_GT(Uniform("uSecond"), Uniform("uCount"));
}

TEST_F(ShaderBuiltins, SelectingAShaderFeedsTheFixedUniforms) {
  gfx::Matrix world = gfx::Matrix::Identity();
  world.m[3][0] = 7;
  GR_D3D_SetMatrix(MATRIX_WORLD, world);
  dev().ClearRecords();
  EXPECT_EQ(CallBuiltin("shader_set", {shader}).real(), -1);
  ASSERT_EQ(dev().program, Shader_Get(shader)->program);
  auto matrices = WritesTo(Handle("qv_Matrices"));
  ASSERT_EQ(matrices.size(), 1u);
  ASSERT_EQ(matrices[0].registers, 20u);  // view, projection, world, world-view, world-view-projection
  for (int k = 0; k < 5; ++k) {
    gfx::Matrix m;
    GR_D3D_GetMatrix(k, &m);
    // Each matrix is 16 floats, or 64 bytes, so matrix k starts at float k * 16. The comparison is
    // bit for bit, with no tolerance.
    EXPECT_EQ(0, std::memcmp(&matrices[0].values[size_t(k) * 16], &m.m[0][0], 64)) << "matrix " << k;
  }
  // World is matrix 2, so it starts at float 32, and m[3][0] lies 12 further on: the 7 set above
  // is expected at index 44.
  EXPECT_EQ(matrices[0].values[2 * 16 + 12], 7);
  // No lighting state yet: zeros, lighting off.
  auto ambient = WritesTo(Handle("qv_AmbientColour"));
  ASSERT_EQ(ambient.size(), 1u);
  EXPECT_THAT(ambient[0].values, ::testing::Each(0.0f));
  auto lights = WritesTo(Handle("qv_Lights_Colour"));
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(lights[0].registers, 8u);
  auto lighting = WritesTo(Handle("qv_LightingEnabled"));
  ASSERT_EQ(lighting.size(), 1u);
  EXPECT_TRUE(lighting[0].ints);
  EXPECT_EQ(g_BatchTextureStage, 0);

  // A matrix change while the shader is active reaches qv_Matrices.
  dev().ClearRecords();
  // The view matrix comes first in qv_Matrices, so the same element is now at index 12 with no
  // offset. The single write shows that one change sends the array once.
  GR_D3D_SetMatrix(MATRIX_VIEW, world);
  matrices = WritesTo(Handle("qv_Matrices"));
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_EQ(matrices[0].values[12], 7);

  EXPECT_EQ(CallBuiltin("shader_reset").real(), -1);
  EXPECT_EQ(dev().program, nullptr);
  // With no shader selected, a matrix change has no program to feed, so the list must stay empty.
  dev().ClearRecords();
  GR_D3D_SetMatrix(MATRIX_VIEW, gfx::Matrix::Identity());
  EXPECT_TRUE(dev().programWrites.empty());
}

TEST_F(ShaderBuiltins, LightingStateComesFromItsHook) {
  Shader_State().hooks.lighting = [](ShaderLighting* l) {
    l->ambient = 0x80FF4000;
    l->colour[1][0] = 0.5f;
    l->colour[2][0] = 0.25f;
    l->enabled[1] = 1;  // light 2 is off: its colour goes as zero
    l->on = true;
  };
  CallBuiltin("shader_set", {shader});
  auto ambient = WritesTo(Handle("qv_AmbientColour"));
  ASSERT_EQ(ambient.size(), 1u);
  // The packed ambient colour is read from its lowest byte up: 0x80FF4000 gives 0x00, 0x40, 0xFF,
  // 0x80, which is 0, 64, 255, 128 and is then divided by 255.
  EXPECT_THAT(ambient[0].values, ::testing::ElementsAre(0.0f, 64 / 255.0f, 1.0f, 128 / 255.0f));
  auto lights = WritesTo(Handle("qv_Lights_Colour"));
  ASSERT_EQ(lights.size(), 1u);
  // Each light takes four floats, so light 1 starts at index 4 and light 2 at index 8.
  EXPECT_EQ(lights[0].values[4], 0.5f);
  EXPECT_EQ(lights[0].values[8], 0.0f);
  EXPECT_EQ(WritesTo(Handle("qv_LightingEnabled"))[0].values[0], 1.0f);
}

TEST_F(ShaderBuiltins, SettersWriteRegistersOfFour) {
  CallBuiltin("shader_set", {shader});
  dev().ClearRecords();
  CallBuiltin("shader_set_uniform_f", {Uniform("uColour"), 1});
  // Integers are cut towards zero, not rounded: 2.9 becomes 2 and -2.9 becomes -2. The missing
  // fourth component is filled with 0.
  CallBuiltin("shader_set_uniform_i", {Uniform("uCount"), 2.9, -2.9, 3});
  CallBuiltin("shader_set_uniform_f_array", {Uniform("uArr"), Array({1, 2, 3, 4, 5, 6})});
  CallBuiltin("shader_set_uniform_i_array", {Uniform("uArr"), Array({1.9, -1.9, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
  // 48 values make three matrices of 16. uMats holds two, so 12 registers are cut to 8.
  std::vector<double> three(48, 1.0);
  CallBuiltin("shader_set_uniform_matrix_array", {Uniform("uMats"), Array(three)});
  CallBuiltin("shader_set_uniform_matrix", {Uniform("uMats")});
  const auto& w = dev().programWrites;
  // Stops the test unless each of the six setters wrote exactly once, because the checks below
  // pair w[0] to w[5] with the calls by order.
  ASSERT_EQ(w.size(), 6u);
  EXPECT_THAT(w[0].values, ::testing::ElementsAre(1, 0, 0, 0));
  EXPECT_FALSE(w[0].ints);
  EXPECT_THAT(w[1].values, ::testing::ElementsAre(2, -2, 3, 0));
  EXPECT_TRUE(w[1].ints);
  EXPECT_EQ(w[2].registers, 1u);  // six values: one register
  EXPECT_THAT(w[2].values, ::testing::ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(w[3].registers, 2u);  // three registers given, the uniform holds two
  EXPECT_EQ(w[3].values[0], 1);
  EXPECT_EQ(w[3].values[1], -1);
  EXPECT_EQ(w[4].registers, 8u);  // three matrices given, the uniform holds two
  EXPECT_EQ(w[5].registers, 4u);  // the world matrix
}

TEST_F(ShaderBuiltins, ShortArraysAreRefused) {
  CallBuiltin("shader_set", {shader});
  dev().ClearRecords();
  // An array must fill at least one whole unit: four values for a register, sixteen for a matrix.
  // Three and fifteen are each one short, and the refused call writes nothing.
  CallBuiltin("shader_set_uniform_f_array", {Uniform("uArr"), Array({1, 2, 3})});
  EXPECT_THAT(qvtest::LastErrorText(), HasSubstr("Illegal array count"));
  // Clears the first message, otherwise the second check could pass on the text left by the first
  // call.
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  CallBuiltin("shader_set_uniform_matrix_array", {Uniform("uMats"), Array(std::vector<double>(15, 1.0))});
  EXPECT_THAT(qvtest::LastErrorText(), HasSubstr("Illegal array count"));
  EXPECT_TRUE(dev().programWrites.empty());
}

TEST_F(ShaderBuiltins, SettersWithoutAnActiveShaderOrWithABadUniformWriteNothing) {
  CallBuiltin("shader_set_uniform_f", {Uniform("uColour"), 1});
  CallBuiltin("shader_set", {shader});
  dev().ClearRecords();
  // -1 is what a failed look-up returns, so a script may pass it straight on. It and an index past
  // the list are ignored without an error.
  CallBuiltin("shader_set_uniform_f", {-1, 1});
  CallBuiltin("shader_set_uniform_f", {1000, 1});
  EXPECT_TRUE(dev().programWrites.empty());
  EXPECT_TRUE(qvtest::LastErrorText().empty());
}

TEST_F(ShaderBuiltins, SelectionIsAppliedOnlyWhenItChanges) {
  // shader_set(-1) with none active neither flushes nor applies.
  ASSERT_TRUE(Quad(nullptr, 0, 0, 4));
  CallBuiltin("shader_set", {-1});
  EXPECT_TRUE(dev().draws.empty());
  EXPECT_EQ(dev().CountLog("SetProgram"), 0u);
  // Selecting a shader draws what came before with the fixed pipeline first.
  CallBuiltin("shader_set", {shader});
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].program, nullptr);
  EXPECT_EQ(dev().CountLog("SetProgram"), 1u);
  // Selecting the shader that is already active must not bind it again, so the count stays at 1.
  CallBuiltin("shader_set", {shader});
  EXPECT_EQ(dev().CountLog("SetProgram"), 1u);
  ASSERT_TRUE(Quad(nullptr, 0, 0, 4));
  CallBuiltin("shader_reset");
  ASSERT_EQ(dev().draws.size(), 2u);
  // The quad queued while the shader was active is drawn with it before the reset unbinds it. That
  // unbinding is the second SetProgram.
  EXPECT_EQ(dev().draws[1].program, Shader_Get(shader)->program);
  EXPECT_EQ(dev().CountLog("SetProgram"), 2u);
}

TEST_F(ShaderBuiltins, ASetterAppliesAPendingSelectionBeforeWriting) {
  // Sets the selection without applying it, which leaves pending true and the device still on its
  // old program.
  Shader_SetCurrent(Shader_Get(shader));
  EXPECT_TRUE(Shader_State().pending);
  CallBuiltin("shader_set_uniform_f", {Uniform("uColour"), 1, 2});
  EXPECT_FALSE(Shader_State().pending);
  EXPECT_EQ(dev().program, Shader_Get(shader)->program);
  // Applying the selection also writes the fixed uniforms, so the setter's own write is the last
  // one, not the only one.
  EXPECT_EQ(dev().programWrites.back().uniform, Handle("uColour"));
}

TEST_F(ShaderBuiltins, ClearsSwitchTheShaderOffAndBack) {
  CallBuiltin("shader_set", {shader});
  g_Graphics.manualClear = true;
  Graphics::Clear(0, 1, 0, 1);
  EXPECT_EQ(Shader_GetActiveIndex(), shader);
  EXPECT_EQ(dev().program, Shader_Get(shader)->program);
  // One bind for the selection, one to switch off for the clear and one to switch back make at
  // least three.
  EXPECT_GE(dev().CountLog("SetProgram"), 3u);
}

TEST_F(ShaderBuiltins, RecordsAttributesAndSourcesGoToTheDeviceByRole) {
  // Read after SetUp has called ClearRecords, so this test relies on the last-compile fields
  // surviving that call.
  EXPECT_EQ(dev().lastBaseSampler, "qv_BaseTexture");
  MakeShader("three", kVertex, kFragment, {"p", "c", "t"});
  EXPECT_EQ(dev().lastAttributes[gfx::ATTRIB_POSITION], "p");
  // With three attributes the second is the colour and the normal stays empty; with four, as
  // below, the second is the normal and the colour moves to third.
  EXPECT_EQ(dev().lastAttributes[gfx::ATTRIB_NORMAL], "");
  EXPECT_EQ(dev().lastAttributes[gfx::ATTRIB_COLOUR], "c");
  EXPECT_EQ(dev().lastAttributes[gfx::ATTRIB_TEXCOORD], "t");
  MakeShader("four", kVertex, kFragment, {"p", "n", "c", "t"});
  EXPECT_EQ(dev().lastAttributes[gfx::ATTRIB_NORMAL], "n");
  EXPECT_EQ(dev().lastAttributes[gfx::ATTRIB_COLOUR], "c");
  // Only the GLSL ES pair: compiled with a version line put in front.
  int32_t es = MakeShader("es", "void main() {}\n", "void main() {}\n", {}, SHADER_GLSL_ES_VERTEX);
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {es}).real(), 1);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(dev().lastVertexSource.rfind("#version 100\n", 0), 0u);
  // A source that already has its own version line must keep it as the first line.
  MakeShader("es3", "#version 300 es\nvoid main() {}\n", "#version 300 es\nvoid main() {}\n", {},
             SHADER_GLSL_ES_VERTEX);
  EXPECT_EQ(dev().lastVertexSource.rfind("#version 300 es\n", 0), 0u);
}

TEST_F(ShaderBuiltins, AShaderWithoutSourcesIsInvalidAndFatalWhenSelected) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  int32_t empty = MakeShader("noSources", nullptr, nullptr);
  EXPECT_THAT(log.text,
              HasSubstr("Invalid shader (is it marked as incompatible type for this target?) \"noSources\":\n"));
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {empty}).real(), 0);
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {shader}).real(), 1);
  EXPECT_EQ(CallBuiltin("shader_get_uniform", {empty, "uTime"}).real(), -1);
  // Making the shader only logs the problem. The fatal report comes from selecting it.
  EXPECT_TRUE(g_fatal.empty());
  CallBuiltin("shader_set", {empty});
  ASSERT_EQ(g_fatal.size(), 1u);
  EXPECT_EQ(g_fatal[0].shader, "noSources");
  EXPECT_EQ(g_fatal[0].message, "Invalid shader");
  EXPECT_FALSE(g_fatal[0].fragment);
}

TEST_F(ShaderBuiltins, FragmentErrorsAreFatalAtLoadAndVertexErrorsWhenSelected) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  int32_t badFragment = MakeShader("badF", kVertex, "#error no colour here\n");
  ASSERT_EQ(g_fatal.size(), 1u);
  EXPECT_TRUE(g_fatal[0].fragment);
  EXPECT_EQ(g_fatal[0].shader, "badF");
  // The space after "#error" is kept in the message, and the log puts one more in front of it,
  // hence the two spaces expected there.
  EXPECT_EQ(g_fatal[0].message, " no colour here");
  EXPECT_THAT(log.text, HasSubstr("Error in fragment shader \"badF\"\n\n  no colour here\n"));

  int32_t badVertex = MakeShader("badV", "#error no position\n", kFragment);
  // Still the one report from badF: a vertex error at load goes to the log only.
  EXPECT_EQ(g_fatal.size(), 1u);
  EXPECT_THAT(log.text, HasSubstr("Error in vertex shader \"badV\":\n\n  no position\n"));
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {badFragment}).real(), 0);
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {badVertex}).real(), 0);
  for (int i = 0; i < 2; ++i) {  // every activation reports it again
    CallBuiltin("shader_set", {badVertex});
    // The reset is needed between rounds, since selecting an already selected shader again is not
    // applied. Two rounds add two reports to the first, giving three.
    CallBuiltin("shader_reset");
  }
  ASSERT_EQ(g_fatal.size(), 3u);
  EXPECT_FALSE(g_fatal[2].fragment);
  EXPECT_EQ(g_fatal[2].message, " no position");

  // Messages of a successful compile are only logged.
  int32_t warned = MakeShader("warned", "#warning unused value\nvoid main() {}\n", kFragment);
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {warned}).real(), 1);
  EXPECT_THAT(log.text, HasSubstr("unused value"));
  EXPECT_EQ(g_fatal.size(), 3u);
}

TEST_F(ShaderBuiltins, ShadersLoadedBeforeTheDeviceCompileWhenItIsMade) {
  // The fixture's shader is released while its device is still open, and only then is the device
  // closed.
  Shader_FreeAll();
  Close();
  shader = MakeShader("early", kVertex, kFragment);
  EXPECT_TRUE(Shader_Get(shader)->compilePending);
  EXPECT_EQ(Shader_Get(shader)->program, nullptr);
  Open(64, 48);
  // Connected again for the new device. Once Open and this call have run, the waiting shader must
  // be compiled without being selected or otherwise touched.
  Shader_ConnectGraphicsHooks();
  EXPECT_FALSE(Shader_Get(shader)->compilePending);
  EXPECT_NE(Shader_Get(shader)->program, nullptr);
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {shader}).real(), 1);
}

TEST_F(ShaderBuiltins, TextureStages) {
  uint32_t pixels[20 * 10] = {};
  int id = GR_Texture_CreateFromPixels(20, 10, pixels);
  ASSERT_GE(id, 0);
  gfx::ITexture* device = GR_Texture_GetPlatform(id)->texture;
  CallBuiltin("texture_set_stage", {1, id});
  EXPECT_EQ(dev().textures[1], device);
  // -1 would unbind the texture on a valid stage, so the unchanged stage 1 shows that the call was
  // dropped, not redirected.
  CallBuiltin("texture_set_stage", {9, -1});  // outside 0..8: nothing
  EXPECT_EQ(dev().textures[1], device);
  CallBuiltin("texture_set_stage", {1, -1});
  EXPECT_EQ(dev().textures[1], nullptr);
  // A texture-page handle names its page's texture.
  TexturePageEntry entry;
  entry.texture = int16_t(id);
  int32_t handle = GR_Texture_PageHandle(&entry);
  CallBuiltin("texture_set_stage", {2, handle});
  EXPECT_EQ(dev().textures[2], device);
  CallBuiltin("texture_set_stage", {2, handle + 1});  // no such entry: nothing
  EXPECT_EQ(dev().textures[2], device);

  const PlatformTexture* t = GR_Texture_GetPlatform(id);
  // Compared with the size the platform texture reports, not with the 20 by 10 asked for. The id
  // and the page handle must lead to the same texture.
  EXPECT_DOUBLE_EQ(CallBuiltin("texture_get_texel_width", {id}).real(), 1.0 / t->Width());
  EXPECT_DOUBLE_EQ(CallBuiltin("texture_get_texel_height", {handle}).real(), 1.0 / t->Height());
  // No texture and an unknown handle both give a texel size of 1, without an error.
  EXPECT_EQ(CallBuiltin("texture_get_texel_width", {-1}).real(), 1);
  EXPECT_EQ(CallBuiltin("texture_get_texel_height", {handle + 1}).real(), 1);
  EXPECT_TRUE(qvtest::LastErrorText().empty());
  // The handle was made from the address of a local entry, so handles are reset before that entry
  // goes out of scope. The fixture's own TearDown frees shaders only, so the textures and their
  // table are cleared here.
  GR_Texture_ResetPageHandles();
  GR_Texture_FreeAll();
  Texture_State() = TextureTableState();
}

struct ErrorCase {
  const char* name;
  std::vector<Val> args;
  const char* message;
};

// Messages are matched as substrings. Two rows expect a sibling's name in the text: shader_reset
// reports as shader_set, and shader_set_uniform_matrix_array as shader_set_uniform_matrix.
TEST_F(ShaderBuiltins, ArgumentErrors) {
  const ErrorCase cases[] = {
      {"shader_set", {}, "shader_set: Illegal argument count"},
      {"shader_set", {"0"}, "Illegal argument type"},
      {"shader_set", {5}, "Illegal shader handle"},
      {"shader_set", {-2}, "Illegal shader handle"},
      {"shader_reset", {1}, "shader_set: Illegal argument count"},
      {"shader_is_compiled", {7}, "Illegal shader handle"},
      {"shader_is_compiled", {"0"}, "Illegal argument type"},
      {"shader_get_uniform", {0}, "shader_get_uniform: Illegal argument count"},
      {"shader_get_uniform", {0, 1}, "Illegal argument type"},
      {"shader_get_uniform", {3, "uTime"}, "Illegal shader handle"},
      {"shader_get_sampler_index", {0, "a", 1}, "shader_get_sampler_index: Illegal argument count"},
      {"shader_get_sampler_index", {"0", "a"}, "Illegal argument type"},
      {"shader_set_uniform_f", {0}, "shader_set_uniform_f: Illegal argument count"},
      {"shader_set_uniform_i", {0, 1, 2, 3, 4, 5}, "shader_set_uniform_i: Illegal argument count"},
      {"shader_set_uniform_f", {0, "1"}, "Illegal argument type"},
      {"shader_set_uniform_f_array", {0, 1}, "Illegal argument type"},
      {"shader_set_uniform_i_array", {"0", Array({1, 2, 3, 4})}, "Illegal argument type"},
      {"shader_set_uniform_matrix", {"0"}, "Illegal argument type"},
      {"shader_set_uniform_matrix_array", {0}, "shader_set_uniform_matrix: Illegal argument count"},
      {"shader_set_uniform_matrix_array", {0, 1}, "Illegal argument type"},
      {"shaders_are_supported", {1}, "shaders_are_supported: Illegal argument count"},
      {"texture_set_stage", {0}, "texture_set_stage: Illegal argument count"},
      {"texture_set_stage", {0, "1"}, "Illegal argument type"},
      {"texture_set_stage", {0, 5},
       "texture_set_stage: illegal texture provided, This looks like a sprite or background ID."},
      {"texture_set_stage", {0, -7},
       "texture_set_stage: illegal texture provided, This looks like a sprite or background ID."},
      {"texture_get_texel_width", {5},
       "texture_get_texel_width: illegal texture provided, This looks like a sprite or background ID."},
      {"texture_get_texel_height", {2047},
       "texture_get_texel_height: illegal texture provided, This looks like a sprite or background ID."},
  };
  for (const ErrorCase& c : cases) {
    // Each row starts from a clean error state, so a call that reports nothing cannot pass on the
    // previous row's message.
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Val r = CallBuiltin(c.name, c.args);
    EXPECT_THAT(qvtest::LastErrorText(), HasSubstr(c.message)) << c.name << " with " << c.args.size() << " arguments";
    EXPECT_FALSE(Core_ErrorState().abort) << c.name << ": argument errors are not fatal";
  }
  // A refused texture id still returns 1, the same fallback as for no texture.
  EXPECT_EQ(CallBuiltin("texture_get_texel_width", {5}).real(), 1);
  EXPECT_EQ(CallBuiltin("shaders_are_supported").real(), 1);
}

}  // namespace
