/*
 * Holds back render and sampler state changes until a flush and drops those that would change
 * nothing. Drawing setters note the wish in g_DrawSettings and put engine numbers in
 * g_RenderStateCache, which marks entries that differ from what it last sent. Flush hands marked
 * entries to GR_D3D_SetRenderState and GR_D3D_SetSamplerState, which turn them into device values;
 * a second memory, reached through Held, skips values the device already has. Texture stage states
 * bypass both memories, and an orthographic fog range bypasses the first. GR_D3D_SettingsInit
 * rebuilds everything in a fixed order: device defaults, stored settings, forced flush.
 */
#include "gfx/render_state_cache.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "gfx/device.h"
#include "gfx/gfx_state.h"
#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

using Convert = uint32_t (*)(int32_t);
uint32_t AsIs(int32_t v) { return uint32_t(v); }
// The converters take any integer and fall back to a fixed choice, so a bad number from a caller
// cannot reach the device. Here 3, the cache default, and every other number except 1 and 2 mean
// solid.
uint32_t Fill(int32_t v) { return v == 1 ? FILL_POINT : v == 2 ? FILL_WIREFRAME : FILL_SOLID; }
uint32_t ShadeMode(int32_t v) { return v == 1 ? SHADE_FLAT : SHADE_GOURAUD; }
// 1 lies outside the range passed through and so becomes BLEND_ZERO, as do 0 and 18; blend mode 3
// below relies on this for its source factor.
uint32_t BlendFactor(int32_t v) { return v >= 2 && v <= 17 ? uint32_t(v) : BLEND_ZERO; }
uint32_t CullMode(int32_t v) { return v == 1 ? CULL_CW : v == 2 ? CULL_CCW : CULL_NONE; }
uint32_t Compare(int32_t v) { return v >= 1 && v <= 7 ? uint32_t(v) : CMP_ALWAYS; }
// The engine's 3 ends up as FOG_LINEAR through the fallback; GR_D3D_SetFog requests fog that way.
uint32_t FogMode(int32_t v) { return v >= 0 && v <= 2 ? uint32_t(v) : FOG_LINEAR; }
uint32_t LowNibble(int32_t v) { return uint32_t(v) & 0xF; }
uint32_t StencilOpOf(int32_t v) { return v >= 2 && v <= 8 ? uint32_t(v) : STENCILOP_KEEP; }

struct StateMap {
  uint32_t d3d;  // 0: no device state
  Convert convert;
  int32_t cacheDefault;
};

// A real taken as a 32-bit integer the way the processor converts it: out of range (or not a
// number) gives the "indefinite" value.
int32_t ToInt32(double v) { return v >= -2147483648.0 && v < 2147483648.0 ? int32_t(v) : INT32_MIN; }

// Copies the bit pattern, not the number: 1.0f gives 0x3F800000. Float states travel through the
// integer caches in this form.
int32_t FloatBits(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i;
}

// Indexed by engine state id, so the order is fixed: the ERS_ constants, the dirty bits and the
// list in ForceFlush all count on it. Rows with device state 0 (ids 0, 14, 19 and 22) hold their
// places. The defaults are engine numbers from before conversion, such as 8 for the stencil
// function, which Compare turns into CMP_ALWAYS.
const StateMap kStates[kEngineRenderStates] = {
    {0, AsIs, 0},
    {RS_ZENABLE, AsIs, 0},
    {RS_FILLMODE, Fill, 3},
    {RS_SHADEMODE, ShadeMode, 1},
    {RS_ZWRITEENABLE, AsIs, 1},
    {RS_ALPHATESTENABLE, AsIs, 0},
    {RS_SRCBLEND, BlendFactor, 5},
    {RS_DESTBLEND, BlendFactor, 6},
    {RS_CULLMODE, CullMode, 0},
    {RS_ZFUNC, Compare, 4},
    {RS_ALPHAREF, AsIs, 1},
    {RS_ALPHAFUNC, Compare, 5},
    {RS_ALPHABLENDENABLE, AsIs, 1},
    {RS_FOGENABLE, AsIs, 0},
    {0, AsIs, 0},
    {RS_FOGCOLOR, AsIs, 0},
    {RS_FOGTABLEMODE, FogMode, 1},
    {RS_FOGSTART, AsIs, 0},  // float bits of 0.0
    {RS_FOGEND, AsIs, 0x3F800000},
    {0, AsIs, 0},
    {RS_RANGEFOGENABLE, AsIs, 0},
    {RS_LIGHTING, AsIs, 0},
    {0, AsIs, 0},
    {RS_FOGVERTEXMODE, FogMode, 3},
    {RS_COLORWRITEENABLE, LowNibble, 15},
    {RS_STENCILENABLE, AsIs, 0},
    {RS_STENCILFAIL, StencilOpOf, 1},
    {RS_STENCILZFAIL, StencilOpOf, 1},
    {RS_STENCILPASS, StencilOpOf, 1},
    {RS_STENCILFUNC, Compare, 8},
    {RS_STENCILREF, AsIs, 0},
    {RS_STENCILMASK, AsIs, -1},
    {RS_STENCILWRITEMASK, AsIs, -1},
};

