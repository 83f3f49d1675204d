// The texture table: scripts and resources name textures by a small id, the index of a slot.
// Free slots are reused lowest first. Whole or partial textures (surfaces) are drawn as textured
// quads handed to the vertex batcher.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/texture_page_entry.h"  // TexturePageImage
#include "gfx/platform_texture.h"  // GR_Texture_GetMaxSize

struct PlatformTexture;
class CBitmap32;

struct TextureEntry {
  PlatformTexture* texture = nullptr;
  int16_t width = 0, height = 0;                  // the image size
  float reciprocalWidth = 0, reciprocalHeight = 0;  // of the texture that holds the image
  bool inUse = false;
};

struct TextureTableState {
  std::vector<std::unique_ptr<TextureEntry>> entries;  // entries never move once made
  // The draw alpha that plain texture draws use (draw_set_alpha).
  float drawAlpha = 1.0f;
};
// Made on first use, so that tables built before it (fonts, text) are destroyed after it.
inline TextureTableState& Texture_State() {
  static TextureTableState state;
  return state;
}

int GR_Texture_AllocSlot();
int GR_Texture_Create(int width, int height, bool renderTarget);
int GR_Texture_Wrap(PlatformTexture* texture, int width, int height);
int GR_Texture_CreateFromPixels(int width, int height, const void* data, uint32_t byteSize);
int GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
// w x h 32-bit pixels (B, G, R, A bytes), rows top-down.
int GR_Texture_CreateFromPixels(int width, int height, const uint32_t* pixels);
// An encoded texture page of the game data (PNG, "RAW ", DDS). The data are copied before
// decoding, so the caller's bytes are never written; the slot is taken even when no device
// texture can be made.
int GR_Texture_CreateFromChunk(const uint8_t* data, uint32_t size, uint32_t unused, bool flag);
// Every page of the game data at once: ids[i] is what GR_Texture_CreateFromChunk gives for page
// i. PNG pages decode on worker threads and keep no CPU copy; read-backs read the device texture.
void GR_Texture_CreateFromChunks(const TexturePageImage* pages, int32_t count, int32_t* ids);
// Begins decoding those pages (before the device opens is fine); the next
// GR_Texture_CreateFromChunks given the same pages takes over what has been decoded.
void GR_Texture_StartChunks(const TexturePageImage* pages, int32_t count);
bool GR_Texture_Exists(int id);
void GR_Texture_Free(int id);
// The used fraction of the texture; 1 for an id not in use.
float GR_Texture_GetWidth(int id);
float GR_Texture_GetHeight(int id);
PlatformTexture* GR_Texture_GetPlatform(int id);
// Null for an id not in use. Inline: every page draw asks.
inline const TextureEntry* GR_Texture_GetEntry(int id) {
  const auto& e = Texture_State().entries;
  if (id < 0 || size_t(id) >= e.size() || !e[id] || !e[id]->inUse) return nullptr;
  return e[id].get();
}
inline const TextureEntry* GR_Texture_Get(int id) { return GR_Texture_GetEntry(id); }
int GR_Texture_Count();  // slots, used or free
// draw_texture_flush: every surface record becomes free (their textures stay).
void GR_Texture_Flush();
// Frees the entries, not their platform textures (device creation).
void GR_Texture_ResetTable();
// Releases every platform texture in use, then the entries.
void GR_Texture_FreeAll();

// colour 0xBBGGRR and alpha 0..1 as a vertex colour 0xAARRGGBB.
uint32_t GR_MakeVertexColour(uint32_t colour, float alpha);

// Angles in radians. False (nothing drawn) for an id not in use.
bool GR_Texture_Draw(int id, float x, float y);
bool GR_Texture_DrawExt(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawTiled(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha);
