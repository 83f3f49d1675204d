// Scripts name a rectangle on a texture page (a sprite frame, a background, a font's glyphs) by a
// handle from 16385 up, so that it never collides with a texture id. A handle is given out on
// first need and stays valid for the run; a number that names no entry is refused.
#pragma once

#include <cstdint>

struct TexturePageEntry;

constexpr int32_t kTexturePageHandleBase = 16385;

// The handle of the entry (the same entry always gets the same handle); -1 for null.
int32_t GR_Texture_PageHandle(const TexturePageEntry* entry);
// The entry a handle names; null for any other number.
const TexturePageEntry* GR_Texture_PageEntryFromHandle(int32_t handle);
// Forgets every handle (the entries are released with the game data).
void GR_Texture_ResetPageHandles();