DeviceCacheState& Held() { return Gfx_State().deviceCache; }

void SendDeviceState(uint32_t d3d, uint32_t value) {
  // Leaving before the value is remembered matters: a state asked for without a device is not
  // marked as known, so it is not skipped once there is one.
  if (!g_Graphics.device || d3d >= kRenderStateCount) return;
  DeviceValue& v = Held().states[d3d];
  if (v.known && v.value == value) return;
  v.known = true;
  v.value = value;
  g_Graphics.device->SetRenderState(d3d, value);
}

}  // namespace

RenderStateCache::RenderStateCache() {
  // lastSent starts equal to requested, so the defaults count as already sent. A device that holds
  // something else gets them through ForceFlush, not through a plain Flush.
  for (int i = 0; i < kEngineRenderStates; ++i) lastSent[i] = requested[i] = savedStates[i] = kStates[i].cacheDefault;
  for (int i = 0; i < kSamplerEntries; ++i) lastSentSampler[i] = requestedSampler[i] = savedSamplers[i] = 0;
}

// Nothing reaches the device here. Going back to the last sent value cancels the pending change:
// with 5 sent, a request for 2 sets the bit and a following request for 5 clears it, so Flush has
// nothing to send.
void RenderStateCache::SetRenderState(int id, int32_t value) {
  if (id < 0 || id >= kEngineRenderStates || value == requested[id]) return;
  uint32_t bit = 1u << (id & 31);
  if (value == lastSent[id]) dirtyStates &= ~bit;
  else dirtyStates |= bit;
  requested[id] = value;
}

void RenderStateCache::SetSamplerState(int stage, int kind, int32_t value) {
  if (stage < 0 || stage > 7 || kind < 0 || kind > 3) return;
  // Four entries per stage, in the order mag filter, min filter, address U, address V: stage 2,
  // kind 1 is entry 9. Flush undoes this with e / 4 and e % 4.
  int e = stage * 4 + kind;
  if (value == requestedSampler[e]) return;
  uint64_t bit = uint64_t(1) << e;
  if (value == lastSentSampler[e]) dirtySamplers &= ~bit;
  else dirtySamplers |= bit;
  requestedSampler[e] = value;
}

// There is one save slot, so a second Save overwrites the first and pairs do not nest. Pending
// requests are saved too, as it copies what was requested rather than what was sent.
void RenderStateCache::Save() {
  std::memcpy(savedStates, requested, sizeof(requested));
  std::memcpy(savedSamplers, requestedSampler, sizeof(requestedSampler));
}

// The dirty bits are worked out afresh against lastSent, because flushes since Save may have
// changed what was sent. The device sees the restored values at the next Flush.
void RenderStateCache::Restore() {
  std::memcpy(requested, savedStates, sizeof(requested));
  std::memcpy(requestedSampler, savedSamplers, sizeof(requestedSampler));
  dirtyStates = 0;
  dirtySamplers = 0;
  for (int i = 0; i < kEngineRenderStates; ++i)
    if (requested[i] != lastSent[i]) dirtyStates |= 1u << (i & 31);
  for (int e = 0; e < kSamplerEntries; ++e)
    if (requestedSampler[e] != lastSentSampler[e]) dirtySamplers |= uint64_t(1) << e;
}

