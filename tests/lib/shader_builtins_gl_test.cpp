// Shaders on the OpenGL device, read back pixel by pixel: a colour-inverting program draws a
// sprite exactly where the fixed pipeline does, on the screen and on a surface; values set
// through each setter and a texture on stage 1 reach the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_report.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/pixel_readback.h"
#include "gfx/render_state_cache.h"
#include "gfx/shaders.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "lib/shader_builtins.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

using qvtest::CallBuiltin;
using qvtest::Val;

namespace {

constexpr int kScreenW = 1024, kScreenH = 640;

// qv_Matrices[4] takes in_Position straight to clip space, so a program using this stage lands on
// the same pixels as the fixed pipeline only if that element holds the complete current transform.
constexpr const char* kVertex = R"(#version 330 core
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 qv_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
  gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0);
  v_colour = in_Colour;
  v_uv = in_TextureCoord;
}
)";

// Inverts after multiplying by the vertex colour and leaves alpha alone, so opaque red (1, 0, 0,
// 1) comes out as cyan (0, 1, 1, 1) and blends with the same alpha as before.
constexpr const char* kInvert = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D qv_BaseTexture;
out vec4 colour;
void main() {
  vec4 c = v_colour * texture(qv_BaseTexture, v_uv);
  colour = vec4(1.0 - c.rgb, c.a);
}
)";

// uMode picks which uniform becomes the pixel colour, so one program can show each setter's result
// in turn. The arrays are read at element 1, which stays wrong if only the first vec4 is uploaded,
// and uM[3] is the fourth column, where a translation sits.
constexpr const char* kSetters = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform int uMode;
uniform vec4 uF;
uniform vec4 uArr[2];
uniform ivec4 uIArr[2];
uniform mat4 uM;
uniform sampler2D qv_BaseTexture;
uniform sampler2D uSecond;
out vec4 colour;
void main() {
  if (uMode == 0) colour = uF;
  else if (uMode == 1) colour = uArr[1];
  else if (uMode == 2) colour = vec4(uIArr[1]) / 255.0;
  else if (uMode == 3) colour = uM[3];
  else if (uMode == 4) colour = texture(uSecond, vec2(0.5));
  else colour = texture(qv_BaseTexture, v_uv);
}
)";

// The same pair as GLSL ES 1.00, without version lines.
constexpr const char* kEsVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
uniform mat4 qv_Matrices[5];
varying vec4 v_colour;
void main() {
  gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0);
  v_colour = in_Colour;
}
)";
constexpr const char* kEsFragment = R"(precision mediump float;
varying vec4 v_colour;
void main() { gl_FragColor = vec4(1.0 - v_colour.rgb, 1.0); }
)";

// The fragment source goes in the slot right after the vertex source, so slot must be the vertex
// entry of a language's pair. The other slots stay null, which is how a shader with only one
// language is made.
int32_t MakeShader(const char* name, const char* vertex, const char* fragment, int slot = SHADER_GLSL_VERTEX) {
  const char* sources[SHADER_SOURCE_COUNT] = {};
  sources[slot] = vertex;
  sources[slot + 1] = fragment;
  const char* attributes[] = {"in_Position", "in_Colour", "in_TextureCoord"};
  return Shader_Create(name, 1, sources, 3, attributes);
}

// Pixels as 0xRRGGBB.
std::vector<uint32_t> Rgb(uint8_t* p, int w, int h) {
  // Takes over the pixel buffer p and frees it once copied. A null p records a test failure and
  // gives an empty vector. The bytes are in B, G, R, A order, so byte 2 becomes the top of the
  // word, and alpha is dropped.
  std::vector<uint32_t> out;
  EXPECT_NE(p, nullptr);
  if (!p) return out;
  for (int i = 0; i < w * h; ++i) out.push_back(uint32_t(p[i * 4 + 2]) << 16 | uint32_t(p[i * 4 + 1]) << 8 | p[i * 4]);
  GR_FreeReadPixels(p);
  return out;
}

// The result is row by row from the top, so pixel (px, py) of the block is at index py * w + px.
std::vector<uint32_t> ScreenBlock(int x, int y, int w, int h) {
  return Rgb(GR_ReadScreenPixels(kScreenW, kScreenH, x, y, w, h), w, h);
}

std::vector<uint32_t> SurfaceBlock(int surface, int w, int h) {
  return Rgb(GR_ReadTexturePixels(GR_Texture_GetPlatform(GR_Surface_GetTexture(surface)), 0, 0, w, h), w, h);
}

// Channels are compared one at a time with a tolerance of 2, since fractions such as 0.25 * 255 =
// 63.75 have to round to a byte.
void ExpectRgbNear(uint32_t actual, uint32_t expected, const std::string& where) {
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(int(actual >> shift & 0xFF), int(expected >> shift & 0xFF), 2)
        << where << std::hex << " actual 0x" << actual << " expected 0x" << expected;
}

