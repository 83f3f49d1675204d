// HLSL vertex and pixel shaders of the game data turned into the GLSL 3.30 the device compiles:
// glslang reads the HLSL (Direct3D 9 or 11 rules) into SPIR-V and SPIRV-Cross writes it out as
// GLSL. Both live in the module "qv_hlsl.so", opened at the first shader that has only HLSL
// sources: with the SPIR-V tools under them they are larger than the rest of the runner, and few
// games need them.
//
// What the translation keeps of the HLSL program, so that scripts see the shader as written:
// - global uniforms and constant buffers become plain uniforms; the uniform table names each by
//   its name in the source (Hlsl_UniformName);
// - samplers keep their names; a Direct3D 11 texture and the sampler state it is read with
//   become one sampler named after the texture;
// - vertex inputs take the device's attribute slots by semantic (POSITION, NORMAL, COLOR,
//   TEXCOORD0), the vertex position output (POSITION, SV_Position) becomes gl_Position, the other
//   outputs meet the pixel shader's inputs by semantic, and pixel outputs 0-3 go to the render
//   targets 0-3;
// - matrices keep the source's packing: those stored by rows (the default column_major in the
//   HLSL sense turns into rows in GLSL's) are listed, for the setters to transpose.
#pragma once

#include <string>
#include <vector>

enum class HlslStage { Vertex = 0, Pixel = 1 };

struct HlslTranslation {
  std::string glsl;
  std::vector<std::string> rowMajor;  // matrix uniforms stored by rows, as Hlsl_UniformName gives them
  std::string log;                    // the translator's messages when it fails
};

// False with the translator's messages in the log when the source does not translate, and with
// an empty log when the module is not there. The translation runs in a child process: a source
// the translator crashes on only fails.
bool Hlsl_Translate(const std::string& source, HlslStage stage, bool direct3d9, HlslTranslation* out);

// A uniform of a translated program as the source names it: "qv_hlsl_p0.uTime" is "uTime".
std::string Hlsl_UniformName(const std::string& programName);

// The module's entry, "QvHlslModule": a C table, so the module and the runner need not share a
// C++ runtime. The texts it returns are freed with its own `release`.
struct HlslModuleResult {
  char* glsl;
  char* rowMajor;  // names separated by '\n'
  char* log;
};
struct HlslModule {
  int version;
  int (*translate)(const char* source, int stage, int direct3d9, HlslModuleResult* out);  // 1 on success
  void (*release)(HlslModuleResult* result);
};
constexpr int kHlslModuleVersion = 1;
// Block instances of the translated uniforms are "qv_hlsl_" + 'v' or 'p' + their number.
constexpr char kHlslBlockPrefix[] = "qv_hlsl_";
