// Shader and texture-stage built-ins: argument rules and error texts over the graphics layer's
// shader table, selection and uniform setters.
#include "core/registration_table.h"
#include "lib/shader_builtins.h"

#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/texture_page_entry.h"
#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/shaders.h"
#include "gfx/texture_page_handles.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

namespace {

using Args = ScriptValue*;

// Numbers below this that are not texture ids look like sprite or background indices; from it
// up they name texture-page rectangles.
constexpr int32_t kPageHandleThreshold = 2048;
// The last stage accepted, not a count: texture_set_stage takes 0 through 8, nine stages in all.
constexpr int32_t kLastStage = 8;

// Reads the real field without looking at the kind, so a routine that must refuse strings or
// arrays tests IsReal before calling this. Rounds rather than truncates, so a handle of 2.9 names
// 3.
int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
bool IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }
bool IsArray(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_ARRAY; }
// Returns void so that a routine can report and leave in one statement, `return Report(...)`.
void Report(const char* message) { Error_ReportRuntime(message, false); }

// A selection made before a setter takes effect first, so the setter writes to it.
void ApplyPending() {
  if (Shader_State().pending) Shader_Apply();
}

// The shader an argument names; reports "Illegal shader handle" for anything else.
CShader* ShaderArg(const ScriptValue& v) {
  CShader* s = Shader_Get(I(v));
  if (!s) Report("Illegal shader handle");
  return s;
}

// Row 0 of an array argument, its reals (other kinds read as 0).
std::vector<double> Row0(const ScriptValue& v) {
  std::vector<double> out;
  const ScriptArray* a = v.arr;
  // An array with no storage or no rows gives an empty list, which the array setters then turn
  // into "Illegal array count".
  if (!a || a->rowCount < 1 || !a->rows) return out;
  const ScriptArrayRow& row = a->rows[0];
  // An item of another kind still takes its place as 0, so later values keep their position: {1,
  // "a", 3} reads as {1, 0, 3}. The test of row.items covers a row that has a length but no
  // storage.
  for (int32_t i = 0; i < row.length && row.items; ++i)
    out.push_back(ScriptValue_Kind(row.items[i]) == VALUE_REAL ? row.items[i].real : 0.0);
  return out;
}

// Selects a shader, or none for -1, and applies it before returning. A bad handle is reported and
// leaves the current selection as it was. The script gets -1 on success too, so the result tells
// nothing about the outcome.
void F_ShaderSet(ScriptValue& r, CInstance*, CInstance*, int argc, Args a) {
  r = ScriptValue_Real(-1);
  if (argc != 1) return Report("shader_set: Illegal argument count");
  if (!IsReal(a[0])) return Report("Illegal argument type");
  if (I(a[0]) == -1) {
    Shader_SetCurrent(nullptr);
  } else {
    CShader* s = ShaderArg(a[0]);
    if (!s) return;
    Shader_SetCurrent(s);
  }
  ApplyPending();
}

void F_ShaderReset(ScriptValue& r, CInstance*, CInstance*, int argc, Args) {
  r = ScriptValue_Real(-1);
  if (argc != 0) return Report("shader_set: Illegal argument count");
  // Geometry batched so far was issued under the old shader, so it goes out before the selection
  // changes.
  GR_D3D_Flush();
  Shader_SetCurrent(nullptr);
  ApplyPending();
}

// Gives 1 or 0 from the shader's error flag. r is written only once the handle has named a shader;
// after a report it keeps what the caller put there.
void F_ShaderIsCompiled(ScriptValue& r, CInstance*, CInstance*, int argc, Args a) {
  if (argc != 1) return Report("shader_set: Illegal argument count");
  if (!IsReal(a[0])) return Report("Illegal argument type");
  if (CShader* s = ShaderArg(a[0])) r = ScriptValue_Real(s->hasError ? 0 : 1);
}

