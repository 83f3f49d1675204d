/*
 * Creates, resets and shuts down the one graphics device, and answers the display queries.
 * GR_D3D_Init limits the requested size to the display, has GR_D3D_CreateDevice make the device
 * and the screen texture, then sets default state and clears. Later changes of window size,
 * antialiasing, vsync or full-screen mode are only stored in g_Graphics; WindowedMode applies them
 * together when it resets the device. The present parameters also live there, so a reset starts
 * from those used at creation.
 */
#include "gfx/graphics_device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/constants.h"
#include "gfx/gfx_state.h"
#include "gfx/gl_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/shaders.h"
#include "gfx/vertex_batcher.h"
#include "platform/display.h"
#include "platform/gl_context.h"
#include "platform/window.h"

using namespace gfx;

namespace {

// Messages are dropped when there is no general log, so callers need no check of their own.
void Log(const char* text) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output("%s\n", text);
}

// The desktop mode: the display's own, or (for devices that need no display) the first
// adapter record's.
bool DesktopMode(platform::DisplayMode* m) {
  if (platform::Display_GetCurrentMode(m)) return true;
  if (g_GraphicsHooks.makeDevice == nullptr) return false;  // the window's device
  // With no adapter recorded, the record's defaults stand in: 640x480 at 60. The depth is reported
  // as 32 bits in either case.
  const AdapterRecord a = g_Graphics.adapters.empty() ? AdapterRecord() : g_Graphics.adapters[0];
  *m = {a.desktopWidth, a.desktopHeight, 32, a.desktopRefresh};
  return true;
}

IDevice* MakeDevice(PresentParameters* pp) {
  return g_GraphicsHooks.makeDevice ? g_GraphicsHooks.makeDevice(pp) : GR_D3D_CreateGlDeviceOnWindow(pp);
}

}  // namespace

IDevice* GR_D3D_CreateGlDeviceOnWindow(PresentParameters* pp) {
  // The context comes first because the device is built on it; without one no device is attempted.
  if (!platform::GL_CreateContext()) return nullptr;
  return CreateGlDevice(pp);
}

void GR_D3D_SetCommandLineSwitches(bool software, bool intel, bool vanillaGFX) {
  g_Graphics.softwareSwitch = software;
  g_Graphics.intelSwitch = intel;
  g_Graphics.vanillaSwitch = vanillaGFX;
  // This only turns the two workarounds on. A later call without the switch does not turn them
  // off, and -vanillaGFX does not cancel them.
  if (intel) g_Graphics.manualClear = g_Graphics.smallBuffers = true;
}

bool GR_D3D_Init(int width, int height, uint32_t infoFlags) {
  int sw = GR_Display_GetWidth(), sh = GR_Display_GetHeight();
  // The drawing area never exceeds a known display size: a width of 1920 on a 1366-wide display
  // becomes 1366. A display size of 0 or less counts as unknown and leaves the request as it is.
  g_Matrices.areaWidth = sw > 0 ? std::min(width, sw) : width;
  g_Matrices.areaHeight = sh > 0 ? std::min(height, sh) : height;
  platform::DisplayMode mode;
  // Only a mode that was read and has another depth stops start-up. A mode that cannot be read
  // passes here and is left to GR_D3D_CreateDevice.
  if (platform::Display_GetCurrentMode(&mode) && mode.bitsPerPixel != 16 && mode.bitsPerPixel != 32) {
    ShowMessageBox(
        "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your display "
        "properties and run again.");
    return false;
  }
  bool ok = GR_D3D_CreateDevice(g_Matrices.areaWidth, g_Matrices.areaHeight, infoFlags);
  GR_D3D_SetMatrix(MATRIX_WORLD, Matrix::Identity());
  if (g_GraphicsHooks.clearTextureTable) g_GraphicsHooks.clearTextureTable();
  GR_D3D_SettingsInit();
  // Flags 7 clears colour, depth and stencil together. Without a device the call returns at once,
  // so it can run even when creation failed.
  Graphics::Clear(0, 1.0f, 0, 7);
  // Tests the device and not ok, because creation can also fail after the device exists, when the
  // screen texture cannot be made.
  if (g_Graphics.device) {
    int w = int(g_Matrices.viewport.width), h = int(g_Matrices.viewport.height);
    GR_D3D_SetViewport(0, 0, w, h);
    GR_D3D_SetView(0, 0, float(w), float(h), 0);
  }
  g_Graphics.sceneDepth = 0;
  if (ok) Shader_CompilePending();  // shaders loaded before the device existed
  return ok;
}

