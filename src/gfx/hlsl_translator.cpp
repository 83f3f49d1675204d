#include "gfx/hlsl_translator.h"

#include <string>

#include "core/console.h"
#include "platform/dynamic_library.h"
#include "platform/platform_process.h"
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
    if (Core_GeneralLog()) Core_GeneralLog()->Output("Shader module %s not found or not of this build\n", kModuleFile);
    return static_cast<const HlslModule*>(nullptr);
  }();
  return module;
}

struct Job {
  const HlslModule* module;
  const std::string* source;
  HlslStage stage;
  bool direct3d9;
};

// In the child: a success byte, then the GLSL, the row-major names and the log, each ended by NUL.
std::string TranslateInChild(void* context) {
  const Job& job = *static_cast<const Job*>(context);
  HlslModuleResult r{};
  const bool ok =
      job.module->translate(job.source->c_str(), static_cast<int>(job.stage), job.direct3d9 ? 1 : 0, &r) != 0;
  std::string bytes(1, ok ? '1' : '0');
  for (const char* text : {r.glsl, r.rowMajor, r.log}) {
    bytes += text != nullptr ? text : "";
    bytes += '\0';
  }
  job.module->release(&r);
  return bytes;
}

}  // namespace

// glslang fails on some malformed sources by crashing: the translation runs in a child process,
// and a child that does not come back is a source that does not translate.
bool Hlsl_Translate(const std::string& source, HlslStage stage, bool direct3d9, HlslTranslation* out) {
  *out = HlslTranslation();
  Job job{Module(), &source, stage, direct3d9};
  if (job.module == nullptr) return false;
  std::string bytes;
  if (!Platform_RunIsolated(TranslateInChild, &job, &bytes) || bytes.empty()) {
    out->log = "the shader translator stopped on this source";
    return false;
  }
  std::string fields[3];
  size_t at = 1;
  for (std::string& field : fields) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) break;
    field = bytes.substr(at, end - at);
    at = end + 1;
  }
  out->glsl = std::move(fields[0]);
  for (size_t from = 0; from < fields[1].size();) {
    const size_t end = fields[1].find('\n', from);
    out->rowMajor.push_back(fields[1].substr(from, end - from));
    from = end == std::string::npos ? fields[1].size() : end + 1;
  }
  out->log = std::move(fields[2]);
  const bool ok = bytes[0] == '1';
  if (!ok && out->log.empty()) out->log = "the shader did not translate";
  return ok;
}

std::string Hlsl_UniformName(const std::string& programName) {
  const size_t dot = programName.find('.');
  if (programName.compare(0, sizeof kHlslBlockPrefix - 1, kHlslBlockPrefix) != 0 || dot == std::string::npos)
    return programName;
  return programName.substr(dot + 1);
}