void RenderStateCache::Flush() {
  if (dirtyStates) {
    // Id 32 shares bit 0 with id 0, which has no state: a set bit 0 sends both.
    for (int id = 0; id < kEngineRenderStates; ++id) {
      if (!(dirtyStates & (1u << (id & 31)))) continue;
      GR_D3D_SetRenderState(id, requested[id]);
      // Keeps the engine number, not the converted one, since SetRenderState compares later
      // requests with it.
      lastSent[id] = requested[id];
    }
  }
  if (dirtySamplers) {
    for (int e = 0; e < kSamplerEntries; ++e) {
      if (!(dirtySamplers & (uint64_t(1) << e))) continue;
      GR_D3D_SetSamplerState(e / 4, e % 4, requestedSampler[e]);
      lastSentSampler[e] = requestedSampler[e];
    }
  }
  dirtyStates = 0;
  dirtySamplers = 0;
}

// Sends the listed states even when the cache believes they are already sent, which is needed
// after the device was changed behind its back. The device memory still filters them, so values it
// knows to be in place cost no call.
void RenderStateCache::ForceFlush() {
  // All ids here are below 32, so each has a bit of its own. States left out, such as the depth
  // function (9) and the stencil group (25 and up), go out only if they were already dirty.
  static const int kForced[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 23, 24};
  for (int id : kForced) dirtyStates |= 1u << id;
  dirtySamplers |= 0x3FF;  // entries 0-9
  Flush();
}

// Forgets what the device holds but leaves requested, lastSent and the dirty bits alone. A plain
// Flush would therefore not resend unchanged states; ForceFlush has to follow.
void RenderStateCache::MarkDeviceReset() {
  for (auto& v : Held().states) v = {};
  for (auto& stage : Held().samplers)
    for (auto& v : stage) v = {};
}

void GR_D3D_SetRenderState(int id, int32_t value) {
  if (id < 0 || id >= kEngineRenderStates) return;
  const StateMap& m = kStates[id];
  // The flags take the raw engine value, and are updated even when there is no device or the send
  // is skipped as a repeat.
  switch (id) {
    case ERS_ZENABLE: g_DeviceLayerFlags.zEnable = value; break;
    case ERS_FOGENABLE: g_DeviceLayerFlags.fogEnable = value; break;
    case ERS_LIGHTING: g_DeviceLayerFlags.lighting = value; break;
    case ERS_CULLMODE: g_DeviceLayerFlags.cull = value; break;
    default: break;
  }
  if (m.d3d == 0) return;
  SendDeviceState(m.d3d, m.convert(value));
}

void GR_D3D_SetSamplerState(int stage, int kind, int32_t value) {
  if (stage < 0 || stage > 7 || kind < 0 || kind > 3 || !g_Graphics.device) return;
  static const uint32_t kState[4] = {SAMP_MAGFILTER, SAMP_MINFILTER, SAMP_ADDRESSU, SAMP_ADDRESSV};
  // For filters (kinds 0 and 1) zero means linear and nonzero point; for addressing zero means
  // wrap and nonzero clamp. The sense is the reverse of the "on" arguments of the setters below,
  // which therefore pass 0 for on.
  uint32_t v = kind < 2 ? uint32_t(value ? TEXF_POINT : TEXF_LINEAR) : uint32_t(value ? TADDRESS_CLAMP : TADDRESS_WRAP);
  DeviceValue& d = Held().samplers[stage][kind];
  if (d.known && d.value == v) return;
  d.known = true;
  d.value = v;
  g_Graphics.device->SetSamplerState(stage, kState[kind], v);
}

