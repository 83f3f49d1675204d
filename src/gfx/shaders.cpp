/*
 * Keeps a table of shaders, builds each into a device program, and feeds values to whichever one
 * is active. Selection takes two steps: a request is only noted as pending, and applying it
 * flushes the queued batch, binds the program and uploads the matrices and lighting values.
 * Uniform setters resolve an index in the active shader's uniform table and end in one register
 * writer, so values must be set after the shader is applied. Shaders created before there is a
 * device wait as pending, and those whose programs were released with a lost device become pending
 * again. Build errors stay on the shader record and are raised when it is selected, except
 * fragment errors, which are raised at once.
 */
#include "gfx/shaders.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/error_report.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/hlsl_translator.h"
#include "gfx/matrices.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr const char* kInvalidShader = "Invalid shader";
constexpr const char* kNoMessages = "D3DXCompile failed - result\n";
// The order must match the array of index pointers in BuildUniforms, which pairs the two by
// position.
constexpr const char* kFixedUniforms[] = {"qv_Lights_Direction", "qv_Lights_PosRange", "qv_Lights_Colour",
                                          "qv_AmbientColour", "qv_LightingEnabled"};

// The general log's line about a shader: `what` framed by the shader's name, then its messages.
void LogMessages(const char* fmt, const std::string& name, const std::string& messages) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output(fmt, name.c_str(), messages.c_str());
}

gfx::IDevice* Device() { return g_Graphics.device; }

// The hook takes over the whole report when it is set. Otherwise the shader context has to be set
// first so that the runtime error that follows is framed by it.
void ReportFatal(const CShader& s) {
  const char* text = s.errorText.c_str();
  bool fragment = s.errorKind == SHADER_ERROR_FRAGMENT;
  if (Shader_State().hooks.reportFatal) {
    Shader_State().hooks.reportFatal(s.name.c_str(), fragment, text);
    return;
  }
  Error_SetShaderContext(s.name.c_str(), fragment);
  Error_ReportRuntime(text, true);
}

// Looks only at the first non-blank text of each line, so "// #version 100" does not count while
// an indented "  #version 100" does.
bool HasVersionLine(const std::string& source) {
  size_t pos = 0;
  while (pos < source.size()) {
    size_t first = source.find_first_not_of(" \t\r\n", pos);
    if (first == std::string::npos) return false;
    if (source.compare(first, 8, "#version") == 0) return true;
    pos = source.find('\n', first);
    if (pos == std::string::npos) return false;
    ++pos;
  }
  return false;
}

// The pair the device compiles: the desktop GLSL pair, else the GLSL ES pair with a version line
// when it names none. False when the record has neither.
bool GlslPair(const CShader& s, std::string* vertex, std::string* fragment) {
  const auto& src = s.sources;
  if (!src[SHADER_GLSL_VERTEX].empty() && !src[SHADER_GLSL_FRAGMENT].empty()) {
    *vertex = src[SHADER_GLSL_VERTEX];
    *fragment = src[SHADER_GLSL_FRAGMENT];
  } else if (!src[SHADER_GLSL_ES_VERTEX].empty() && !src[SHADER_GLSL_ES_FRAGMENT].empty()) {
    *vertex = src[SHADER_GLSL_ES_VERTEX];
    *fragment = src[SHADER_GLSL_ES_FRAGMENT];
    if (!HasVersionLine(*vertex)) vertex->insert(0, "#version 100\n");
    if (!HasVersionLine(*fragment)) fragment->insert(0, "#version 100\n");
  } else {
    return false;
  }
  return true;
}

// Only records the error; raising it is left to the caller. The text is never left empty, so a
// report has something to show.
void SetError(CShader* s, const std::string& messages, uint8_t kind) {
  s->hasError = true;
  s->errorText = messages.empty() ? kNoMessages : messages;
  s->errorKind = kind;
}

