// The single graphics device of the runner: creation from the game's header switches, the
// screen render texture every frame is drawn into, resets, frames and presentation, and the
// display built-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/header_info_flags.h"
#include "gfx/device.h"

struct PlatformTexture;


struct AdapterRecord {
  uint32_t ordinal = 0;
  std::string description, deviceName;
  int desktopWidth = 640, desktopHeight = 480, desktopBits = 8, desktopRefresh = 60;
};

struct GraphicsDeviceState {
  gfx::IDevice* device = nullptr;
  bool plainD3D9 = true;  // textures and buffers use the managed pool
  gfx::PresentParameters presentParams;
  uint32_t pendingMultiSample = 0;
  uint32_t pendingSwapEffect = gfx::SWAPEFFECT_COPY;
  bool vsync = false;
  gfx::Caps caps;
  uint32_t multiSampleMask = 0;  // display_aa
  int renderTargetCount = 1;
  int screenWidth = 0, screenHeight = 0;  // the game screen: size of the screen render texture
  int backBufferWidth = 0, backBufferHeight = 0;
  int clientWidth = 0, clientHeight = 0;
  int pendingWindowWidth = -1, pendingWindowHeight = -1;
  bool keepPosition = false;
  bool fullScreen = false;
  bool keepAspect = false;
  bool interpolation = true;
  bool resetRequest = false;
  bool manualClear = false;
  bool smallBuffers = false;
  bool softwareSwitch = false, intelSwitch = false, vanillaSwitch = false;
  uint32_t infoFlags = 0;
  PlatformTexture* screenTexture = nullptr;
  std::vector<AdapterRecord> adapters;
  // Frame state.
  int sceneDepth = 0;
  bool firstShow = true;
  int64_t presentTime = 0;  // microseconds spent in the last present
  // Per-frame counters for the profiler.
  int textureChanges = 0, drawCalls = 0;
  // Byte 0: full-screen state; byte 1: window-active flag.
  uint8_t sharedSection[8] = {0, 1};
};

extern GraphicsDeviceState& g_Graphics;  // in the graphics state

// Makes the OpenGL device on the game window: the device GR_D3D_CreateDevice makes unless
// GraphicsHooks.makeDevice names another (tests make a RecordingDevice).
gfx::IDevice* GR_D3D_CreateGlDeviceOnWindow(gfx::PresentParameters* params);
// Command-line switches "-software", "-intel" and "-vanillaGFX".
void GR_D3D_SetCommandLineSwitches(bool software, bool intel, bool vanillaGFX);

bool GR_D3D_Init(int width, int height, uint32_t infoFlags);
bool GR_D3D_CreateDevice(int width, int height, uint32_t infoFlags);
void GR_D3D_EnumerateAdapters();
void GR_D3D_CheckIntel();
bool WindowedMode();
void GR_D3D_LeaveFullScreen();
void GR_D3D_SetAntialias(int samples);
void GR_D3D_SetVSync(bool on);
bool GR_D3D_CheckShaderModel();
void GR_D3D_ShowError(const char* text);
void GR_D3D_FreeScreenTexture();
void GR_D3D_Shutdown();
void GR_D3D_PostInit();
int GR_D3D_GetScreenWidth();
int GR_D3D_GetScreenHeight();

namespace Graphics {
bool Reset();
// flags: bit 0 colour, bit 1 depth, bit 2 stencil; colour is BGR with alpha in the top byte.
void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
}  // namespace Graphics

// Display built-ins.
int GR_Display_GetWidth();
int GR_Display_GetHeight();
int GR_Display_GetFrequency();
int GR_Display_GetColourDepth();
bool GR_Display_TestAll(int width, int height, int frequency, int bits);
bool GR_Display_SetAll(int width, int height, int frequency, int bits);
bool GR_Display_SetSize(int width, int height);
bool GR_Display_SetFrequency(int frequency);
bool GR_Display_SetColourDepth(int bits);
int GR_Display_GetMouseX();
int GR_Display_GetMouseY();
void GR_Display_SetMouse(int x, int y);

// Frames.
bool GR_D3D_StartFrame();
void GR_D3D_BeginScene();
bool GR_D3D_EndFrame(bool present);
void GR_D3D_EndScene();
bool GR_D3D_Present();
bool GR_Window_ShowPending();
void GR_D3D_GetLetterbox(int* x, int* y);
void GR_D3D_BlitScreen();
