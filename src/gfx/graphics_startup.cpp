#include "gfx/graphics_startup.h"

#include <string>

#include "core/text_helpers.h"
#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/render_state_cache.h"
#include "platform/window.h"

bool GR_Startup_OpenWindow(int width, int height, uint32_t infoFlags, const char* caption) {
  int style = (infoFlags & INFO_FULLSCREEN)  ? platform::WINDOW_POPUP
              : (infoFlags & INFO_RESIZABLE) ? platform::WINDOW_RESIZABLE
                                             : platform::WINDOW_FIXED;
  // The caption comes from the game data: the window system takes only valid UTF-8.
  std::string title = Text_ValidUTF8(caption);
  if (!platform::Window_Create(width, height, style, title.c_str())) return false;
  // The game screen keeps the header's size even when the window is clamped to the desktop.
  g_Graphics.screenWidth = width;
  g_Graphics.screenHeight = height;
  if (GR_D3D_Init(width, height, infoFlags)) return true;
  // A device that cannot be made leaves nothing open behind it: start-up fails and shuts down.
  GR_Startup_Close();
  return false;
}

bool GR_Startup_PresentFrame(uint32_t colour) {
  if (!GR_D3D_StartFrame()) return false;
  Graphics::Clear(colour, 1.0f, 0, 7);
  return GR_D3D_EndFrame(true);
}

bool GR_Startup_ShowCleared() {
  // Outside a frame the back buffer is the target.
  if (!g_Graphics.device || g_Graphics.sceneDepth != 0) return false;
  Graphics::Clear(0, 1.0f, 0, gfx::CLEAR_TARGET);
  GR_Window_ShowPending();
  return g_Graphics.device->Present() == gfx::kOk;
}

void GR_Startup_Close() {
  GR_D3D_FreeScreenTexture();
  GR_D3D_Shutdown();
  platform::Window_Destroy();
  // A window opened again starts from scratch (hidden until its first frame).
  g_Graphics = GraphicsDeviceState();
  g_Matrices = MatrixState();
  g_RenderStateCache = RenderStateCache();
  g_DrawSettings = DrawSettings();
}