// A stage that did not compile (or translate), or a program that did not link: logged and kept
// as the shader's error. A fragment error is reported at once; the others when the shader is
// selected.
void Failed(CShader* s, const gfx::ProgramBuildLog& log) {
  const std::string& name = s->name;
  switch (log.failed) {
    case gfx::ProgramBuildLog::Vertex:
      LogMessages("Error in vertex shader \"%s\":\n\n %s\n", name, log.vertex.c_str());
      SetError(s, log.vertex, SHADER_ERROR_VERTEX);
      break;
    case gfx::ProgramBuildLog::Fragment:
      LogMessages("Error in fragment shader \"%s\"\n\n %s\n", name, log.fragment.c_str());
      SetError(s, log.fragment, SHADER_ERROR_FRAGMENT);
      // Raised in the middle of compiling. Vertex and link errors wait until Shader_Apply or
      // ShaderM_Activate finds hasError set.
      ReportFatal(*s);
      break;
    case gfx::ProgramBuildLog::Link:
      LogMessages("Error linking shader \"%s\":\n\n %s\n", name, log.link.c_str());
      // There is no kind for link errors, so they are reported as vertex ones.
      SetError(s, log.link, SHADER_ERROR_VERTEX);
      break;
    case gfx::ProgramBuildLog::None: break;
  }
}

// The HLSL pair in GLSL: the Direct3D 9 pair, else the Direct3D 11 one. A source that does not
// translate fails as a compile of its stage does; without the translator the record has no pair.
bool HlslPair(CShader* s, std::string* vertex, std::string* fragment, std::vector<std::string>* rowMajor) {
  const auto& src = s->sources;
  const bool direct3d9 = !src[SHADER_HLSL9_VERTEX].empty() && !src[SHADER_HLSL9_FRAGMENT].empty();
  // Relies on each fragment slot directly following its vertex slot: 4 and 5 for Direct3D 9, 6 and
  // 7 for Direct3D 11.
  const size_t first = direct3d9 ? SHADER_HLSL9_VERTEX : SHADER_HLSL11_VERTEX;
  if (src[first].empty() || src[first + 1].empty()) return false;
  HlslTranslation stages[2];
  for (int i = 0; i < 2; ++i) {
    if (Hlsl_Translate(src[first + size_t(i)], HlslStage(i), direct3d9, &stages[i])) continue;
    // No error is recorded here, which lets CompileOrMarkInvalid give the shader the "Invalid
    // shader" text.
    if (stages[i].log.empty()) return false;
    gfx::ProgramBuildLog log;
    log.failed = i == 0 ? gfx::ProgramBuildLog::Vertex : gfx::ProgramBuildLog::Fragment;
    (i == 0 ? log.vertex : log.fragment) = stages[i].log;
    Failed(s, log);
    return false;
  }
  *vertex = std::move(stages[0].glsl);
  *fragment = std::move(stages[1].glsl);
  // Names from both stages go into one list, because the linked program's uniforms are not split
  // by stage.
  for (HlslTranslation& t : stages) rowMajor->insert(rowMajor->end(), t.rowMajor.begin(), t.rowMajor.end());
  return true;
}

