/*
 * Joins the data layer, the shader table and the error report through callbacks, so that none of
 * them has to call another directly. Connecting installs the callbacks and registers the load and
 * free routines of the chunk; disconnecting frees the shaders and then clears the callbacks. The
 * callbacks keep nothing themselves: they pass on their arguments or copy from the shared graphics
 * state.
 */
#include "main/shader_wiring.h"

#include "core/error_report.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/shader_chunk.h"
#include "gfx/draw3d.h"
#include "gfx/graphics_hooks.h"
#include "gfx/shaders.h"
#include "world/event_context.h"

namespace {

void CreateShader(const ShaderChunkRecord& r) {
  Shader_Create(r.name, r.type, r.sources, int32_t(r.attributes.size()), r.attributes.data());
}

// The report names the shader under the compilation heading: event type -1 while it is made.
void ReportFatal(const char* shaderName, bool fragment, const char* message) {
  // The context is saved and put back around the report, so an event that was running when the
  // compile failed goes on under its own heading.
  EventContext saved = EventContext_Enter(EVENT_TYPE_SHADER, 0, -1);
  Error_SetShaderContext(shaderName, fragment);
  Error_ReportRuntime(message, true);
  EventContext_Leave(saved);
}

// The fixed uniforms read the 3-D layer's light tables as they stand.
void ReadLighting(ShaderLighting* out) {
  const LightTables& l = GR_3D_State().lights;
  for (int i = 0; i < 8; ++i) {
    out->enabled[i] = l.enabled[i];
    for (int k = 0; k < 4; ++k) {
      out->direction[i][k] = l.direction[i][k];
      out->posRange[i][k] = l.posRange[i][k];
      out->colour[i][k] = l.colour[i][k];
    }
  }
  out->ambient = l.ambient;
  out->on = l.lightingEnabled;
}

}  // namespace

void Shaders_Connect() {
  Data_SetHook(&DataHooks::createShader, CreateShader);
  GameData_RegisterChunkLoader(ChunkTag("SHDR"), Shader_Load, Shader_FreeAll);
  Shader_State().hooks.reportFatal = ReportFatal;
  Shader_State().hooks.lighting = ReadLighting;
  Shader_ConnectGraphicsHooks();
}

void Shaders_Disconnect() {
  // Shaders are freed while the hooks are still set; clearing the hooks first would leave the
  // freeing to run without them.
  Shader_FreeAll();
  Data_SetHook(&DataHooks::createShader, nullptr);
  Shader_State().hooks = ShaderHooks();
  // Cleared one by one, so the other members of g_GraphicsHooks stay as they are.
  g_GraphicsHooks.getActiveShader = nullptr;
  g_GraphicsHooks.setActiveShader = nullptr;
  g_GraphicsHooks.uploadShaderMatrices = nullptr;
}
