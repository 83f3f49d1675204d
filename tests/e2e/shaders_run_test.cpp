// Shaders from the game data in a running game: a GLSL record compiles, a record without sources
// does not and is fatal when selected, an empty entry takes no index; a fragment error ends the
// run at load, a vertex error only when its shader is selected. HLSL-only records (Direct3D 9 and
// 11) are translated and draw with uniforms and samplers found by name; one that does not
// translate reports the translator's message. A shader's second output reaches the surface set
// on the second target slot.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

constexpr const char* kVertex = R"(#version 330 core
in vec3 in_Position;
in vec4 in_Colour;
uniform mat4 qv_Matrices[5];
out vec4 v_colour;
void main() {
  gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0);
  v_colour = in_Colour;
}
)";
constexpr const char* kInvert = R"(#version 330 core
in vec4 v_colour;
out vec4 colour;
void main() { colour = vec4(1.0 - v_colour.rgb, v_colour.a); }
)";

qvpack::Shader Glsl(const std::string& name, const char* vertex, const char* fragment) {
  qvpack::Shader s;
  s.name = name;
  s.sources[2] = vertex;
  s.sources[3] = fragment;
  s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
  return s;
}

qvpack::GameData Game(std::vector<qvpack::Shader> shaders, const std::string& roomCode) {
  qvpack::GameData g;
  g.header.gameName = "Shaders";
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.shaders = std::move(shaders);
  g.rooms.resize(1);
  g.rooms[0].name = "only";
  g.rooms[0].creationCodeText = roomCode;
  return g;
}

qvtest::RunResult RunGame(const std::string& name, const qvpack::GameData& g) {
  qvtest::WriteGameFile(g, name + ".win");
  return qvtest::RunProgram({kRunner, "-game", name + ".win", "-noerrors"});
}

void ExpectHas(const qvtest::RunResult& r, const std::string& text) {
  EXPECT_NE(r.output.find(text), std::string::npos) << "no \"" << text << "\" in\n" << r.output;
}

TEST(ShadersRun, GlslCompilesAndAShaderWithoutSourcesIsFatalWhenSelected) {
  qvpack::Shader empty;
  empty.name = "noSources";
  qvpack::GameData g = Game({Glsl("invert", kVertex, kInvert), qvpack::Shader{.absent = true}, empty},
                            "show_debug_message(\"compiled \" + string(shader_is_compiled(0)) + \" \" +"
                            " string(shader_is_compiled(1)) + \" supported \" + string(shaders_are_supported()));"
                            "shader_set(0); draw_rectangle(0, 0, 4, 4, false); shader_reset();"
                            "shader_set(1);"
                            "show_debug_message(\"after the fatal error\");");
  qvtest::RunResult r = RunGame("shaders_run_hlsl", g);
  ExpectHas(r, "Invalid shader (is it marked as incompatible type for this target?) \"noSources\":\n");
  ExpectHas(r, "compiled 1 0 supported 1");
  ExpectHas(r, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: noSources\n\n\nInvalid shader");
  EXPECT_EQ(r.output.find("Error in vertex shader \"invert\""), std::string::npos) << r.output;
}

TEST(ShadersRun, AFragmentErrorEndsTheRunAtLoadAndAVertexErrorWaitsForSelection) {
  qvpack::GameData g = Game({Glsl("brokenFragment", kVertex, "#version 330 core\nvoid main() { nope; }\n")},
                            "show_debug_message(\"room started\");");
  qvtest::RunResult r = RunGame("shaders_run_fragment", g);
  ExpectHas(r, "Error in fragment shader \"brokenFragment\"");
  size_t fatal = r.output.find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: brokenFragment\n\n\n");
  ASSERT_NE(fatal, std::string::npos) << r.output;
  EXPECT_LT(fatal, r.output.find("room started")) << "reported at load, before the game starts";

  g = Game({Glsl("brokenVertex", "#version 330 core\nvoid main() { nope; }\n", kInvert)},
           "show_debug_message(\"room started \" + string(shader_is_compiled(0))); shader_set(0);");
  r = RunGame("shaders_run_vertex", g);
  ExpectHas(r, "Error in vertex shader \"brokenVertex\":");
  ExpectHas(r, "room started 0");
  size_t started = r.output.find("room started 0");
  fatal = r.output.find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: brokenVertex\n\n\n");
  ASSERT_NE(fatal, std::string::npos) << r.output;
  EXPECT_GT(fatal, started);
}

// Two outputs: red to the first target, blue to the second.
constexpr const char* kTwoOutputs = R"(#version 330 core
in vec4 v_colour;
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
void main() {
  first = vec4(1.0, 0.0, 0.0, 1.0);
  second = vec4(0.0, 0.0, 1.0, 1.0);
}
)";

TEST(ShadersRun, TheSecondOutputReachesTheSurfaceOnTheSecondSlot) {
  qvpack::GameData g = Game({Glsl("twoOutputs", kVertex, kTwoOutputs)},
                            "var a, b; a = surface_create(16, 16); b = surface_create(16, 16);"
                            "surface_set_target(a); draw_clear(c_black); surface_reset_target();"
                            "surface_set_target(b); draw_clear(c_black); surface_reset_target();"
                            "surface_set_target_ext(0, a); surface_set_target_ext(1, b);"
                            "shader_set(0); draw_rectangle(0, 0, 8, 8, false); shader_reset();"
                            "surface_reset_target();"
                            "show_debug_message(\"targets \" + string(surface_getpixel(a, 2, 2)) + \" \" +"
                            " string(surface_getpixel(b, 2, 2)) + \" \" + string(surface_getpixel(b, 12, 12)));");
  qvtest::RunResult r = RunGame("shaders_run_targets", g);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectHas(r, "targets 255 16711680 0");
}

