#include "gfx/hlsl_translator.h"

#include <cstring>

#include "core/console.h"
#include "platform/dynamic_library.h"
#include "platform/platform_services.h"

#ifndef QV_HLSL_MODULE_PATH
#define QV_HLSL_MODULE_PATH ""
#endif

namespace {

constexpr char kModuleFile[] = "qv_hlsl.so";

// Beside the program first (a build or an installed copy moved as one), then where this build put
// it. Opened once and never closed; null when it is in neither place or not of this build.
const HlslModule* Module() {
  static const HlslModule* const module = [] {
    const std::string folder = Platform_ExecutableFolder();
    const std::string paths[] = {folder.empty() ? std::string() : folder + "/" + kModuleFile, QV_HLSL_MODULE_PATH};
    for (const std::string& path : paths) {
      void* library = path.empty() ? nullptr : DynamicLibrary_Open(path.c_str());
      if (library == nullptr) continue;
      using Entry = const HlslModule* (*)();
      const auto entry = reinterpret_cast<Entry>(DynamicLibrary_Symbol(library, "QvHlslModule"));
      const HlslModule* m = entry != nullptr ? entry() : nullptr;
      if (m != nullptr && m->version == kHlslModuleVersion) return m;
      DynamicLibrary_Close(library);
    }
    if (g_GeneralLog) g_GeneralLog->Output("Shader module %s not found or not of this build\n", kModuleFile);
    return static_cast<const HlslModule*>(nullptr);
  }();
  return module;
}

}  // namespace

bool Hlsl_Translate(const std::string& source, HlslStage stage, bool direct3d9, HlslTranslation* out) {
  *out = HlslTranslation();
  const HlslModule* m = Module();
  if (m == nullptr) return false;
  HlslModuleResult r{};
  const bool ok = m->translate(source.c_str(), static_cast<int>(stage), direct3d9 ? 1 : 0, &r) != 0;
  if (r.glsl != nullptr) out->glsl = r.glsl;
  if (r.log != nullptr) out->log = r.log;
  for (const char* at = r.rowMajor; at != nullptr && *at != '\0';) {
    const char* end = std::strchr(at, '\n');
    if (end == nullptr) end = at + std::strlen(at);
    out->rowMajor.emplace_back(at, end);
    at = *end != '\0' ? end + 1 : end;
  }
  m->release(&r);
  if (!ok && out->log.empty()) out->log = "the shader did not translate";
  return ok;
}

std::string Hlsl_UniformName(const std::string& programName) {
  const size_t dot = programName.find('.');
  if (programName.compare(0, sizeof kHlslBlockPrefix - 1, kHlslBlockPrefix) != 0 || dot == std::string::npos)
    return programName;
  return programName.substr(dot + 1);
}
