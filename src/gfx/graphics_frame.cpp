// Frames: the scene opens on the screen render texture and closes by copying it onto the back
// buffer (scaled, with bars when the aspect is kept) and presenting.
#include <algorithm>

#include "core/clock.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/surfaces.h"
#include "gfx/vertex_batcher.h"
#include "platform/window.h"

using namespace gfx;

bool GR_D3D_StartFrame() {
  if (!g_Graphics.device) return false;
  GR_D3D_BeginScene();
  return true;
}

void GR_D3D_BeginScene() {
  GraphicsDeviceState& g = g_Graphics;
  // A frame that is already open is left alone, so a repeated call does nothing.
  if (!g.device || g.sceneDepth != 0) return;
  HResult r = g.device->TestCooperativeLevel();
  // A lost device is not reset while plainD3D9 is set; the reset then waits until the device
  // reports that it can be reset.
  if (r == kErrDeviceNotReset || (r == kErrDeviceLost && !g.plainD3D9)) Graphics::Reset();
  g.device->BeginScene();
  // Resetting before the push leaves exactly one saved level, the back buffer's. GR_D3D_EndScene
  // relies on that count.
  GR_D3D_ResetRenderTargets();
  GR_D3D_PushRenderTargets();
  if (g.screenTexture) GR_D3D_SetRenderTarget(0, g.screenTexture);
  platform::Window_GetClientSize(&g.clientWidth, &g.clientHeight);
  if (g_GraphicsHooks.profilerBeginFrame) g_GraphicsHooks.profilerBeginFrame();
  g.sceneDepth = 1;
}

// With present false the frame is closed but not shown, as GR_D3D_LeaveFullScreen needs. Only the
// present itself is timed.
bool GR_D3D_EndFrame(bool present) {
  if (!g_Graphics.device) return false;
  GR_D3D_EndScene();
  if (!present) return true;
  uint64_t start = Clock_Microseconds();
  bool ok = GR_D3D_Present();
  g_Graphics.presentTime = int64_t(Clock_Microseconds() - start);
  return ok;
}

void GR_D3D_EndScene() {
  GraphicsDeviceState& g = g_Graphics;
  if (!g.device || g.sceneDepth != 1) return;
  GR_D3D_Flush();
  if (g_GraphicsHooks.profilerEndFrame) g_GraphicsHooks.profilerEndFrame();
  g.sceneDepth = 0;
  // The profiler may have queued its overlay, which must be drawn while the screen texture is
  // still the target.
  GR_D3D_Flush();
  // One level means that only the push from GR_D3D_BeginScene is left, so a pop brings back the
  // back buffer.
  bool toBackBuffer = GR_D3D_RenderTargetDepth() == 1;
  if (toBackBuffer) {
    GR_D3D_PopRenderTargets();
  } else {
    // The game left surfaces bound: this frame shows nothing, but every level is restored down
    // to the back buffer and the bindings are forgotten, so the next frame draws and shows.
    GR_D3D_ResetRenderTargets();
    GR_Surface_ForgetTargets();
  }
  if (toBackBuffer) GR_D3D_BlitScreen();
  GR_D3D_Flush();
  GR_D3D_EndFrameBuffers();
  g.device->EndScene();
  GR_D3D_ResetRenderTargets();
}

bool GR_D3D_Present() {
  // The window is made visible before the first picture is presented.
  GR_Window_ShowPending();
  return g_Graphics.device && g_Graphics.device->Present() == kOk;
}

// Works once: later calls return false at once. Messages are pumped after each show so that the
// window can react to it.
bool GR_Window_ShowPending() {
  if (!g_Graphics.firstShow) return false;
  for (int i = 0; i < 10; ++i) {
    platform::Window_Show();
    if (g_GraphicsHooks.processMessages) g_GraphicsHooks.processMessages();
  }
  g_Graphics.firstShow = false;
  return true;
}

void GR_D3D_GetLetterbox(int* x, int* y) {
  *x = *y = 0;
  const GraphicsDeviceState& g = g_Graphics;
  if (!g.keepAspect || g.screenWidth <= 0 || g.screenHeight <= 0) return;
  float gw = float(g.screenWidth), gh = float(g.screenHeight);
  float bw = float(g.backBufferWidth), bh = float(g.backBufferHeight);
  float aspect = gw / gh;
  // A 640x480 game on a 1920x1080 back buffer gives x = (1920 - 1440) / 2 = 240 and y = 0. On
  // 600x800 the branch above gives y = (800 - 450) / 2 = 175.
  if (bh > bw / aspect) *y = int((bh - (gh / gw) * bw) * 0.5f);
  else *x = int((bw - bh * aspect) * 0.5f);
}