// shader_get_uniform and shader_get_sampler_index: -1 when nothing matches or an argument is bad.
template <bool Sampler>
void F_ShaderLookup(ScriptValue& r, CInstance*, CInstance*, int argc, Args a) {
  r = ScriptValue_Real(-1);
  if (argc != 2)
    return Report(Sampler ? "shader_get_sampler_index: Illegal argument count" : "shader_get_uniform: Illegal argument count");
  // Both kinds are tested before either value is read, since a[0] is then used as a number and
  // a[1] as text.
  if (!IsReal(a[0]) || ScriptValue_Kind(a[1]) != VALUE_STRING) return Report("Illegal argument type");
  CShader* s = ShaderArg(a[0]);
  if (!s) return;
  const char* name = ScriptValue_Text(a[1]);
  r = ScriptValue_Real(Sampler ? ShaderM_GetSamplerIndex(s, name) : ShaderM_GetUniform(s, name));
}

// One to four components after the uniform's location, hence 2 to 5 arguments. The table registers
// both forms with a count of -1, so the range is enforced here.
template <bool Float>
void F_ShaderSetUniform(ScriptValue& r, CInstance*, CInstance*, int argc, Args a) {
  r = ScriptValue_Real(-1);
  if (argc < 2 || argc > 5)
    return Report(Float ? "shader_set_uniform_f: Illegal argument count" : "shader_set_uniform_i: Illegal argument count");
  // The whole list is checked before the flush, so a bad argument leaves the batch and the uniform
  // untouched.
  for (int i = 0; i < argc; ++i)
    if (!IsReal(a[i])) return Report("Illegal argument type");
  // Order matters: batched geometry must be drawn with the old uniform value, and a pending shader
  // must be in place before the write.
  GR_D3D_Flush();
  ApplyPending();
  // Unused components stay 0. With (location, 0.5, 1), argc is 3, so the setter gets a count of 2
  // and values {0.5, 1, 0, 0}.
  double values[4] = {};
  for (int i = 1; i < argc; ++i) values[i - 1] = a[i].real;
  if (Float) ShaderM_SetUniformF(I(a[0]), argc - 1, values);
  else ShaderM_SetUniformI(I(a[0]), argc - 1, values);
}

// Takes no notice of argc; the table wraps it in Builtin_Counted with 2, and a[0] and a[1] are
// read on that basis.
template <bool Float>
void F_ShaderSetUniformArray(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  r = ScriptValue_Real(-1);
  if (!IsReal(a[0]) || !IsArray(a[1])) return Report("Illegal argument type");
  GR_D3D_Flush();
  ApplyPending();
  std::vector<double> values = Row0(a[1]);
  // Only whole groups of four are sent: 10 values give n = 8, two groups, and the last two are
  // dropped. Fewer than four values give n = 0, which is reported.
  const size_t n = values.size() / 4 * 4;
  if (n == 0) return Report("Illegal array count");
  if (Float) {
    std::vector<float> f(values.begin(), values.begin() + ptrdiff_t(n));
    ShaderM_SetUniformFArray(I(a[0]), int32_t(n / 4), f.data());
  } else {
    std::vector<int32_t> v(n);
    // Values are truncated, unlike the location, which I() rounds: 2.7 is sent as 2.
    for (size_t i = 0; i < n; ++i) v[i] = qv::TruncToInt32(values[i]);
    ShaderM_SetUniformIArray(I(a[0]), int32_t(n / 4), v.data());
  }
}

// The script passes only the location; the matrix sent is the world matrix current at the time of
// the call.
void F_ShaderSetUniformMatrix(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  r = ScriptValue_Real(-1);
  if (!IsReal(a[0])) return Report("Illegal argument type");
  GR_D3D_Flush();
  ApplyPending();
  gfx::Matrix world;
  GR_D3D_GetMatrix(MATRIX_WORLD, &world);
  ShaderM_SetMatrixArray(I(a[0]), 1, &world.m[0][0]);
}

void F_ShaderSetUniformMatrixArray(ScriptValue& r, CInstance*, CInstance*, int argc, Args a) {
  r = ScriptValue_Real(-1);
  if (argc != 2) return Report("shader_set_uniform_matrix: Illegal argument count");
  if (!IsReal(a[0]) || !IsArray(a[1])) return Report("Illegal argument type");
  GR_D3D_Flush();
  ApplyPending();
  std::vector<double> values = Row0(a[1]);
  // Whole matrices of 16 values only: 40 values give n = 32, so two matrices are sent and the last
  // 8 values are dropped.
  const size_t n = values.size() / 16 * 16;
  if (n == 0) return Report("Illegal array count");
  std::vector<float> f(values.begin(), values.begin() + ptrdiff_t(n));
  ShaderM_SetMatrixArray(I(a[0]), int32_t(n / 16), f.data());
}

