#include "main/shader_wiring.h"

#include "core/error_report.h"
#include "data/game_data.h"
#include "data/shader_chunk.h"
#include "gfx/graphics_hooks.h"
#include "gfx/shaders.h"
#include "world/event_context.h"

namespace {

void CreateShader(const ShaderChunkRecord& r) {
  Shader_Create(r.name, r.type, r.sources, int32_t(r.attributes.size()), r.attributes.data());
}

// The report names the shader under the compilation heading: event type -1 while it is made.
void ReportFatal(const char* shaderName, bool fragment, const char* message) {
  EventContext saved = EventContext_Enter(EVENT_TYPE_SHADER, 0, -1);
  Error_SetShaderContext(shaderName, fragment);
  Error_ReportRuntime(message, true);
  EventContext_Leave(saved);
}

}  // namespace

void Shaders_Connect() {
  ShaderChunk_SetCreateHook(CreateShader);
  GameData_RegisterChunkLoader(ChunkTag("SHDR"), Shader_Load, Shader_FreeAll);
  Shader_State().hooks.reportFatal = ReportFatal;
  Shader_ConnectGraphicsHooks();
}

void Shaders_Disconnect() {
  Shader_FreeAll();
  ShaderChunk_SetCreateHook(nullptr);
  Shader_State().hooks = ShaderHooks();
  g_GraphicsHooks.getActiveShader = nullptr;
  g_GraphicsHooks.setActiveShader = nullptr;
  g_GraphicsHooks.uploadShaderMatrices = nullptr;
}
