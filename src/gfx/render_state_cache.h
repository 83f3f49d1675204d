// Render settings are recorded when requested and reach the device only when a batch is flushed;
// the device layer below sends a value only when it differs from what the device holds.
#pragma once

#include <cstdint>

// Engine render-state ids (1..32); each maps to one device render state.
enum EngineRenderState {
  ERS_ZENABLE = 1,
  ERS_FILLMODE = 2,
  ERS_SHADEMODE = 3,
  ERS_ZWRITEENABLE = 4,
  ERS_ALPHATESTENABLE = 5,
  ERS_SRCBLEND = 6,
  ERS_DESTBLEND = 7,
  ERS_CULLMODE = 8,
  ERS_ZFUNC = 9,
  ERS_ALPHAREF = 10,
  ERS_ALPHAFUNC = 11,
  ERS_ALPHABLENDENABLE = 12,
  ERS_FOGENABLE = 13,
  ERS_FOGCOLOR = 15,
  ERS_FOGTABLEMODE = 16,
  ERS_FOGSTART = 17,
  ERS_FOGEND = 18,
  ERS_RANGEFOGENABLE = 20,
  ERS_LIGHTING = 21,
  ERS_FOGVERTEXMODE = 23,
  ERS_COLORWRITEENABLE = 24,
  ERS_STENCILENABLE = 25,
  ERS_STENCILFAIL = 26,
  ERS_STENCILZFAIL = 27,
  ERS_STENCILPASS = 28,
  ERS_STENCILFUNC = 29,
  ERS_STENCILREF = 30,
  ERS_STENCILMASK = 31,
  ERS_STENCILWRITEMASK = 32,
};
constexpr int kEngineRenderStates = 33;
constexpr int kSamplerEntries = 32;  // stage * 4 + kind
enum SamplerKind { SAMPLER_MAGFILTER = 0, SAMPLER_MINFILTER = 1, SAMPLER_ADDRESSU = 2, SAMPLER_ADDRESSV = 3 };

class RenderStateCache {
 public:
  RenderStateCache();
  void SetRenderState(int id, int32_t value);
  void SetSamplerState(int stage, int kind, int32_t value);
  void Save();
  void Restore();
  void Flush();
  void ForceFlush();
  bool Dirty() const { return dirtyStates != 0 || dirtySamplers != 0; }
  // Forget what was sent: everything requested is sent again at the next flush.
  void MarkDeviceReset();

  uint32_t dirtyStates = 0;
  int32_t lastSent[kEngineRenderStates];
  int32_t requested[kEngineRenderStates];
  uint64_t dirtySamplers = 0;
  int32_t lastSentSampler[kSamplerEntries];
  int32_t requestedSampler[kSamplerEntries];
  int32_t savedStates[kEngineRenderStates];
  int32_t savedSamplers[kSamplerEntries];
};

extern RenderStateCache& g_RenderStateCache;  // in the graphics state

// Device layer: converts and sends, skipping values the device already holds.
void GR_D3D_SetRenderState(int id, int32_t value);
void GR_D3D_SetSamplerState(int stage, int kind, int32_t value);
// Sends a float device state (up to 210) directly, cached the same way.
void GR_D3D_SetRenderStateFloat(uint32_t d3dState, float value);
void GR_D3D_ResetRenderStates();
// What the overlay code restores: last z-enable, fog-enable and lighting flags and engine cull.
struct DeviceLayerFlags {
  int32_t zEnable = 0, fogEnable = 0, lighting = 0, cull = 0;
};
extern DeviceLayerFlags& g_DeviceLayerFlags;

// Remembered drawing settings, applied again by GR_D3D_SettingsInit after a reset.
struct DrawSettings {
  int32_t blendSrc = 5, blendDest = 6;
  bool interpolation[8] = {true, true, true, true, true, true, true, true};
  bool repeat[8] = {};
  bool textureBlending = true;
  bool perspective = true;
  bool hidden = true;
  bool zWrite = true;
  bool gouraud = true;
  bool culling = false;
  bool lighting = false;
  bool fog = false;
  uint32_t fogColour = 0;
  float fogStart = 0.0f, fogEnd = 1.0f;
  int32_t colourWrite = 15;
  bool alphaTest = false;
  int32_t alphaRef = 0;
  int32_t alphaFunc = 5;
};
extern DrawSettings& g_DrawSettings;

void GR_D3D_SetBlendModeExt(int src, int dest);
void GR_D3D_SetBlendMode(int mode);
void GR_D3D_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void GR_D3D_SetCulling(bool on);
void GR_D3D_SetHidden(bool on);
void GR_D3D_SetLighting(bool on);
void GR_D3D_SetShading(bool smooth);
void GR_D3D_SetZWriteEnable(bool on);
void GR_D3D_SetAlphaTest(bool on);
void GR_D3D_SetAlphaTestRef(int value);
bool GR_D3D_GetAlphaTest();
int GR_D3D_GetAlphaTestRef();
void GR_D3D_SetPerspective(bool on);
bool GR_D3D_GetPerspective();
void GR_D3D_SetFog(bool on, uint32_t colour, double start, double end);
void GR_D3D_ApplyFogRange();
void GR_D3D_SetInterpolation(bool on);
void GR_D3D_SetInterpolationExt(int stage, bool on);
void GR_D3D_SetRepeat(bool on);
void GR_D3D_SetRepeatExt(int stage, bool on);
bool GR_D3D_GetRepeat();
bool GR_D3D_GetInterpolation();
void GR_D3D_SetTextureBlending(bool on);
void GR_D3D_SettingsInit();