void GR_D3D_BlitScreen() {
  GraphicsDeviceState& g = g_Graphics;
  IDevice* d = g.device;
  if (!d) return;
  GR_D3D_Flush();
  bool interpolation = g_DrawSettings.interpolation[0];
  int gw = g.screenWidth, gh = g.screenHeight;
  int w = g.backBufferWidth, h = g.backBufferHeight;
  // The screen size stands in for the back buffer's during the copy, so the hooks and state calls
  // below see the real output size. It is put back at the end.
  g.screenWidth = w;
  g.screenHeight = h;
  if (g_GraphicsHooks.overlayBegin) g_GraphicsHooks.overlayBegin();
  GR_D3D_SetRenderState(ERS_ALPHABLENDENABLE, 0);
  GR_D3D_SetInterpolationExt(0, g.interpolation);
  uint32_t windowColour = g_GraphicsHooks.windowColour ? g_GraphicsHooks.windowColour() : 0;
  Graphics::Clear(windowColour & 0xFFFFFF, 1.0f, 0, 7);

  Matrix view = Matrix::Identity();
  // Moves the origin to the centre, and the negative height below turns y downwards, so the quad
  // can use pixel positions: at width 800, x = 0 lands on clip -1 and x = 800 on 1.
  view.m[3][0] = -float(w) / 2;
  view.m[3][1] = -float(h) / 2;
  view.m[3][2] = 16000.0f;
  GR_D3D_SetMatrix(MATRIX_VIEW, view);
  Matrix proj = Matrix_OrthoLH(float(std::max(w, 1)), -float(std::max(h, 1)), 1.0f, 32000.0f);
  // Clip space is 2 wide, so one game pixel is 2/gw and this shift is half a pixel: 1/640 for a
  // width of 640.
  if (gw > 0) proj.m[3][0] -= 1.0f / float(gw);
  if (gh > 0) proj.m[3][1] += 1.0f / float(gh);
  d->SetTransform(TS_PROJECTION, proj);
  GR_D3D_SetRenderState(ERS_ALPHABLENDENABLE, 0);

  float left = 0, top = 0, right = float(w), bottom = float(h);
  // Same sums as GR_D3D_GetLetterbox but without rounding: 640x480 on 1920x1080 spans x from 240
  // to 1680. Equal aspects meet neither branch and fill the window.
  if (g.keepAspect && gw > 0 && gh > 0) {
    float aspect = float(gw) / float(gh);
    if (float(h) > float(w) / aspect) {
      float h2 = (float(gh) / float(gw)) * float(w);
      top = (float(h) - h2) * 0.5f;
      bottom = top + h2;
    } else if (float(w) / aspect > float(h)) {
      float w2 = float(h) * aspect;
      left = (float(w) - w2) * 0.5f;
      right = left + w2;
    }
  }
  const VertexPosColourTex quad[4] = {{left, top, 0, 0xFFFFFFFFu, 0, 0},
                                      {right, top, 0, 0xFFFFFFFFu, 1, 0},
                                      {right, bottom, 0, 0xFFFFFFFFu, 1, 1},
                                      {left, bottom, 0, 0xFFFFFFFFu, 0, 1}};
  // The quad bypasses the batcher, so cached states must be sent to the device by hand, and the
  // draw is counted by hand below.
  g_RenderStateCache.Flush();
  GR_D3D_SetTexture(0, g.screenTexture);
  d->SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
  d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(VertexPosColourTex));
  ++g.drawCalls;

  GR_D3D_Flush();
  GR_D3D_SetInterpolationExt(0, interpolation);
  if (g_GraphicsHooks.overlayEnd) g_GraphicsHooks.overlayEnd();
  GR_D3D_SetRenderState(ERS_ALPHABLENDENABLE, 1);
  g.screenWidth = gw;
  g.screenHeight = gh;
  g_RenderStateCache.ForceFlush();
}