// Rebuilds the list as exactly one record, so adapters[0] exists after any call. The names are
// filled in only when there is a device, and an unreadable display mode leaves the record's
// default sizes.
void GR_D3D_EnumerateAdapters() {
  g_Graphics.adapters.clear();
  AdapterRecord a;
  platform::DisplayMode m;
  if (platform::Display_GetCurrentMode(&m)) {
    a.desktopWidth = m.width;
    a.desktopHeight = m.height;
    a.desktopBits = m.bitsPerPixel;
    a.desktopRefresh = m.refreshRate;
  }
  if (g_Graphics.device) {
    AdapterIdentifier id;
    g_Graphics.device->GetAdapterIdentifier(&id);
    a.description = id.description;
    a.deviceName = id.deviceName;
  }
  g_Graphics.adapters.push_back(a);
}

// Looks for "intel" anywhere in the lower-cased adapter description, so upper and lower case match
// alike. It needs the record made after device creation, since the earlier one has no description.
void GR_D3D_CheckIntel() {
  if (g_Graphics.vanillaSwitch || g_Graphics.adapters.empty()) return;
  std::string d = g_Graphics.adapters[0].description;
  for (char& c : d) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (d.find("intel") == std::string::npos) return;
  g_Graphics.manualClear = true;
  g_Graphics.smallBuffers = true;
  Log("Switching to manual clears");
}

bool GR_D3D_CreateDevice(int width, int height, uint32_t flags) {
  GraphicsDeviceState& g = g_Graphics;
  // No desktop compositor service to enable here: the plain device is used.
  g.plainD3D9 = true;
  g.infoFlags = flags;
  g.vsync = flags & INFO_VSYNC;
  g.interpolation = flags & INFO_INTERPOLATE;
  for (bool& i : g_DrawSettings.interpolation) i = g.interpolation;
  bool software = (flags & INFO_SOFTWARE_VERTEX) || g.softwareSwitch;
  g.keepAspect = flags & INFO_KEEP_ASPECT;
  // A screen size that is already set is kept, so the game picture may differ in size from the
  // window.
  if (g.screenWidth <= 0 || g.screenHeight <= 0) {
    g.screenWidth = width;
    g.screenHeight = height;
  }
  Log("Create D3D9 interface");
  Log("Enumerate Adapters");
  GR_D3D_EnumerateAdapters();
  bool full = flags & INFO_FULLSCREEN;
  // Full screen takes the desktop size. A 640x480 game on a 1920x1080 desktop gets a 1920x1080
  // back buffer, while its screen texture stays 640x480 and is scaled at the end of the frame.
  int bw = full ? g.adapters[0].desktopWidth : width;
  int bh = full ? g.adapters[0].desktopHeight : height;
  if (Core_GeneralLog()) Core_GeneralLog()->Output("Selected Resolution: %dx%d\n", bw, bh);
  Log("Get Current Desktop Display Mode");
  platform::DisplayMode mode;
  if (!DesktopMode(&mode)) {
    GR_D3D_ShowError("Failed to retrieve display mode.");
    return false;
  }
  Log("Prepare to create device");
  // This is a reference to the stored parameters, so what is set here, including the fallback
  // depth format below, is still in force when WindowedMode resets the device.
  PresentParameters& pp = g.presentParams;
  pp = PresentParameters();
  // At least 1 in each direction, so a zero or negative size never becomes a huge unsigned one.
  pp.backBufferWidth = uint32_t(std::max(bw, 1));
  pp.backBufferHeight = uint32_t(std::max(bh, 1));
  pp.windowed = !full;
  pp.presentationInterval = g.vsync ? PRESENT_INTERVAL_DEFAULT : PRESENT_INTERVAL_IMMEDIATE;
  g.pendingMultiSample = 0;
  g.pendingSwapEffect = SWAPEFFECT_COPY;
  g.fullScreen = full;
  g.sharedSection[0] = full ? 1 : 0;
  g.backBufferWidth = int(pp.backBufferWidth);
  g.backBufferHeight = int(pp.backBufferHeight);
  if (Core_GeneralLog())
    Core_GeneralLog()->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                         software ? "Software vertex processing" : "Hardware vertex processing");
  g.device = MakeDevice(&pp);
  if (!g.device) {
    // Second and last attempt, with a 16-bit depth buffer and a discarding swap; only if this
    // fails too is the error shown.
    pp.autoDepthStencilFormat = FMT_D16;
    pp.swapEffect = SWAPEFFECT_DISCARD;
    Log("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing");
    g.device = MakeDevice(&pp);
  }
  if (!g.device) {
    GR_D3D_ShowError(
        "Failed to create Direct3D Screen requirements and that your drivers are up-to-date. If your graphics card "
        "has little memory, try switching your computer to a lower resolution.");
    return false;
  }
  // The adapter's name is known only once the device exists.
  GR_D3D_EnumerateAdapters();
  GR_D3D_CheckIntel();
  // The first room's create events read the client size before any frame has begun.
  platform::Window_GetClientSize(&g.clientWidth, &g.clientHeight);
  g.device->GetCaps(&g.caps);
  // Held between 1 and 4. ManualClear collects the targets in an array of four, so a higher limit
  // here would overrun it.
  g.renderTargetCount = int(std::min<uint32_t>(4, std::max<uint32_t>(1, g.caps.numSimultaneousRTs)));
  Log("Creating screen render target");
  g_Matrices.viewport.width = uint32_t(g.screenWidth);
  g_Matrices.viewport.height = uint32_t(g.screenHeight);
  // A screen texture left from an earlier creation is freed before its pointer is replaced.
  if (g.screenTexture) GR_PlatformTexture_Free(g.screenTexture);
  g.screenTexture = GR_PlatformTexture_Create(g.screenWidth, g.screenHeight, 1, 1 | 2, 6);
  if (!g.screenTexture) {
    char text[1024];
    std::snprintf(text, sizeof(text), "Unable to create a screen that is %d x %d - please ensure settings are correct",
                  g.backBufferWidth, g.backBufferHeight);
    GR_D3D_ShowError(text);
    return false;
  }
  Log("Get Device Caps");
  // The sample counts are powers of two, so each serves as its own bit: support for 2 and 4 gives
  // a mask of 6.
  g.multiSampleMask = 0;
  for (uint32_t s : {2u, 4u, 8u, 16u})
    if (g.device->CheckDeviceMultiSampleType(s, true)) g.multiSampleMask |= s;
  // -1 means that no new window size is waiting.
  g.pendingWindowWidth = g.pendingWindowHeight = -1;
  Log("Graphics initialisation end...");
  return true;
}

