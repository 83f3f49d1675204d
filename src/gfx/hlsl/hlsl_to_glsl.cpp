// The module "qv_hlsl.so" (src/gfx/hlsl_translator.h): HLSL through glslang into SPIR-V, then
// through SPIRV-Cross into GLSL 3.30 with the names and slots the device and the shader table use.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/hlsl_translator.h"

namespace {

// Results leave the module as malloc memory that Release frees, so they must not come from new or
// from a string's own storage. Null when memory runs out.
char* Copy(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Upper case with the index a bare semantic implies ("color" is "COLOR0").
std::string Semantic(const char* text) {
  // Null becomes an empty string and stays empty, without an added index, so it matches no
  // attribute slot.
  std::string s = text != nullptr ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.back()))) s += '0';
  return s;
}

// HLSL to SPIR-V for OpenGL; semantics kept as decorations for the next step.
bool ToSpirv(const char* source, HlslStage stage, bool direct3d9, std::vector<unsigned>* spirv, std::string* log) {
  // glslang needs its process-wide set-up before the first shader object, and call_once keeps
  // threads from running it twice.
  static std::once_flag started;
  std::call_once(started, [] { glslang::InitializeProcess(); });
  const EShLanguage language = stage == HlslStage::Vertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(language);
  // glslang keeps this pointer rather than the text, so source must stay valid until parse has
  // run.
  shader.setStrings(&source, 1);
  shader.setEntryPoint("main");
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Writes the HLSL semantics into the SPIR-V, where Cross::SemanticOf reads them. Without it
  // attributes and varyings could not be matched by semantic.
  shader.setEnvTargetHlslFunctionality1();
  // Inputs, outputs and resources without explicit numbers get them in mapIO. Cross later replaces
  // or removes most of them.
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  const auto messages =
      static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | (direct3d9 ? EShMsgHlslDX9Compatible : 0));
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    *log = shader.getInfoLog();
    return false;
  }
  // Declared after the shader and so destroyed before it, as glslang requires of a program that
  // refers to a shader.
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO runs only after a successful link, and must run before the SPIR-V is made so that the
  // assigned numbers reach it.
  if (!program.link(messages) || !program.mapIO()) {
    *log = program.getInfoLog();
    return false;
  }
  glslang::GlslangToSpv(*program.getIntermediate(language), *spirv);
  return true;
}

// The device's attribute slot of a vertex input's semantic; -1 for one it does not feed.
int AttributeSlot(const std::string& semantic) {
  static const struct {
    const char* semantic;
    int slot;
  } kSlots[] = {{"POSITION0", gfx::ATTRIB_POSITION},
                {"NORMAL0", gfx::ATTRIB_NORMAL},
                {"COLOR0", gfx::ATTRIB_COLOUR},
                {"TEXCOORD0", gfx::ATTRIB_TEXCOORD}};
  for (const auto& s : kSlots)
    if (semantic == s.semantic) return s.slot;
  return -1;
}

// One translation from SPIR-V to GLSL. The SPIRV-Cross context owns the parsed module, the
// compiler, the resource lists and the strings handed out, and frees them together in the
// destructor; whatever must outlive the object is therefore copied first.
class Cross {
 public:
  Cross() { spvc_context_create(&context_); }
  ~Cross() { spvc_context_destroy(context_); }
  Cross(const Cross&) = delete;
  Cross& operator=(const Cross&) = delete;

