// The texture-page entries of the game data (TPAG) as an owned table, and the texture pages
// themselves (TXTR), which become textures of the graphics layer. Resources hold pointers to the
// owned entries, so the texture ids that TXTR_Load writes reach them all.
#pragma once

#include <cstdint>

#include "core/texture_page_entry.h"
#include "data/game_data.h"
#include "data/resource_image.h"

// The graphics services resources use: textures from page images and from pixels, their release,
// and image decoding (pixels as 32-bit words, bytes blue, green, red, alpha, rows top first).
// Registered by the composition root. Without them pages and run-time images get texture id -1
// and image files do not decode.
struct TexturePageHooks {
  // Every page at once (their decoding may run in parallel): ids[i] for page i.
  void (*createFromChunks)(const TexturePageImage* pages, int32_t count, int32_t* ids) = nullptr;
  // The same pages' decoding may begin early (before the device opens): createFromChunks then
  // takes it over.
  void (*startChunks)(const TexturePageImage* pages, int32_t count) = nullptr;
  int32_t (*createFromPixels)(int32_t width, int32_t height, const uint32_t* pixels) = nullptr;
  void (*freeTexture)(int32_t id) = nullptr;
  bool (*decodeImage)(const void* data, uint32_t size, uint32_t** pixels, int* width, int* height) = nullptr;
  void (*freeImage)(uint32_t* pixels) = nullptr;
  // The w x h block at x, y of a texture into `pixels` (w x h words); false when it cannot be read.
  bool (*readPixels)(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* pixels) = nullptr;
  int32_t maxTextureSize = 4096;
};
void TexturePages_SetHooks(const TexturePageHooks& hooks);
const TexturePageHooks& TexturePages_Hooks();
// Texture services through the hooks (-1 / nothing without them).
int32_t Resource_CreateTexture(int32_t width, int32_t height, const uint32_t* pixels);
void Resource_FreeTexture(int32_t id);
// The w x h image a texture-page entry shows, read back from its page: the entry's trimmed
// rectangle at its place in the image, the rest transparent. False without a page to read.
bool TexturePages_ReadEntryImage(const TexturePageEntry* e, int32_t w, int32_t h, ResourceImage* out);

// The entry whose record starts at that file offset, read once and kept (stable address until
// the table is reset). Null when the 22 bytes do not lie inside the file.
const TexturePageEntry* TexturePages_EntryAt(const GameDataView& file, uint32_t offset);
int32_t TexturePages_EntryCount();

bool TPAG_Load(const GameDataView& file, const GameDataChunk& chunk);
bool TXTR_Load(const GameDataView& file, const GameDataChunk& chunk);
// Begins decoding the texture pages of the game data's TXTR chunk (after the header pass), so
// that TXTR_Load finds them done or under way. Nothing for data without a good TXTR chunk.
void TexturePages_StartDecoding();
// The texture id of page i, -1 when there is none.
int32_t TexturePages_PageTexture(int32_t page);
int32_t TexturePages_PageCount();
// Frees the page textures and forgets every entry (start of the full pass).
void TexturePages_Reset();
// Forgets the entries and page ids without freeing textures (shutdown: the texture table is
// released as a whole with the device).
void TexturePages_Forget();