// Despite its name this resets the device for both modes, as g.fullScreen says. Render targets are
// dropped and the screen texture is freed before the reset, then the texture is made again at the
// right size. Returns false without a device, without a desktop mode, or when both reset attempts
// fail.
bool WindowedMode() {
  GraphicsDeviceState& g = g_Graphics;
  Log("--Reset Begin");
  Log("Restore Target");
  GR_D3D_ResetRenderTargets();
  if (!g.device) return false;
  Log("Check Display Mode");
  platform::DisplayMode mode;
  if (!DesktopMode(&mode)) return false;
  // The sample count was stored unchecked, so one the device cannot do falls back to none here.
  if (!g.device->CheckDeviceMultiSampleType(g.pendingMultiSample, true)) {
    g.pendingMultiSample = 0;
    g.pendingSwapEffect = SWAPEFFECT_COPY;
  }
  PresentParameters& pp = g.presentParams;
  pp.presentationInterval = g.vsync ? PRESENT_INTERVAL_DEFAULT : PRESENT_INTERVAL_IMMEDIATE;
  Log("Free Screen Texture");
  // The size is noted before the texture is freed, so that it can be recreated with the same size
  // when no new one is waiting.
  int texW = -1, texH = -1;
  bool hadScreen = g.screenTexture != nullptr;
  if (hadScreen) {
    texW = g.screenTexture->Width();
    texH = g.screenTexture->Height();
    GR_PlatformTexture_Free(g.screenTexture);
    g.screenTexture = nullptr;
  }
  Log("Toggle Fullscreen/windowed mode settings");
  bool pending = g.pendingWindowWidth > 0 && g.pendingWindowHeight > 0;
  int bw = pending ? g.pendingWindowWidth : texW, bh = pending ? g.pendingWindowHeight : texH;
  // The window size comes from the waiting size, else the old texture, else the game screen. Full
  // screen then replaces the result with the desktop size.
  if (bw <= 0 || bh <= 0) bw = g.screenWidth, bh = g.screenHeight;
  if (g.fullScreen) {
    platform::Window_SetStyle(platform::WINDOW_POPUP);
    pp.windowed = false;
    g.sharedSection[0] = 1;
    bw = g.adapters.empty() ? mode.width : g.adapters[0].desktopWidth;
    bh = g.adapters.empty() ? mode.height : g.adapters[0].desktopHeight;
  } else {
    pp.windowed = true;
    platform::Window_SetStyle((g.infoFlags & INFO_RESIZABLE) ? platform::WINDOW_RESIZABLE : platform::WINDOW_FIXED);
    g.sharedSection[0] = 0;
  }
  g.backBufferWidth = bw;
  g.backBufferHeight = bh;
  pp.multiSampleType = g.pendingMultiSample;
  pp.swapEffect = g.pendingSwapEffect;
  pp.backBufferWidth = uint32_t(std::max(bw, 1));
  pp.backBufferHeight = uint32_t(std::max(bh, 1));
  Log("Execute Reset()");
  GR_D3D_ForgetTargetTransform();  // a reset device has its default viewport and matrices
  HResult r = g.device->Reset(&pp);
  if (r != kOk) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("Reset() Failed: %X\n", uint32_t(r));
    // The fallback is written to the pending values too, so the next reset does not start with the
    // settings that just failed.
    g.pendingSwapEffect = pp.swapEffect = SWAPEFFECT_DISCARD;
    g.pendingMultiSample = pp.multiSampleType = 0;
    Log("Change SWAP+Multisample type effect, try Reset() again");
    if (g.device->Reset(&pp) != kOk) return false;
  }
  if (pending) {
    g_Matrices.viewport.width = uint32_t(g.pendingWindowWidth);
    g_Matrices.viewport.height = uint32_t(g.pendingWindowHeight);
    GR_D3D_SetScreenArea(g.pendingWindowWidth, g.pendingWindowHeight);
    // The new screen texture takes the waiting size as well, so it matches the viewport set above.
    texW = g.pendingWindowWidth;
    texH = g.pendingWindowHeight;
  }
  if (!g.fullScreen) {
    Log("WindowedMode: Setup window prefs");
    if (pending) g.screenWidth = g.pendingWindowWidth, g.screenHeight = g.pendingWindowHeight;
    g.clientWidth = g.backBufferWidth = g.screenWidth;
    g.clientHeight = g.backBufferHeight = g.screenHeight;
    platform::Window_SetClientSize(g.screenWidth, g.screenHeight, g.keepPosition);
    // The request to keep the position holds for one reset only.
    g.keepPosition = false;
  } else if (pending) {
    g.screenWidth = g.pendingWindowWidth;
    g.screenHeight = g.pendingWindowHeight;
  }
  if (hadScreen) {
    Log("Recreate screen texture");
    g.screenTexture = GR_PlatformTexture_Create(texW, texH, 1, 1 | 2, 6);
    // In the middle of a frame the new texture has to be bound again, because the targets were
    // reset at the top. This repeats what GR_D3D_BeginScene does, so GR_D3D_EndScene still finds
    // one pushed level.
    if (g.sceneDepth > 0 && g.screenTexture) {
      GR_D3D_PushRenderTargets();
      GR_D3D_SetRenderTarget(0, g.screenTexture);
    }
  }
  Graphics::Clear(0, 1.0f, 0, 7);
  // The waiting size is dropped only on success; the early returns above keep it for the next
  // attempt.
  g.pendingWindowWidth = g.pendingWindowHeight = -1;
  Log("--Reset End");
  GR_D3D_SettingsInit();
  return true;
}

