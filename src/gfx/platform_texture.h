// Device textures with the engine's CPU copy of their pixels (texture pages and render targets
// keep none), render targets with their own colour and depth surfaces, the render-target stack, and the images
// built into the program.
#pragma once

#include <cstdint>

#include "gfx/device.h"

struct PlatformTexture {
  enum : uint32_t { DRAWN_SINCE_SAMPLED = 0x1, POOL_DEFAULT_FLAG = 0x08, POOL_MANAGED_FLAG = 0x10 };
  uint32_t formatCode = 0;
  uint32_t packedSize = 0;  // width-1 bits 0-12, height-1 bits 13-25, levels-1 bits 26-31
  uint32_t flags = 0;
  gfx::ITexture* texture = nullptr;
  gfx::ISurface* colourSurface = nullptr;
  gfx::ISurface* depthSurface = nullptr;
  void* cpuBlock = nullptr;   // the allocation
  uint8_t* cpuPixels = nullptr;  // aligned to 16 bytes
  PlatformTexture* next = nullptr;

  int Width() const { return int(packedSize & 0x1FFF) + 1; }
  int Height() const { return int((packedSize >> 13) & 0x1FFF) + 1; }
  int RowBytes() const { return Width() * (formatCode == 11 ? 2 : 4); }
};

struct ImageDescription {
  int width = 0, height = 0, bitsPerPixel = 0, mipLevels = 0;
  uint32_t formatCode = 0;
  int32_t resourceType = -1;
  uint32_t fileFormat = 0;
};

extern PlatformTexture*& g_PlatformTextures;  // newest first

uint32_t GR_PlatformTexture_D3DFormat(uint32_t formatCode);
// flags: 1 a render target; 2 with it, the screen, copied to the window every frame.
PlatformTexture* GR_PlatformTexture_Create(int width, int height, int mipLevels, uint32_t flags, uint32_t formatCode);
PlatformTexture* GR_PlatformTexture_CreateFromPixels(const uint32_t* pixels, int width, int height,
                                                     ImageDescription* description);
PlatformTexture* GR_PlatformTexture_CreateFromMemory(void* data, uint32_t size, ImageDescription* description,
                                                     uint32_t formatCode);
// A texture filled once and after that only sampled (and read back from the device when asked):
// texture pages of the game data. Begin (any time, even before the device is open) gives a
// staging area in memory of the texture's power-of-two size whose rows any thread may then
// fill; what lies beside the image is zero. Its memory is not touched before that, so the
// thread that fills it pays for its new pages. Prepare (main thread, device open) makes the
// default-pool device texture ahead, while the rows are still being filled: making one costs
// about as much as filling it. End (main thread) sends the rows to it (making it if Prepare did
// not) and returns a texture with no CPU copy (null when the device refuses), kept in the rows'
// byte order so that sending them is a plain copy; the staging area
// stays in `fill`, and the next Begin with the same fill uses it again when the size allows
// (new memory costs far more to fill than used memory). Cancel frees both.
struct StaticTextureFill {
  uint8_t* rows = nullptr;  // B, G, R, A bytes; owned
  size_t pitch = 0;
  int width = 0, height = 0;                // the image
  int textureWidth = 0, textureHeight = 0;  // the staging area
  gfx::ITexture* texture = nullptr;         // made by Prepare, owned until End
};
bool GR_PlatformTexture_BeginStatic(int width, int height, StaticTextureFill* fill);
void GR_PlatformTexture_PrepareStatic(StaticTextureFill* fill);
PlatformTexture* GR_PlatformTexture_EndStatic(StaticTextureFill* fill);
void GR_PlatformTexture_CancelStatic(StaticTextureFill* fill);
void GR_PlatformTexture_SetBuiltinTable(const void* table, uint32_t tableSize);
PlatformTexture* GR_PlatformTexture_CreateBuiltin(int index);
// Copies a w x h image (rows of `pitch` bytes) into the CPU copy and sends the whole level.
bool GR_PlatformTexture_Upload(PlatformTexture* t, const void* pixels, int width, int height, int pitch);
bool GR_PlatformTexture_UpdateRegion(PlatformTexture* t, int x, int y, int width, int height);
void GR_PlatformTexture_ResolveTarget(PlatformTexture* t);
void GR_PlatformTexture_Free(PlatformTexture* t);
void GR_PlatformTexture_FlushHook(PlatformTexture* t);
void GR_D3D_SetTexture(int stage, PlatformTexture* t);
bool GR_D3D_SetRenderTarget(int slot, PlatformTexture* t);
bool GR_D3D_PushRenderTargets();
bool GR_D3D_PopRenderTargets();
void GR_D3D_ResetRenderTargets();
void GR_D3D_DiscardRenderTargets();
int GR_D3D_RenderTargetDepth();
int GR_Texture_GetMaxSize();