// HLSL pairs that tint what the base texture shows by a second texture and a uniform. Direct3D 9:
// globals and sampler2D; Direct3D 11: constant buffers, textures with sampler states.
// The vertex shader of both dialects, which differ in how the matrices are declared and how the
// position output is named.
std::string HlslVertex(const std::string& matrices, const std::string& position) {
  return matrices + R"(
struct VIn { float3 Position : POSITION; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
struct VOut { float4 Position : )" + position + R"(; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
VOut main(VIn In) {
  VOut o;
  o.Position = mul(qv_Matrices[4], float4(In.Position, 1.0));
  o.Colour = In.Colour;
  o.Tex = In.Tex;
  return o;
}
)";
}
const std::string kHlsl9Vertex = HlslVertex("float4x4 qv_Matrices[5];", "POSITION");
const std::string kHlsl11Vertex = HlslVertex("cbuffer Matrices { float4x4 qv_Matrices[5]; };", "SV_POSITION");
constexpr const char* kHlsl9Pixel = R"(
float4 uTint;
sampler2D qv_BaseTexture;
sampler2D uPattern;
struct PIn { float4 Colour : COLOR; float2 Tex : TEXCOORD0; };
float4 main(PIn In) : COLOR0 { return tex2D(qv_BaseTexture, In.Tex) * tex2D(uPattern, In.Tex) * uTint; }
)";
constexpr const char* kHlsl11Pixel = R"(
cbuffer Tint { float4 uTint; };
Texture2D qv_BaseTexture; SamplerState qv_BaseSampler;
Texture2D uPattern; SamplerState uPatternSampler;
struct PIn { float4 Position : SV_POSITION; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PIn In) : SV_TARGET {
  return qv_BaseTexture.Sample(qv_BaseSampler, In.Tex) * uPattern.Sample(uPatternSampler, In.Tex) * uTint;
}
)";

qvpack::Shader Hlsl(const std::string& name, int slot, const std::string& vertex, const char* pixel) {
  qvpack::Shader s;
  s.name = name;
  s.sources[static_cast<size_t>(slot)] = vertex;
  s.sources[static_cast<size_t>(slot) + 1] = pixel;
  s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
  return s;
}

// A white surface drawn through each shader onto black, the pattern aqua and the tint magenta:
// blue where the surface lands, black around it. The last two records' vertex sources are broken.
TEST(ShadersRun, HlslOnlyShadersAreTranslatedAndDrawWithUniformsAndSamplersByName) {
  qvpack::GameData g = Game(
      {Hlsl("hlsl9", 4, kHlsl9Vertex, kHlsl9Pixel), Hlsl("hlsl11", 6, kHlsl11Vertex, kHlsl11Pixel),
       Hlsl("brokenHlsl", 4, "float4 main( : POSITION { nope }", kHlsl9Pixel),
       // The translator crashes on a global named as a constant-buffer member: the run goes on.
       Hlsl("crashingHlsl", 4, "cbuffer M { float4x4 m; };\nfloat4 m;\nfloat4 main() : POSITION { return m; }\n",
            kHlsl9Pixel)},
      "var white, aqua, sh, out, text; text = \"compiled\";"
      "white = surface_create(8, 8); surface_set_target(white); draw_clear(c_white); surface_reset_target();"
      "aqua = surface_create(8, 8); surface_set_target(aqua); draw_clear(c_aqua); surface_reset_target();"
      "for (sh = 0; sh < 4; sh += 1) text += \" \" + string(shader_is_compiled(sh));"
      "for (sh = 0; sh < 2; sh += 1) {"
      "  out = surface_create(16, 16); surface_set_target(out); draw_clear(c_black);"
      "  shader_set(sh);"
      "  shader_set_uniform_f(shader_get_uniform(sh, \"uTint\"), 1, 0, 1, 1);"
      "  texture_set_stage(shader_get_sampler_index(sh, \"uPattern\"), surface_get_texture(aqua));"
      "  draw_surface(white, 4, 4);"
      "  shader_reset(); surface_reset_target();"
      "  text += \" | \" + string(surface_getpixel(out, 6, 6)) + \" \" + string(surface_getpixel(out, 2, 2))"
      "        + \" \" + string(surface_getpixel(out, 13, 13));"
      "}"
      "show_debug_message(text);");
  qvtest::RunResult r = RunGame("shaders_run_hlsl", g);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectHas(r, "compiled 1 1 0 0 | 16711680 0 0 | 16711680 0 0");
  ExpectHas(r, "Error in vertex shader \"brokenHlsl\":");
  ExpectHas(r, "HLSL parsing failed");
  ExpectHas(r, "Error in vertex shader \"crashingHlsl\":\n\n the shader translator stopped on this source");
  EXPECT_EQ(r.output.find("Invalid shader"), std::string::npos) << r.output;
}

}  // namespace
