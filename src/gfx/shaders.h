// Shaders: programs built from the game data's shader records, addressed by index. Scripts select
// one, look its uniforms and samplers up by name and set them; whenever a shader becomes active
// the drawing code feeds it the fixed uniforms (matrices, lights, ambient colour, lighting flag)
// and sends the batch texture to its base sampler's stage.
//
// A record carries eight source texts (ShaderSourceSlot). The device compiles GLSL: the desktop
// pair when both are present, else the GLSL ES pair (given a "#version 100" line when it has
// none), else the HLSL pair translated to GLSL (Direct3D 9, else 11; gfx/hlsl_translator.h). A
// record without any pair is not compiled and says so.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"

enum ShaderSourceSlot : int {
  SHADER_GLSL_ES_VERTEX = 0,
  SHADER_GLSL_ES_FRAGMENT = 1,
  SHADER_GLSL_VERTEX = 2,
  SHADER_GLSL_FRAGMENT = 3,
  SHADER_HLSL9_VERTEX = 4,
  SHADER_HLSL9_FRAGMENT = 5,
  SHADER_HLSL11_VERTEX = 6,
  SHADER_HLSL11_FRAGMENT = 7,
  SHADER_SOURCE_COUNT = 8
};

enum ShaderErrorKind : uint8_t { SHADER_ERROR_VERTEX = 0, SHADER_ERROR_FRAGMENT = 1 };

// One uniform of a compiled shader. The program has no vertex/pixel split: every value uniform
// counts as a vertex constant with its location as register index, every sampler as a pixel
// constant with its texture stage as register index (samplers come after the values).
struct ShaderUniform {
  std::string name;
  int32_t handle = -1;  // the uniform's index in the device program
  bool vertex = true;
  int32_t registerIndex = -1;
  int32_t registerCount = 0;  // elements x registers per element
  gfx::UniformBase base = gfx::UniformBase::Float;
  uint8_t components = 1, columns = 1;
  int32_t elements = 1;
  bool rowMajor = false;  // a translated matrix whose registers are its rows (written transposed)
};

struct CShader {
  int32_t index = -1;
  std::string name;
  uint32_t type = 0;  // kept, not interpreted
  std::array<std::string, SHADER_SOURCE_COUNT> sources;
  bool hasError = false;  // the error text below is set
  std::string errorText;
  uint8_t errorKind = SHADER_ERROR_VERTEX;
  std::vector<std::string> attributes;
  bool compilePending = true;  // not yet compiled (no device when it was loaded)
  gfx::IProgram* program = nullptr;
  std::vector<ShaderUniform> uniforms;
  // The fixed uniforms (-1 absent): base-texture sampler stage, then uniform indices.
  int32_t baseSampler = -1;
  int32_t matrices = -1, lightsDirection = -1, lightsPosRange = -1, lightsColour = -1, ambientColour = -1,
          lightingEnabled = -1;
};

// The 3-D lighting state the fixed uniforms read.
struct ShaderLighting {
  float direction[8][4] = {};
  float posRange[8][4] = {};
  float colour[8][4] = {};
  float enabled[8] = {};   // 1 or 0 per light
  uint32_t ambient = 0;    // bytes lowest first
  bool on = false;
};

struct ShaderHooks {
  // Raises a fatal error report framed as a shader compilation (event type -1). Without it the
  // report is made in whatever context is current.
  void (*reportFatal)(const char* shaderName, bool fragment, const char* message) = nullptr;
  // Fills the lighting state; without it lights are zero and lighting is off.
  void (*lighting)(ShaderLighting* out) = nullptr;
};

struct ShaderState {
  std::vector<std::unique_ptr<CShader>> shaders;
  CShader* requested = nullptr;
  CShader* active = nullptr;
  bool pending = false;
  ShaderHooks hooks;
};
// Made on first use and never destroyed. Inline: the target cull asks for every dropped quad.
inline ShaderState& Shader_State() {
  static ShaderState* s = new ShaderState;
  return *s;
}

// The fixed uniforms' names.
inline constexpr const char* kShaderBaseTexture = "qv_BaseTexture";
inline constexpr const char* kShaderMatrices = "qv_Matrices";

// Appends a shader; compiles it at once when the device exists, else when it is made. Null
// sources count as empty.
int32_t Shader_Create(const char* name, uint32_t type, const char* const sources[SHADER_SOURCE_COUNT],
                      int32_t attributeCount, const char* const* attributes);
// Compiles one shader: false when it has no GLSL pair or a stage fails (the error text and kind
// say which; a fragment failure is reported as fatal at once).
bool ShaderM_Compile(CShader* shader);
// Compiles every shader loaded before the device was made; logs the "Invalid shader" line for
// those without GLSL.
void Shader_CompilePending();
// The device is going: programs are released and the selection forgotten; they are built again
// with the next device.
void Shader_DeviceLost();
// Empties the table (the game data's reset and shutdown).
void Shader_FreeAll();

int32_t Shader_Count();
CShader* Shader_Get(int32_t index);  // null outside the table

void Shader_SetCurrent(CShader* shader);
void Shader_Apply();
void ShaderM_Activate(CShader* shader);
int32_t ShaderM_GetUniform(const CShader* shader, const char* name);
int32_t ShaderM_GetSamplerIndex(const CShader* shader, const char* name);

// Setters act on the active shader; false for a bad uniform or without one.
bool ShaderM_SetUniformI(int32_t uniform, int count, const double* values);
bool ShaderM_SetUniformF(int32_t uniform, int count, const double* values);
bool ShaderM_SetUniformB(int32_t uniform, int count, const double* values);
bool ShaderM_SetUniformIArray(int32_t uniform, int32_t registers, const int32_t* values);
bool ShaderM_SetUniformFArray(int32_t uniform, int32_t registers, const float* values);
bool ShaderM_SetMatrixArray(int32_t uniform, int32_t matrices, const float* values);

// The graphics hooks: the active shader by index (-1 none) and the matrix upload.
int Shader_GetActiveIndex();
void Shader_SetActiveIndex(int index);
void Shader_UploadMatrices();
// Fills getActiveShader, setActiveShader and uploadShaderMatrices of g_GraphicsHooks.
void Shader_ConnectGraphicsHooks();