// Goes to the device at once instead of waiting for Flush. The state is a device constant, not an
// engine id.
void GR_D3D_SetRenderStateFloat(uint32_t d3dState, float value) {
  uint32_t bits = uint32_t(FloatBits(value));
  SendDeviceState(d3dState, bits);
  // The engine cache learns what the device now holds, so a later request is compared with it.
  if (d3dState == RS_FOGSTART) g_RenderStateCache.lastSent[ERS_FOGSTART] = int32_t(bits);
  if (d3dState == RS_FOGEND) g_RenderStateCache.lastSent[ERS_FOGEND] = int32_t(bits);
}

void GR_D3D_ResetRenderStates() {
  // Must come before the defaults are sent; otherwise those matching the remembered values would
  // be skipped, although a reset device may have lost them.
  g_RenderStateCache.MarkDeviceReset();
  if (!g_Graphics.device) return;
  const std::pair<uint32_t, uint32_t> kDefaults[] = {
      {RS_LIGHTING, 1},
      {RS_ZENABLE, 1},
      {RS_FILLMODE, FILL_SOLID},
      {RS_SHADEMODE, SHADE_GOURAUD},
      {RS_ZWRITEENABLE, 1},
      {RS_ALPHATESTENABLE, 0},
      {RS_LASTPIXEL, 1},
      {RS_SRCBLEND, BLEND_ONE},
      {RS_DESTBLEND, BLEND_ZERO},
      {RS_CULLMODE, CULL_NONE},
      {RS_ZFUNC, CMP_LESSEQUAL},
      {RS_ALPHAREF, 128},
      {RS_ALPHAFUNC, CMP_ALWAYS},
      {RS_DITHERENABLE, 1},
      {RS_ALPHABLENDENABLE, 0},
      {RS_FOGENABLE, 0},
      {RS_SPECULARENABLE, 0},
      {RS_FOGCOLOR, 0},
      {RS_FOGTABLEMODE, FOG_NONE},
      {RS_FOGSTART, 0},
      {RS_FOGEND, 1},  // an integer 1, as the device layer has always written it
      {RS_STENCILENABLE, 0},
      {RS_STENCILZFAIL, STENCILOP_KEEP},
      {RS_COLORWRITEENABLE, 15},
      {RS_BLENDOP, BLENDOP_ADD},
      {RS_NORMALIZENORMALS, 1},
  };
  // These bypass the engine cache, whose lastSent keeps the older values. Alpha blending, for
  // example, is now 0 on the device while the cache may still hold 1 as sent, until ForceFlush
  // brings them together.
  for (auto& [state, value] : kDefaults) SendDeviceState(state, value);
}

// ---- Setters of the drawing built-ins ----

void GR_D3D_SetBlendModeExt(int src, int dest) {
  g_DrawSettings.blendSrc = src;
  g_DrawSettings.blendDest = dest;
  g_RenderStateCache.SetRenderState(ERS_SRCBLEND, src);
  g_RenderStateCache.SetRenderState(ERS_DESTBLEND, dest);
}

void GR_D3D_SetBlendMode(int mode) {
  static const int kModes[4][2] = {{5, 6}, {5, 2}, {5, 4}, {1, 4}};
  // Modes outside 1 to 3 fall back to row 0, the pair {5, 6}.
  int m = mode >= 1 && mode <= 3 ? mode : 0;
  GR_D3D_SetBlendModeExt(kModes[m][0], kModes[m][1]);
}

void GR_D3D_SetColourWriteEnable(bool r, bool g, bool b, bool a) {
  // One bit per channel, red lowest: red, green and blue without alpha give 7.
  g_DrawSettings.colourWrite = int(r) | int(g) << 1 | int(b) << 2 | int(a) << 3;
  g_RenderStateCache.SetRenderState(ERS_COLORWRITEENABLE, g_DrawSettings.colourWrite);
}

void GR_D3D_SetCulling(bool on) {
  g_DrawSettings.culling = on;
  g_RenderStateCache.SetRenderState(ERS_CULLMODE, on ? 2 : 0);
}