// The uniform table: value uniforms first, then samplers, each in the program's order, under the
// names of the source (a translated program's own names are its blocks' members). Matrices stored
// by rows are marked for the setters.
void BuildUniforms(CShader* s, const std::vector<std::string>& rowMajor) {
  s->uniforms.clear();
  const std::vector<gfx::ProgramUniform>& list = s->program->Uniforms();
  // Two passes over the same list, the first taking values and the second samplers.
  for (bool samplers : {false, true})
    for (size_t i = 0; i < list.size(); ++i) {
      const gfx::ProgramUniform& p = list[i];
      if ((p.base == gfx::UniformBase::Sampler) != samplers) continue;
      ShaderUniform u;
      u.name = Hlsl_UniformName(p.name);
      u.rowMajor = std::find(rowMajor.begin(), rowMajor.end(), u.name) != rowMajor.end();
      // The handle is the position in the program's own list, not in this table. If the program
      // lists a sampler and then a vector, the vector becomes table entry 0 with handle 1.
      u.handle = int32_t(i);
      u.vertex = !samplers;
      u.registerIndex = samplers ? p.unit : p.location;
      u.registerCount = gfx::Uniform_RegisterCount(p);
      u.base = p.base;
      u.components = p.components;
      u.columns = p.columns;
      u.elements = p.elements;
      s->uniforms.push_back(std::move(u));
    }
  // These lookups search the table just filled and need the program to be set already. The base
  // sampler is kept as a texture stage, while the other fixed uniforms are kept as table indices.
  s->baseSampler = ShaderM_GetSamplerIndex(s, kShaderBaseTexture);
  s->matrices = ShaderM_GetUniform(s, kShaderMatrices);
  int32_t* fixed[] = {&s->lightsDirection, &s->lightsPosRange, &s->lightsColour, &s->ambientColour,
                      &s->lightingEnabled};
  for (size_t i = 0; i < std::size(fixed); ++i) *fixed[i] = ShaderM_GetUniform(s, kFixedUniforms[i]);
}

// Compiles and logs the "Invalid shader" line when the record has no GLSL.
void CompileOrMarkInvalid(CShader* s) {
  // A recorded error must not be overwritten by the generic text, and a shader still pending has
  // merely had no device yet.
  if (ShaderM_Compile(s) || s->hasError || s->compilePending) return;
  if (Core_GeneralLog())
    Core_GeneralLog()->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name.c_str());
  s->hasError = true;
  s->errorText = kInvalidShader;
  s->errorKind = SHADER_ERROR_VERTEX;
}

// The active shader, when it has a program to write to.
const CShader* Writable() {
  // Uses the active shader, not the requested one, so a selection that has not been applied
  // receives no values.
  const CShader* s = Shader_State().active;
  return s && s->program && Device() ? s : nullptr;
}

const ShaderUniform* WritableUniform(int32_t uniform) {
  const CShader* s = Writable();
  if (!s || uniform < 0 || size_t(uniform) >= s->uniforms.size()) return nullptr;
  return &s->uniforms[size_t(uniform)];
}

// Exactly one of floats and ints is given, with four values to a register. Absent uniforms (index
// -1) are refused by the lookup, so callers can pass them without checking.
bool WriteRegisters(int32_t uniform, const float* floats, const int32_t* ints, int64_t registers) {
  const ShaderUniform* u = WritableUniform(uniform);
  if (!u || registers <= 0) return false;
  // Extra registers are dropped: 8 passed to a uniform of 3 sends 3.
  uint32_t n = uint32_t(std::min<int64_t>(registers, u->registerCount));
  if (n == 0) return false;
  // A square matrix stored by rows: each block of registers goes to the program as its columns.
  std::vector<float> columns;
  const uint32_t c = u->columns;
  // Starts from a full copy, so values outside the transposed blocks keep their place, such as the
  // fourth value of each register of a 3x3 matrix.
  if (floats && u->rowMajor && c > 1 && c == u->components) {
    columns.assign(floats, floats + size_t(n) * 4);
    // Swaps register and component inside each whole matrix: with c = 4, register 1 component 2
    // (float 6) lands in register 2 component 1 (float 9). With n = 10 the blocks at 0 and 4 are
    // swapped and registers 8 and 9 stay as copied.
    for (uint32_t m = 0; m + c <= n; m += c)
      for (uint32_t r = 0; r < c; ++r)
        for (uint32_t k = 0; k < c; ++k) columns[size_t(m + k) * 4 + r] = floats[size_t(m + r) * 4 + k];
    floats = columns.data();
  }
  gfx::HResult r = floats ? Device()->SetProgramFloats(uint32_t(u->handle), floats, n)
                          : Device()->SetProgramInts(uint32_t(u->handle), ints, n);
  return r == gfx::kOk;
}