  bool Translate(const std::vector<unsigned>& spirv, HlslStage stage, HlslModuleResult* out) {
    spvc_parsed_ir ir = nullptr;
    // Each step needs the one before it, and the first failure ends the chain. The compiler takes
    // over the parsed module.
    if (spvc_context_parse_spirv(context_, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(context_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &c_) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(c_, &resources_) != SPVC_SUCCESS)
      return Fail(out);
    const bool vertex = stage == HlslStage::Vertex;
    // Names and decorations have to be settled before the compile call, which writes them into the
    // GLSL text.
    Inputs(vertex);
    Outputs(vertex);
    std::string rowMajor = Uniforms(vertex ? 'v' : 'p');
    Samplers();
    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(c_, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    // Block members come out as members of a plain uniform struct, named block, dot, member.
    // Hlsl_UniformName cuts that back to the member's name.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(c_, options);
    const char* glsl = nullptr;
    if (spvc_compiler_compile(c_, &glsl) != SPVC_SUCCESS) return Fail(out);
    // The text belongs to the context, which is gone once the caller's Cross object is destroyed.
    out->glsl = Copy(glsl);
    out->rowMajor = Copy(rowMajor);
    return true;
  }

 private:
  // The list was taken when resources_ was created, so samplers combined later are not in it. If
  // the query fails, count stays 0 and f is not called.
  template <typename F>
  void Each(spvc_resource_type type, F f) {
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources_, type, &list, &count);
    for (size_t i = 0; i < count; ++i) f(list[i]);
  }
  std::string SemanticOf(spvc_variable_id id) {
    return Semantic(spvc_compiler_get_decoration_string(c_, id, SpvDecorationUserSemantic));
  }
  // Varyings meet by name at GLSL 3.30: each is named after its semantic.
  void NameVarying(spvc_variable_id id) {
    // The two stages are numbered separately, so their locations need not agree. The name does: a
    // "TEXCOORD" output and a "texcoord0" input both become qv_varying_TEXCOORD0.
    spvc_compiler_unset_decoration(c_, id, SpvDecorationLocation);
    spvc_compiler_set_name(c_, id, ("qv_varying_" + SemanticOf(id)).c_str());
  }
  void Inputs(bool vertex) {
    // Inputs the device does not feed are numbered past its own slots, so they cannot take the
    // place of a fed one: two of them get ATTRIB_COUNT and ATTRIB_COUNT + 1.
    int next = gfx::ATTRIB_COUNT;
    Each(SPVC_RESOURCE_TYPE_STAGE_INPUT, [&](const spvc_reflected_resource& r) {
      if (!vertex) return NameVarying(r.id);
      const int slot = AttributeSlot(SemanticOf(r.id));
      spvc_compiler_set_decoration(c_, r.id, SpvDecorationLocation, static_cast<unsigned>(slot >= 0 ? slot : next++));
    });
  }
  void Outputs(bool vertex) {
    if (!vertex) return;  // pixel outputs keep their target numbers
    Each(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, [&](const spvc_reflected_resource& r) {
      if (SemanticOf(r.id) != "POSITION0") return NameVarying(r.id);
      // A plain POSITION output becomes gl_Position, which as a built-in cannot carry a location
      // as well.
      spvc_compiler_unset_decoration(c_, r.id, SpvDecorationLocation);
      spvc_compiler_set_decoration(c_, r.id, SpvDecorationBuiltIn, SpvBuiltInPosition);
    });
  }
  // Names the blocks per stage (the two stages' blocks differ) and lists the matrices stored by rows.
  std::string Uniforms(char stageLetter) {
    std::string rowMajor;
    int n = 0;
    Each(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, [&](const spvc_reflected_resource& r) {
      // The count restarts in each stage, so the first blocks end in v0 and p0 and do not clash
      // when the stages are linked into one program.
      const std::string block = kHlslBlockPrefix + std::string(1, stageLetter) + std::to_string(n++);
      spvc_compiler_set_name(c_, r.id, block.c_str());
      spvc_compiler_unset_decoration(c_, r.id, SpvDecorationBinding);
      const unsigned members = spvc_type_get_num_member_types(spvc_compiler_get_type_handle(c_, r.base_type_id));
      // Looks at the block's direct members only. Each name ends with a newline, at which
      // Hlsl_Translate splits the list; no such matrix gives an empty text.
      for (unsigned m = 0; m < members; ++m)
        if (spvc_compiler_has_member_decoration(c_, r.base_type_id, m, SpvDecorationRowMajor))
          rowMajor += std::string(spvc_compiler_get_member_name(c_, r.base_type_id, m)) + "\n";
    });
    return rowMajor;
  }
  // A Direct3D 11 texture and its sampler state become one sampler named after the texture.
  void Samplers() {
    // GLSL 3.30 has no separate texture and sampler objects. The pairs must be built before they
    // can be listed and named.
    spvc_compiler_build_combined_image_samplers(c_);
    const spvc_combined_image_sampler* combined = nullptr;
    size_t count = 0;
    spvc_compiler_get_combined_image_samplers(c_, &combined, &count);
    for (size_t i = 0; i < count; ++i)
      spvc_compiler_set_name(c_, combined[i].combined_id, spvc_compiler_get_name(c_, combined[i].image_id));
    Each(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE,
         [&](const spvc_reflected_resource& r) { spvc_compiler_unset_decoration(c_, r.id, SpvDecorationBinding); });
  }
  // Copies the message while the context is still alive, and returns false so that a caller can
  // return the call itself.
  bool Fail(HlslModuleResult* out) {
    out->log = Copy(spvc_context_get_last_error_string(context_));
    return false;
  }

  spvc_context context_ = nullptr;
  spvc_compiler c_ = nullptr;
  spvc_resources resources_ = nullptr;
};

// Stage 0 is the vertex stage and any other number the pixel stage. Success fills glsl and
// rowMajor and leaves log null; failure fills only log. The caller hands the result to Release
// either way.
int Translate(const char* source, int stage, int direct3d9, HlslModuleResult* out) {
  *out = HlslModuleResult{};
  std::vector<unsigned> spirv;
  std::string log;
  const HlslStage s = stage == 0 ? HlslStage::Vertex : HlslStage::Pixel;
  if (!ToSpirv(source != nullptr ? source : "", s, direct3d9 != 0, &spirv, &log)) {
    out->log = Copy(log);
    return 0;
  }
  // The temporary lives until the end of this statement, so its context outlasts the copying.
  return Cross().Translate(spirv, s, out) ? 1 : 0;
}

// Freed inside the module, by the same C library that allocated the texts. Null fields are fine
// for free, and clearing the result makes a second call free nothing.
void Release(HlslModuleResult* r) {
  std::free(r->glsl);
  std::free(r->rowMajor);
  std::free(r->log);
  *r = HlslModuleResult{};
}

constexpr HlslModule kModule{kHlslModuleVersion, Translate, Release};

}  // namespace

// C linkage keeps the name unmangled for the lookup of "QvHlslModule" in hlsl_translator.cpp,
// which compares the version before it uses the functions. The table is static, so the pointer
// holds as long as the library stays loaded.
extern "C" __attribute__((visibility("default"))) const HlslModule* QvHlslModule() { return &kModule; }