void GR_D3D_SetHidden(bool on) {
  g_DrawSettings.hidden = on;
  // Depth testing needs both the setting and 3D mode. mode3D is read at the time of the call, so
  // changing it later does not by itself alter the request.
  g_RenderStateCache.SetRenderState(ERS_ZENABLE, (on && g_Matrices.mode3D) ? 1 : 0);
}

void GR_D3D_SetLighting(bool on) {
  g_DrawSettings.lighting = on;
  g_RenderStateCache.SetRenderState(ERS_LIGHTING, on ? 1 : 0);
}

void GR_D3D_SetShading(bool smooth) {
  g_DrawSettings.gouraud = smooth;
  g_RenderStateCache.SetRenderState(ERS_SHADEMODE, smooth ? 2 : 1);
}

void GR_D3D_SetZWriteEnable(bool on) {
  g_DrawSettings.zWrite = on;
  g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, on ? 1 : 0);
}

void GR_D3D_SetAlphaTest(bool on) {
  // Without a device the setting is not stored either, unlike in the neighbouring setters.
  if (!g_Graphics.device) return;
  g_DrawSettings.alphaTest = on;
  g_RenderStateCache.SetRenderState(ERS_ALPHATESTENABLE, on ? 1 : 0);
}

void GR_D3D_SetAlphaTestRef(int value) {
  g_DrawSettings.alphaRef = value;
  g_RenderStateCache.SetRenderState(ERS_ALPHAREF, value);
}

bool GR_D3D_GetAlphaTest() { return g_DrawSettings.alphaTest; }
int GR_D3D_GetAlphaTestRef() { return g_DrawSettings.alphaRef; }
void GR_D3D_SetPerspective(bool on) { g_DrawSettings.perspective = on; }
bool GR_D3D_GetPerspective() { return g_DrawSettings.perspective; }

// Works from the stored fog range and the fog fields of g_Matrices, so both must be up to date
// before the call.
void GR_D3D_ApplyFogRange() {
  const DrawSettings& s = g_DrawSettings;
  if (g_Matrices.fogOrthographic) {
    // In an orthographic view the range is sent as a fraction of the near to far distance: near
    // 100, far 1100 and a start of 350 give 0.25. A zero distance is replaced by 1 to avoid
    // dividing by zero.
    float range = g_Matrices.fogFar - g_Matrices.fogNear;
    if (range == 0.0f) range = 1.0f;
    GR_D3D_SetRenderStateFloat(RS_FOGSTART, (s.fogStart - g_Matrices.fogNear) / range);
    GR_D3D_SetRenderStateFloat(RS_FOGEND, (s.fogEnd - g_Matrices.fogNear) / range);
  } else {
    g_RenderStateCache.SetRenderState(ERS_FOGSTART, FloatBits(s.fogStart));
    g_RenderStateCache.SetRenderState(ERS_FOGEND, FloatBits(s.fogEnd));
  }
}

void GR_D3D_SetFog(bool on, uint32_t colour, double start, double end) {
  DrawSettings& s = g_DrawSettings;
  s.fog = on;
  // Drops the fraction and keeps the low 16 bits as a signed number: 70000.7 becomes 4464. Values
  // beyond 32 bits, or not a number, become INT32_MIN, whose low half is 0.
  s.fogStart = float(int16_t(ToInt32(start)));
  s.fogEnd = float(int16_t(ToInt32(end)));
  // BGR to opaque ARGB.
  s.fogColour = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  uint32_t caps = g_Graphics.caps.rasterCaps;
  bool table = caps & PRASTERCAPS_FOGTABLE, vertex = caps & PRASTERCAPS_FOGVERTEX;
  // The settings above are stored even when fog is off or unsupported, so SettingsInit can apply
  // them again. The other fog states keep their last requests.
  if (!on || (!table && !vertex)) {
    g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 0);
    return;
  }
  g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 1);
  // Table fog is preferred when the device offers both kinds; range fog is requested only along
  // with vertex fog.
  if (table) {
    g_RenderStateCache.SetRenderState(ERS_FOGTABLEMODE, 3);
  } else {
    g_RenderStateCache.SetRenderState(ERS_FOGVERTEXMODE, 3);
    g_RenderStateCache.SetRenderState(ERS_RANGEFOGENABLE, 1);
  }
  g_RenderStateCache.SetRenderState(ERS_FOGCOLOR, int32_t(s.fogColour));
  GR_D3D_ApplyFogRange();
}