// Four values, the missing ones 0; integers and booleans truncated.
bool WriteOne(int32_t uniform, int count, const double* values, bool asFloat, bool asBool) {
  float f[4] = {};
  int32_t i[4] = {};
  for (int k = 0; k < std::clamp(count, 0, 4); ++k) {
    double v = values[k];
    f[k] = float(v);
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes
    // 0 and the rest is clamped first. As a boolean, NaN counts as false.
    double t = v != v ? 0.0 : std::clamp(v, -2147483648.0, 2147483647.0);
    i[k] = asBool ? int32_t(v != 0.0 && v == v) : int32_t(t);
  }
  return asFloat ? WriteRegisters(uniform, f, nullptr, 1) : WriteRegisters(uniform, nullptr, i, 1);
}

// The setters write to the active shader, so `s` must be that one; its indices would mean nothing
// in another table.
void UploadFixedUniforms(const CShader& s) {
  Shader_UploadMatrices();
  ShaderLighting light;
  if (Shader_State().hooks.lighting) Shader_State().hooks.lighting(&light);
  double ambient[4];
  // The lowest byte becomes the first component: 0x00804020 gives about 0.125, 0.251, 0.502 and 0.
  for (int k = 0; k < 4; ++k) ambient[k] = double((light.ambient >> (8 * k)) & 0xFF) / 255.0;
  ShaderM_SetUniformF(s.ambientColour, 4, ambient);
  ShaderM_SetUniformFArray(s.lightsDirection, 8, &light.direction[0][0]);
  float colour[8][4];
  // A disabled light is sent with colour 0, as no uniform carries the per-light flags. Its
  // direction and position are still sent.
  for (int l = 0; l < 8; ++l)
    for (int k = 0; k < 4; ++k) colour[l][k] = light.colour[l][k] * light.enabled[l];
  ShaderM_SetUniformFArray(s.lightsColour, 8, &colour[0][0]);
  ShaderM_SetUniformFArray(s.lightsPosRange, 8, &light.posRange[0][0]);
  double on = light.on ? 1.0 : 0.0;
  ShaderM_SetUniformB(s.lightingEnabled, 1, &on);
}

}  // namespace

int32_t Shader_Create(const char* name, uint32_t type, const char* const sources[SHADER_SOURCE_COUNT],
                      int32_t attributeCount, const char* const* attributes) {
  ShaderState& st = Shader_State();
  auto s = std::make_unique<CShader>();
  // Taken before the append, so the index equals the position in the table, which Shader_Get
  // depends on.
  s->index = int32_t(st.shaders.size());
  s->name = name ? name : "";
  s->type = type;
  for (int i = 0; i < SHADER_SOURCE_COUNT; ++i)
    if (sources && sources[i]) s->sources[size_t(i)] = sources[i];
  // A null name is kept as an empty one so that later names hold their position, which decides
  // their role in ShaderM_Compile.
  for (int32_t i = 0; i < attributeCount && attributes; ++i) s->attributes.push_back(attributes[i] ? attributes[i] : "");
  // Stays valid after the move below, since the table owns the shader through a pointer and
  // growing it does not move the shader itself.
  CShader* shader = s.get();
  st.shaders.push_back(std::move(s));
  if (Device()) CompileOrMarkInvalid(shader);
  return shader->index;
}