class ShadersGl : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    InitShaderFunctions();
    ASSERT_TRUE(GR_Startup_OpenWindow(kScreenW, kScreenH, 0, "Quorvex"));
    Shader_ConnectGraphicsHooks();
    // Set after Shader_ConnectGraphicsHooks so that this handler stands whatever that call stores
    // in the hooks. A reported shader error then fails the running test with the shader's name and
    // message.
    Shader_State().hooks.reportFatal = [](const char* name, bool, const char* message) {
      ADD_FAILURE() << "shader " << name << ": " << message;
    };
  }
  static void TearDownTestSuite() {
    // Shaders go first, while the hooks and the window they were made with still exist.
    Shader_FreeAll();
    Shader_State().hooks = ShaderHooks();
    GR_Startup_Close();
  }
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    ASSERT_TRUE(GR_D3D_StartFrame());
    // View and viewport both match the window, so one drawing unit is one pixel and the tests can
    // read back at the coordinates they drew at.
    GR_D3D_SetView(0, 0, kScreenW, kScreenH, 0);
    GR_D3D_SetViewport(0, 0, kScreenW, kScreenH);
    GR_D3D_SetBlendMode(0);
    Texture_State().drawAlpha = 1;
    // Opaque black makes every untouched pixel read back as 0, which the tests take to mean
    // "nothing drawn here".
    Graphics::Clear(0xFF000000, 1, 0, 1);
  }
  void TearDown() override {
    // The shader and the surface target are undone before the frame ends, and resources are freed
    // before their state tables are replaced with fresh ones, so nothing carries over to the next
    // test.
    CallBuiltin("shader_reset");
    GR_Surface_ResetTarget();
    GR_D3D_EndFrame(true);
    GR_Surface_FreeAll();
    Surface_State() = SurfaceState();
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    Shader_FreeAll();
  }
  // A 2 x 2 texture: red, green / blue, white (0xAARRGGBB words).
  static int Quadrants() {
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return GR_Texture_CreateFromPixels(2, 2, pixels);
  }
};

TEST_F(ShadersGl, GlslIsCompiledAndHlslOnlyIsTranslated) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  int32_t invert = MakeShader("invert", kVertex, kInvert);
  int32_t es = MakeShader("es", kEsVertex, kEsFragment, SHADER_GLSL_ES_VERTEX);
  int32_t hlsl = MakeShader("hlsl", "float4 main() : POSITION { return 0; }", "float4 main() : COLOR { return 0; }",
                            SHADER_HLSL9_VERTEX);
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {invert}).real(), 1) << log.text;
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {es}).real(), 1) << log.text;
  EXPECT_EQ(CallBuiltin("shader_is_compiled", {hlsl}).real(), 1) << log.text;
  EXPECT_EQ(CallBuiltin("shaders_are_supported").real(), 1);
  EXPECT_GE(CallBuiltin("shader_get_uniform", {invert, "qv_Matrices"}).real(), 0);
  EXPECT_EQ(CallBuiltin("shader_get_sampler_index", {invert, "qv_BaseTexture"}).real(), 0);
}

TEST_F(ShadersGl, AVertexErrorKeepsTheCompilersMessageAndLineNumbers) {
  int32_t bad = MakeShader("bad", "#version 330 core\nvoid main() {\n  gl_Position = nothing;\n}\n", kInvert);
  const CShader* s = Shader_Get(bad);
  ASSERT_TRUE(s->hasError);
  EXPECT_EQ(s->errorKind, SHADER_ERROR_VERTEX);
  EXPECT_NE(s->errorText.find("nothing"), std::string::npos) << s->errorText;
  EXPECT_NE(s->errorText.find(":3("), std::string::npos) << s->errorText;
}