void F_ShadersAreSupported(ScriptValue& r, CInstance*, CInstance*, int argc, Args) {
  if (argc != 0) return Report("shaders_are_supported: Illegal argument count");
  // The device is tested first, so the shader model is queried only when there is one.
  r = ScriptValue_Real(g_Graphics.device && GR_D3D_CheckShaderModel() ? 1 : 0);
}

// What a texture argument names: true with the platform texture (null for -1) when it is a
// texture id, -1 or a valid page handle. A non-id below the threshold reports `message`.
bool TextureArg(const ScriptValue& v, const char* message, PlatformTexture** out) {
  *out = nullptr;
  const int32_t id = I(v);
  if (id == -1) return true;
  // The texture table is asked before the threshold is applied, because a real texture id may also
  // be below 2048.
  if (GR_Texture_Exists(id)) {
    *out = GR_Texture_GetPlatform(id);
    return true;
  }
  if (id < kPageHandleThreshold) {
    Report(message);
    return false;
  }
  const TexturePageEntry* e = GR_Texture_PageEntryFromHandle(id);
  // A page handle with no entry, or whose texture no longer exists, fails without a report; only
  // the numbers below the threshold get the message.
  if (!e || !GR_Texture_Exists(e->texture)) return false;
  *out = GR_Texture_GetPlatform(e->texture);
  return true;
}

void F_TextureSetStage(ScriptValue& r, CInstance*, CInstance*, int argc, Args a) {
  r = ScriptValue_Real(-1);
  if (argc != 2) return Report("texture_set_stage: Illegal argument count");
  if (!IsReal(a[0]) || !IsReal(a[1])) return Report("Illegal argument type");
  const int32_t stage = I(a[0]);
  // A stage out of range is ignored without an error.
  if (stage < 0 || stage > kLastStage) return;
  GR_D3D_Flush();
  PlatformTexture* t = nullptr;
  // For -1 the call succeeds with t still null, and that null is what the stage is set to.
  if (TextureArg(a[1], "texture_set_stage: illegal texture provided, This looks like a sprite or background ID.", &t))
    GR_D3D_SetTexture(stage, t);
}

// 1 / the side of the texture that holds the image; 1 for -1 or anything that is no texture.
template <bool Width>
void F_TextureGetTexel(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  r = ScriptValue_Real(1);
  PlatformTexture* t = nullptr;
  const char* message = Width ? "texture_get_texel_width: illegal texture provided, This looks like a sprite or background ID."
                              : "texture_get_texel_height: illegal texture provided, This looks like a sprite or background ID.";
  // The null test covers -1, which TextureArg accepts without giving a texture to measure.
  if (!TextureArg(a[0], message, &t) || !t) return;
  // A side of 256 gives 1 / 256 = 0.00390625.
  r = ScriptValue_Real(1.0 / double(Width ? t->Width() : t->Height()));
}

// Script name, routine and argument count, with -1 for a routine that checks a varying count
// itself. Routines that ignore argc are wrapped in Builtin_Counted, so a new one that does not
// test its count needs the same wrapper.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_reset", F_ShaderReset, 0},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shader_get_uniform", F_ShaderLookup<false>, 2},
    {"shader_get_sampler_index", F_ShaderLookup<true>, 2},
    {"shader_set_uniform_i", F_ShaderSetUniform<false>, -1},
    {"shader_set_uniform_f", F_ShaderSetUniform<true>, -1},
    {"shader_set_uniform_i_array", Builtin_Counted<F_ShaderSetUniformArray<false>, 2>, 2},
    {"shader_set_uniform_f_array", Builtin_Counted<F_ShaderSetUniformArray<true>, 2>, 2},
    {"shader_set_uniform_matrix", Builtin_Counted<F_ShaderSetUniformMatrix, 1>, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", Builtin_Counted<F_TextureGetTexel<true>, 1>, 1},
    {"texture_get_texel_height", Builtin_Counted<F_TextureGetTexel<false>, 1>, 1},
};

}  // namespace

void InitShaderFunctions() {
  for (const BuiltinEntry& e : kFunctions) Code_Function_Register(e.name, e.routine, e.argCount);
}