bool ShaderM_Compile(CShader* s) {
  if (!Device()) return false;  // still pending: compiled when the device is made
  // Cleared before the outcome is known, so a shader that fails is not tried again by
  // Shader_CompilePending.
  s->compilePending = false;
  std::string vertex, fragment;
  std::vector<std::string> rowMajor;
  if (!GlslPair(*s, &vertex, &fragment) && !HlslPair(s, &vertex, &fragment, &rowMajor)) return false;
  // The record's attribute names in the order of the vertex: with four, position, normal,
  // colour and texture coordinate; with fewer, the 2-D vertex's position, colour and texture
  // coordinate.
  gfx::ProgramDesc desc;
  // The description borrows these texts, so both strings must outlive the CreateProgram call.
  desc.vertexSource = vertex.c_str();
  desc.fragmentSource = fragment.c_str();
  static constexpr gfx::ProgramAttribute k3D[] = {gfx::ATTRIB_POSITION, gfx::ATTRIB_NORMAL, gfx::ATTRIB_COLOUR,
                                                   gfx::ATTRIB_TEXCOORD};
  static constexpr gfx::ProgramAttribute k2D[] = {gfx::ATTRIB_POSITION, gfx::ATTRIB_COLOUR, gfx::ATTRIB_TEXCOORD};
  // Three names mean position, colour and texture coordinate; two mean position and colour; from a
  // list of five the first four are used as the 3-D set and the fifth is ignored.
  const bool full = s->attributes.size() >= std::size(k3D);
  const size_t roles = full ? std::size(k3D) : std::min(s->attributes.size(), std::size(k2D));
  for (size_t i = 0; i < roles; ++i) desc.attributes[full ? k3D[i] : k2D[i]] = s->attributes[i].c_str();
  desc.baseSampler = kShaderBaseTexture;
  gfx::ProgramBuildLog log;
  gfx::IProgram* program = nullptr;
  Device()->CreateProgram(desc, &program, &log);
  if (log.failed != gfx::ProgramBuildLog::None) {
    Failed(s, log);
    return false;
  }
  if (!program) return false;
  // Messages of a successful compile are warnings: logged, not errors.
  for (const std::string* m : {&log.vertex, &log.fragment, &log.link})
    if (!m->empty()) LogMessages("Messages for shader \"%s\":\n\n %s\n", s->name, m->c_str());
  // Must come before BuildUniforms, which reads the program's uniform list and looks names up
  // through it.
  s->program = program;
  BuildUniforms(s, rowMajor);
  return true;
}

void Shader_CompilePending() {
  if (!Device()) return;
  for (auto& s : Shader_State().shaders)
    if (s->compilePending) CompileOrMarkInvalid(s.get());
}

void Shader_DeviceLost() {
  ShaderState& st = Shader_State();
  // Dropped first, so nothing stays selected while the programs are released. The shader has to be
  // selected again after the rebuild.
  st.requested = st.active = nullptr;
  st.pending = false;
  g_BatchTextureStage = 0;
  for (auto& s : st.shaders) {
    // Shaders that failed to build have no program and keep their error; they are not queued for
    // another compile.
    if (!s->program) continue;
    gfx::SafeRelease(s->program);
    s->uniforms.clear();
    s->compilePending = true;
  }
}

void Shader_FreeAll() {
  ShaderState& st = Shader_State();
  // Unbinds the program from the device before it is released below.
  if (st.active && Device()) Device()->SetProgram(nullptr);
  // Both pointers refer to shaders owned by the table and would dangle once it is cleared.
  st.requested = st.active = nullptr;
  st.pending = false;
  g_BatchTextureStage = 0;
  for (auto& s : st.shaders) gfx::SafeRelease(s->program);
  st.shaders.clear();
}

int32_t Shader_Count() { return int32_t(Shader_State().shaders.size()); }

CShader* Shader_Get(int32_t index) {
  auto& list = Shader_State().shaders;
  return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].get() : nullptr;
}

void Shader_SetCurrent(CShader* shader) {
  ShaderState& st = Shader_State();
  if (shader == st.requested) return;
  st.requested = shader;
  // Asking for B and then again for the active A clears the flag, so such a round trip costs no
  // flush.
  st.pending = shader != st.active;
}

void Shader_Apply() {
  ShaderState& st = Shader_State();
  // Vertices already queued belong to the previous shader and must be drawn before the selection
  // changes.
  GR_D3D_Flush();
  st.pending = false;
  st.active = st.requested;
  if (st.active && st.active->hasError) {
    ReportFatal(*st.active);
    return;
  }
  ShaderM_Activate(st.active);
  if (!st.active) {
    g_BatchTextureStage = 0;
    return;
  }
  // A shader without the base sampler has -1 here and falls back to stage 0.
  g_BatchTextureStage = std::max(st.active->baseSampler, 0);
  UploadFixedUniforms(*st.active);
}

