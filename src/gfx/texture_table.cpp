#include "gfx/texture_table.h"

#include <vector>

#include "gfx/platform_texture.h"

namespace {

struct TextureTableState {
  std::vector<TextureEntry> entries;
};

TextureTableState& Table() {
  static TextureTableState state;
  return state;
}

TextureEntry* Slot(int32_t id) {
  auto& e = Table().entries;
  if (id < 0 || static_cast<size_t>(id) >= e.size() || !e[id].inUse) return nullptr;
  return &e[id];
}

int32_t Fill(int32_t id, PlatformTexture* t, int width, int height, int texWidth, int texHeight) {
  TextureEntry& e = Table().entries[id];
  e.texture = t;
  e.width = static_cast<int16_t>(width);
  e.height = static_cast<int16_t>(height);
  e.reciprocalWidth = texWidth > 0 ? 1.0f / static_cast<float>(texWidth) : 1.0f;
  e.reciprocalHeight = texHeight > 0 ? 1.0f / static_cast<float>(texHeight) : 1.0f;
  return id;
}

}  // namespace

int32_t GR_Texture_AllocSlot() {
  auto& e = Table().entries;
  for (size_t i = 0; i < e.size(); ++i) {
    if (!e[i].inUse) {
      e[i] = TextureEntry();
      e[i].inUse = true;
      return static_cast<int32_t>(i);
    }
  }
  e.emplace_back();
  e.back().inUse = true;
  return static_cast<int32_t>(e.size() - 1);
}

int32_t GR_Texture_CreateFromChunk(const uint8_t* data, uint32_t size, uint32_t /*unused*/, bool /*flag*/) {
  int32_t id = GR_Texture_AllocSlot();
  if (data == nullptr || size == 0) return id;
  // The decoder may rewrite its input (raw pages swap their bytes); the caller's bytes are the
  // game-data image, which stays untouched.
  std::vector<uint8_t> copy(data, data + size);
  ImageDescription desc;
  PlatformTexture* t = GR_PlatformTexture_CreateFromMemory(copy.data(), size, &desc, 6);
  return Fill(id, t, desc.width, desc.height, desc.width, desc.height);
}

int32_t GR_Texture_CreateFromPixels(int32_t width, int32_t height, const uint32_t* pixels) {
  int32_t id = GR_Texture_AllocSlot();
  ImageDescription desc;
  PlatformTexture* t = pixels ? GR_PlatformTexture_CreateFromPixels(pixels, width, height, &desc) : nullptr;
  int tw = t ? t->Width() : width, th = t ? t->Height() : height;
  return Fill(id, t, width, height, tw, th);
}

bool GR_Texture_Exists(int32_t id) { return Slot(id) != nullptr; }

const TextureEntry* GR_Texture_Get(int32_t id) { return Slot(id); }

PlatformTexture* GR_Texture_GetPlatform(int32_t id) {
  TextureEntry* e = Slot(id);
  return e ? e->texture : nullptr;
}

void GR_Texture_Free(int32_t id) {
  TextureEntry* e = Slot(id);
  if (e == nullptr) return;
  GR_PlatformTexture_Free(e->texture);
  *e = TextureEntry();
}

int32_t GR_Texture_Count() { return static_cast<int32_t>(Table().entries.size()); }

void GR_Texture_ResetTable() { Table().entries.clear(); }

void GR_Texture_FreeAll() {
  for (TextureEntry& e : Table().entries)
    if (e.inUse) GR_PlatformTexture_Free(e.texture);
  Table().entries.clear();
}