bool Graphics::Reset() {
  Log("Free all surfaces");
  // Surfaces go first, while the device that holds them has not yet been reset.
  if (g_GraphicsHooks.freeAllSurfaces) g_GraphicsHooks.freeAllSurfaces();
  Log("Graphics::Reset()");
  if (!WindowedMode()) return false;
  Log("Graphics::Clear()");
  Graphics::Clear(0, 1.0f, 0, 7);
  Log("D3D Settings Init");
  GR_D3D_SettingsInit();
  return true;
}

void GR_D3D_LeaveFullScreen() {
  GR_Window_ShowPending();
  if (!g_Graphics.fullScreen) return;
  // Must be cleared before WindowedMode, which reads it to choose the style and size.
  g_Graphics.fullScreen = false;
  bool ended = false;
  if (g_Graphics.sceneDepth > 0) {
    // An open frame is closed without being presented and a new one is started after the reset, so
    // drawing can go on in the caller.
    GR_D3D_EndFrame(false);
    ended = true;
  }
  WindowedMode();
  if (ended) GR_D3D_StartFrame();
}

void GR_D3D_SetAntialias(int samples) {
  // Only the low byte counts, so 258 is taken as 2. The choice is stored here and takes effect at
  // the next reset.
  uint8_t s = uint8_t(samples);
  if (s == 2 || s == 4 || s == 8 || s == 16) {
    g_Graphics.pendingMultiSample = s;
    g_Graphics.pendingSwapEffect = SWAPEFFECT_DISCARD;
  } else {
    g_Graphics.pendingMultiSample = 0;
    g_Graphics.pendingSwapEffect = SWAPEFFECT_COPY;
  }
}