void GR_D3D_SetInterpolationExt(int stage, bool on) {
  if (stage < 0 || stage > 7) return;
  g_DrawSettings.interpolation[stage] = on;
  g_RenderStateCache.SetSamplerState(stage, SAMPLER_MAGFILTER, on ? 0 : 1);
  g_RenderStateCache.SetSamplerState(stage, SAMPLER_MINFILTER, on ? 0 : 1);
}

void GR_D3D_SetInterpolation(bool on) {
  for (int s = 0; s < 8; ++s) GR_D3D_SetInterpolationExt(s, on);
}

void GR_D3D_SetRepeatExt(int stage, bool on) {
  if (stage < 0 || stage > 7) return;
  g_DrawSettings.repeat[stage] = on;
  g_RenderStateCache.SetSamplerState(stage, SAMPLER_ADDRESSU, on ? 0 : 1);
  g_RenderStateCache.SetSamplerState(stage, SAMPLER_ADDRESSV, on ? 0 : 1);
}

void GR_D3D_SetRepeat(bool on) {
  for (int s = 0; s < 8; ++s) GR_D3D_SetRepeatExt(s, on);
}

// Both getters report stage 0, so a change made to another stage through the Ext setters does not
// show.
bool GR_D3D_GetRepeat() { return g_DrawSettings.repeat[0]; }
bool GR_D3D_GetInterpolation() { return g_DrawSettings.interpolation[0]; }

void GR_D3D_SetTextureBlending(bool on) {
  g_DrawSettings.textureBlending = on;
  // Stage states take effect at once, so pending drawing is flushed first to keep the old
  // blending. This happens even if the new setting equals the old one, as there is no comparison
  // here.
  GR_D3D_Flush();
  IDevice* d = g_Graphics.device;
  if (!d) return;
  if (on) {
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  } else {
    // Selecting the first argument uses the texture alone; the second, the vertex colour, is still
    // set but has no effect.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  }
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
  d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
}

void GR_D3D_SettingsInit() {
  if (!g_Graphics.device) return;
  // Works from a copy because the setters called below write to g_DrawSettings as they run.
  const DrawSettings s = g_DrawSettings;
  g_BatchTextureStage = 0;
  GR_D3D_ResetRenderStates();
  g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
  GR_D3D_SetCulling(s.culling);
  GR_D3D_SetBlendModeExt(s.blendSrc, s.blendDest);
  GR_D3D_SetLighting(s.lighting);
  GR_D3D_SetShading(s.gouraud);
  GR_D3D_SetHidden(s.hidden);
  // The stored colour is ARGB while SetFog expects BGR, so red and blue are swapped back first:
  // 0xFF332211 goes in as 0x112233 and is stored unchanged.
  GR_D3D_SetFog(s.fog, (s.fogColour & 0xFF) << 16 | (s.fogColour & 0xFF00) | (s.fogColour >> 16 & 0xFF), s.fogStart,
                s.fogEnd);
  GR_D3D_SetTexture(0, nullptr);
  // Stage 0's filter and repeat settings are spread to all eight stages, replacing any that
  // differed.
  GR_D3D_SetInterpolation(s.interpolation[0]);
  GR_D3D_SetRepeat(s.repeat[0]);
  GR_D3D_SetTextureBlending(s.textureBlending);
  g_RenderStateCache.SetRenderState(ERS_COLORWRITEENABLE, s.colourWrite);
  GR_D3D_SetAlphaTest(s.alphaTest);
  GR_D3D_SetAlphaTestRef(s.alphaRef);
  g_RenderStateCache.SetRenderState(ERS_ALPHAFUNC, 5);
  // Has to be last. The setters above return early when the value was already requested and then
  // leave no dirty bit, so without this the device would keep the defaults just written.
  g_RenderStateCache.ForceFlush();
}
