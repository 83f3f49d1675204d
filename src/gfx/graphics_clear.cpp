// Clears of the bound targets: the device's own, or (on adapters where that is unreliable) a
// quad drawn over each target.
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

// Draws one quad over each bound target in turn. Matrices, cached render states and the active
// shader are saved first and put back afterwards, so the caller's drawing state survives the
// clear.
void ManualClear(uint32_t argb, float depth, uint32_t flags) {
  IDevice* d = g_Graphics.device;
  ISurface* targets[4] = {};
  int count = 0;
  for (int i = 0; i < g_Graphics.renderTargetCount; ++i) {
    ISurface* s = nullptr;
    if (d->GetRenderTarget(uint32_t(i), &s) == kOk && s) targets[count++] = s;
  }
  ISurface* depthSurface = nullptr;
  d->GetDepthStencilSurface(&depthSurface);

  Matrix saved[3];
  for (int k = 0; k < 3; ++k) GR_D3D_GetMatrix(k, &saved[k]);
  g_RenderStateCache.Save();
  int shader = g_GraphicsHooks.getActiveShader ? g_GraphicsHooks.getActiveShader() : -1;
  if (g_GraphicsHooks.setActiveShader) g_GraphicsHooks.setActiveShader(-1);

  RenderStateCache& c = g_RenderStateCache;
  c.SetRenderState(ERS_ZENABLE, 1);
  c.SetRenderState(ERS_ZFUNC, 8);
  c.SetRenderState(ERS_ALPHABLENDENABLE, 0);
  c.SetRenderState(ERS_ALPHATESTENABLE, 0);
  c.SetRenderState(ERS_LIGHTING, 0);
  c.SetRenderState(ERS_CULLMODE, 0);
  // The flags become write masks: with flags 2 alone the quad is still drawn, but it changes depth
  // and leaves colour as it was.
  c.SetRenderState(ERS_COLORWRITEENABLE, (flags & 1) ? 15 : 0);
  c.SetRenderState(ERS_ZWRITEENABLE, (flags & 2) ? 1 : 0);
  g_Matrices.halfPixel = false;
  // With identity matrices the corners at -1 and 1 are already clip-space positions, so the quad
  // covers a target of any size.
  for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, Matrix::Identity());

  bool several = count > 1;
  if (several) {
    GR_D3D_PushRenderTargets();
    // Each target is drawn through slot 0, so the other slots are emptied first; left bound, they
    // would receive the quad too.
    for (int i = 1; i < g_Graphics.renderTargetCount; ++i) d->SetRenderTarget(uint32_t(i), nullptr);
  }
  for (int i = 0; i < count; ++i) {
    if (several) {
      d->SetRenderTarget(0, targets[i]);
      // Depth goes with the first target only, so it is written once however many targets there
      // are.
      d->SetDepthStencilSurface(i == 0 ? depthSurface : nullptr);
    }
    auto* v = static_cast<VertexPosColour*>(GR_D3D_AllocVerts(PT_TRIANGLESTRIP, nullptr, 16, 4));
    if (v) {
      const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
      for (int k = 0; k < 4; ++k) v[k] = {corners[k][0], corners[k][1], depth, argb};
    }
    // The quad must be drawn before slot 0 changes, or it would land in the next target.
    GR_D3D_Flush();
  }
  if (several) GR_D3D_PopRenderTargets();

  for (int i = 0; i < count; ++i) SafeRelease(targets[i]);
  SafeRelease(depthSurface);
  g_RenderStateCache.Restore();
  // The saved projection already holds its half-pixel shift: set it with the flag still off.
  for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, saved[k]);
  if (g_GraphicsHooks.setActiveShader) g_GraphicsHooks.setActiveShader(shader);
  g_Matrices.halfPixel = true;
}

}  // namespace

void Graphics::Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
  IDevice* d = g_Graphics.device;
  if (!d || flags == 0) return;
  // Geometry queued before the clear has to be drawn first, or it would end up on top of the
  // cleared picture.
  GR_D3D_Flush();
  // Swaps the red and blue bytes and keeps alpha and green: 0x800000FF becomes 0x80FF0000.
  uint32_t argb = (colour & 0xFF000000u) | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  if (g_Graphics.manualClear) {
    ManualClear(argb, depth, flags);
    return;
  }
  // The engine's flag bits are the device's clear flags.
  uint32_t deviceFlags = flags & (CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
  d->Clear(0, nullptr, deviceFlags, argb, 1.0f, 0);
  (void)stencil;
}