// Takes effect at the next reset, when the presentation interval is worked out again.
void GR_D3D_SetVSync(bool on) { g_Graphics.vsync = on; }

bool GR_D3D_CheckShaderModel() {
  return g_Graphics.caps.vertexShaderVersion >= 0x200 && g_Graphics.caps.pixelShaderVersion >= 0x200;
}

void GR_D3D_ShowError(const char* text) {
  if (Core_ErrorLog()) Core_ErrorLog()->Output("%s\n", text);
  ShowMessageBox(text);
}

void GR_D3D_FreeScreenTexture() {
  GR_PlatformTexture_Free(g_Graphics.screenTexture);
  // Creation and reset test this pointer to decide whether there is a texture to free, so it must
  // not keep the old address.
  g_Graphics.screenTexture = nullptr;
  if (g_GraphicsHooks.profilerSummary) g_GraphicsHooks.profilerSummary();
}

void GR_D3D_Shutdown() {
  // Shaders, targets and vertex buffers belong to the device, so they are let go before it is
  // released.
  Shader_DeviceLost();
  GR_D3D_ResetRenderTargets();
  GR_D3D_FreeVertexBuffers();
  SafeRelease(g_Graphics.device);
}

void GR_D3D_PostInit() {}

int GR_D3D_GetScreenWidth() { return g_Graphics.screenWidth; }
int GR_D3D_GetScreenHeight() { return g_Graphics.screenHeight; }

int GR_Display_GetWidth() { return platform::Display_GetScreenWidth(); }
int GR_Display_GetHeight() { return platform::Display_GetScreenHeight(); }

int GR_Display_GetFrequency() {
  platform::DisplayMode m;
  return platform::Display_GetCurrentMode(&m) ? m.refreshRate : -1;
}

int GR_Display_GetColourDepth() {
  platform::DisplayMode m;
  return platform::Display_GetCurrentMode(&m) ? m.bitsPerPixel : -1;
}

// Makes the same call as GR_Display_SetAll but with false as the last argument, and leaves the
// device alone.
bool GR_Display_TestAll(int w, int h, int f, int bits) { return platform::Display_ChangeMode(w, h, f, bits, false); }

bool GR_Display_SetAll(int w, int h, int f, int bits) {
  bool ok = platform::Display_ChangeMode(w, h, f, bits, true);
  // The device is reset even when the mode change failed; the result tells only about the mode
  // change.
  Graphics::Reset();
  return ok;
}

// This and the next two pass 0 for each value they were not given.
bool GR_Display_SetSize(int w, int h) { return GR_Display_SetAll(w, h, 0, 0); }
bool GR_Display_SetFrequency(int f) { return GR_Display_SetAll(0, 0, f, 0); }
bool GR_Display_SetColourDepth(int bits) { return GR_Display_SetAll(0, 0, 0, bits); }

int GR_Display_GetMouseX() {
  int x, y;
  platform::Display_GetCursorPosition(&x, &y);
  return x;
}

int GR_Display_GetMouseY() {
  int x, y;
  platform::Display_GetCursorPosition(&x, &y);
  return y;
}

void GR_Display_SetMouse(int x, int y) {
  // The cursor is moved only while the window-active byte is set.
  if (g_Graphics.sharedSection[1]) platform::Display_SetCursorPosition(x, y);
}
