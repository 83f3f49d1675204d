// The texture table: scripts and resources name textures by a small integer, the slot index.
// Each slot holds a platform texture with its image size and the reciprocals of the device
// texture's size (texel to uv). Free slots are reused lowest first.
#pragma once

#include <cstdint>

#include "gfx/platform_texture.h"  // GR_Texture_GetMaxSize


struct TextureEntry {
  PlatformTexture* texture = nullptr;
  int16_t width = 0, height = 0;
  float reciprocalWidth = 1, reciprocalHeight = 1;
  bool inUse = false;
};

// The first slot not in use, else a new slot at the end (zeroed, marked in use).
int32_t GR_Texture_AllocSlot();
// An encoded page image (PNG, "RAW ", DDS); the data are copied before decoding, so the caller's
// bytes are never written. The slot is taken even when the device texture cannot be made.
int32_t GR_Texture_CreateFromChunk(const uint8_t* data, uint32_t size, uint32_t unused, bool flag);
// w x h 32-bit pixels (ARGB in memory order B, G, R, A), rows top-down.
int32_t GR_Texture_CreateFromPixels(int32_t width, int32_t height, const uint32_t* pixels);
bool GR_Texture_Exists(int32_t id);
const TextureEntry* GR_Texture_Get(int32_t id);  // null unless the slot is in use
PlatformTexture* GR_Texture_GetPlatform(int32_t id);
void GR_Texture_Free(int32_t id);
int32_t GR_Texture_Count();
// Forgets every entry without releasing the platform textures (device creation).
void GR_Texture_ResetTable();
// Releases every platform texture in use and empties the table.
void GR_Texture_FreeAll();