// Binds only the device program and leaves the selection state alone. Null unbinds it.
void ShaderM_Activate(CShader* shader) {
  if (shader && shader->hasError) {
    ReportFatal(*shader);
    return;
  }
  if (Device()) Device()->SetProgram(shader ? shader->program : nullptr);
}

// "_" + name first (a uniform declared "_uTime" answers to "uTime"), then the name itself.
int32_t ShaderM_GetUniform(const CShader* shader, const char* name) {
  if (!shader || !shader->program || !name) return -1;
  const std::string prefixed = std::string("_") + name;
  // The whole table is searched for the prefixed name first, so when both "_uTime" and "uTime"
  // exist, asking for "uTime" finds "_uTime".
  for (const std::string& wanted : {prefixed, std::string(name)})
    for (size_t i = 0; i < shader->uniforms.size(); ++i)
      if (shader->uniforms[i].name == wanted) return int32_t(i);
  return -1;
}

int32_t ShaderM_GetSamplerIndex(const CShader* shader, const char* name) {
  int32_t i = ShaderM_GetUniform(shader, name);
  // The result is a texture stage, not an index the uniform setters accept.
  return i < 0 ? -1 : shader->uniforms[size_t(i)].registerIndex;
}

bool ShaderM_SetUniformI(int32_t uniform, int count, const double* values) {
  return WriteOne(uniform, count, values, false, false);
}
bool ShaderM_SetUniformF(int32_t uniform, int count, const double* values) {
  return WriteOne(uniform, count, values, true, false);
}
bool ShaderM_SetUniformB(int32_t uniform, int count, const double* values) {
  return WriteOne(uniform, count, values, false, true);
}
bool ShaderM_SetUniformIArray(int32_t uniform, int32_t registers, const int32_t* values) {
  return WriteRegisters(uniform, nullptr, values, registers);
}
bool ShaderM_SetUniformFArray(int32_t uniform, int32_t registers, const float* values) {
  return WriteRegisters(uniform, values, nullptr, registers);
}
// Four registers a matrix; matrices past the uniform's size are dropped, as vector arrays are.
bool ShaderM_SetMatrixArray(int32_t uniform, int32_t matrices, const float* values) {
  // Widened before multiplying, since 536870912 matrices times 4 would already overflow 32 bits.
  return WriteRegisters(uniform, values, nullptr, int64_t(matrices) * 4);
}

int Shader_GetActiveIndex() {
  const CShader* s = Shader_State().active;
  return s ? s->index : -1;
}

// Unlike Shader_SetCurrent, this applies the change at once. An index outside the table, such as
// -1, selects no shader.
void Shader_SetActiveIndex(int index) {
  Shader_SetCurrent(Shader_Get(index));
  if (Shader_State().pending) Shader_Apply();
}

// Runs as part of Shader_Apply and also through the graphics hook. It leaves early when the active
// shader has no matrix uniform, before any matrix is fetched.
void Shader_UploadMatrices() {
  const CShader* s = Writable();
  if (!s || s->matrices < 0) return;
  float m[5][16];
  for (int k = 0; k < 5; ++k) {
    gfx::Matrix matrix;
    GR_D3D_GetMatrix(k, &matrix);
    std::memcpy(m[k], &matrix.m[0][0], sizeof(m[k]));
  }
  // Five matrices make 20 registers, in the order of the indices 0 to 4 given to GR_D3D_GetMatrix.
  ShaderM_SetMatrixArray(s->matrices, 5, &m[0][0]);
}

void Shader_ConnectGraphicsHooks() {
  g_GraphicsHooks.getActiveShader = Shader_GetActiveIndex;
  g_GraphicsHooks.setActiveShader = Shader_SetActiveIndex;
  g_GraphicsHooks.uploadShaderMatrices = Shader_UploadMatrices;
}