TEST_F(ShadersGl, AnInvertedSpriteLandsWhereThePlainOneDoes) {
  int tex = Quadrants();
  ASSERT_GE(tex, 0);
  int32_t invert = MakeShader("invert", kVertex, kInvert);
  int surface = GR_Surface_Create(32, 32);
  ASSERT_GE(surface, 0);
  // Each quadrant drawn 4 x 4 at (10, 6), plain, then inverted 40 pixels to the right on the
  // screen and 12 rows lower on the surface.
  auto drawBoth = [&](float x) {
    // Scaling the 2 x 2 texture by 4 covers 8 x 8 pixels: x 10 to 17 and y 6 to 13 for the plain
    // sprite.
    GR_Texture_DrawExt(tex, 0, 0, x + 10, 6, 4, 4, 0, 0xFFFFFF, 1);
    ASSERT_TRUE(GR_Surface_SetTarget(surface));
    // Cleared on the first pass only, because the second pass must leave the plain sprite in place
    // for the comparison.
    if (x == 0) Graphics::Clear(0xFF000000, 1, 0, 1);
    GR_Texture_DrawExt(tex, 0, 0, 10, x > 0 ? 18 : 6, 4, 4, 0, 0xFFFFFF, 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
  };
  drawBoth(0);
  CallBuiltin("shader_set", {invert});
  drawBoth(40);
  CallBuiltin("shader_reset");
  // Drawing still queued has to reach the screen before it is read back.
  GR_D3D_Flush();

  auto plain = ScreenBlock(0, 0, 30, 24), inverted = ScreenBlock(40, 0, 30, 24);
  ASSERT_EQ(plain.size(), inverted.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // No quadrant is black, so 0 in the plain block means background and must stay 0. Anything
    // else must be its complement: 0xFF0000 becomes 0x00FFFF.
    uint32_t expected = plain[i] == 0 ? 0 : (~plain[i] & 0xFFFFFF);
    ASSERT_EQ(inverted[i], expected) << "screen pixel (" << i % 30 << ", " << i / 30 << ")";
  }
  ExpectRgbNear(plain[size_t(6 * 30 + 10)], 0xFF0000, "top-left quadrant");
  ExpectRgbNear(plain[size_t(10 * 30 + 14)], 0xFFFFFF, "bottom-right quadrant");
  ExpectRgbNear(plain[size_t(5 * 30 + 10)], 0, "above the sprite");
  ExpectRgbNear(plain[size_t(14 * 30 + 18)], 0, "past the sprite");

  auto onSurface = SurfaceBlock(surface, 32, 32);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 32; ++x) {
      // Rows 6 to 17 hold the plain sprite and rows 18 to 29 the inverted one, so equal x and y
      // offsets compare the same sprite pixel.
      uint32_t p = onSurface[size_t((6 + y) * 32 + x)], q = onSurface[size_t((18 + y) * 32 + x)];
      uint32_t expected = p != 0 ? (~p & 0xFFFFFF) : 0;
      ASSERT_EQ(q, expected) << "surface pixel (" << x << ", " << 6 + y << ")";
    }
  ExpectRgbNear(onSurface[size_t(6 * 32 + 10)], 0xFF0000, "surface top-left quadrant");
  ExpectRgbNear(onSurface[size_t(6 * 32 + 14)], 0x00FF00, "surface top-right quadrant");
  ExpectRgbNear(onSurface[size_t(10 * 32 + 10)], 0x0000FF, "surface bottom-left quadrant");
  ExpectRgbNear(onSurface[size_t(18 * 32 + 10)], 0x00FFFF, "surface inverted red");
  ExpectRgbNear(onSurface[size_t(5 * 32 + 10)], 0, "surface above the sprite");
}

TEST_F(ShadersGl, EveryKindOfSetterReachesTheProgram) {
  int32_t sh = MakeShader("setters", kVertex, kSetters);
  ASSERT_EQ(CallBuiltin("shader_is_compiled", {sh}).real(), 1);
  auto u = [&](const char* name) { return Val(CallBuiltin("shader_get_uniform", {sh, name}).real()); };
  auto array = [](std::vector<double> values) {
    Val v;
    for (size_t i = 0; i < values.size(); ++i) {
      ScriptValue e = ScriptValue_Real(values[i]);
      ScriptValue_SetElement(&v.v, &e, int32_t(i));
    }
    return v;
  };
  // All four texels are equal, so filtering at the centre cannot change the sampled colour.
  const uint32_t second[4] = {0xFF20A040u, 0xFF20A040u, 0xFF20A040u, 0xFF20A040u};
  int stageTexture = GR_Texture_CreateFromPixels(2, 2, second);
  ASSERT_GE(stageTexture, 0);

  // The setters are given only a uniform handle, so the shader has to be current before they are
  // called.
  CallBuiltin("shader_set", {sh});
  CallBuiltin("shader_set_uniform_f", {u("uF"), 0.25, 0.5, 0.75, 1});
  CallBuiltin("shader_set_uniform_f_array", {u("uArr"), array({0, 0, 0, 0, 0.2, 0.4, 0.6, 1})});
  // The second group of four is what the program shows: 50.7 is expected to arrive as 50 (0x32),
  // followed by 100 (0x64) and 150 (0x96).
  CallBuiltin("shader_set_uniform_i_array", {u("uIArr"), array({1, 2, 3, 4, 50.7, 100, 150, 255})});
  // The matrix setter takes no matrix argument and sends the current transform. Its translation
  // reads back as 0x80, 0x40, 0x20, and the identity is restored afterwards so that the rectangles
  // are not shifted.
  GR_3D_TransformSetTranslation(0.5f, 0.25f, 0.125f);
  CallBuiltin("shader_set_uniform_matrix", {u("uM")});
  GR_3D_TransformSetIdentity();
  CallBuiltin("texture_set_stage", {1, stageTexture});
  const uint32_t expected[5] = {0x4080BF, 0x336699, 0x326496, 0x804020, 0x20A040};
  for (int mode = 0; mode < 5; ++mode) {
    // uMode changes between draws with no flush here, so each rectangle must be drawn with the
    // value current at its own call; otherwise they would all show the last mode.
    CallBuiltin("shader_set_uniform_i", {u("uMode"), mode});
    float x = float(mode * 10);
    GR_Draw_RectangleColour(x, 0, x + 7, 7, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, false);
  }
  GR_D3D_Flush();
  auto pixels = ScreenBlock(0, 0, 50, 8);
  for (int mode = 0; mode < 5; ++mode)
    ExpectRgbNear(pixels[size_t(4 * 50 + mode * 10 + 4)], expected[mode], "mode " + std::to_string(mode));
}

}  // namespace
