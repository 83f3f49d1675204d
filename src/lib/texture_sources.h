// Where the texture built-ins find the textures of resources: sprites, backgrounds and fonts
// live in areas the library does not include, and texture-page handles are the drawing layer's.
// The runner wiring fills these; an empty entry means "no such resource".
#pragma once

#include <cstdint>

class CInstance;

struct TextureSourceOps {
  // False when the resource does not exist; otherwise its texture handle (-1: none; a sprite
  // takes the frame subimage modulo its frame count, negative values wrapping).
  bool (*spriteTexture)(int32_t sprite, int32_t subimage, int32_t* handle) = nullptr;
  bool (*backgroundTexture)(int32_t background, int32_t* handle) = nullptr;
  bool (*fontTexture)(int32_t font, int32_t* handle) = nullptr;
  // The texture-page entry a handle names: its position on the page, its drawn (target) size and
  // the size of the page's texture. False when the handle names no entry.
  bool (*pageEntry)(int32_t handle, int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t* pageWidth,
                    int32_t* pageHeight) = nullptr;
  // The calling instance's image_index (the frame of a negative subimage).
  double (*imageIndex)(CInstance* self) = nullptr;
};

void TextureSources_Set(const TextureSourceOps* ops);  // null clears; the table is copied
