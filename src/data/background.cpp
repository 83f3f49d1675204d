/*
 * Fills backgrounds from two kinds of source and keeps them in one table reached by index. A
 * game-data record only points at a texture-page entry, while files, plain colours, gradients and
 * readable copies end as pixels in bitmap, from which MakeTexture builds a texture and an entry of
 * the background's own. The run-time creators call Clear first, so the old texture is released and
 * entry is null, which lets Entry() fall through to ownEntry.
 */
#include "data/background.h"

#include <algorithm>
#include <memory>

#include "core/console.h"
#include "data/resource_table.h"
#include "data/texture_pages.h"

namespace {

struct BackgroundState {
  ResourceTable<CBackground> table{"background", "__newbackground"};
};

BackgroundState& S() {
  static BackgroundState state;
  return state;
}

}  // namespace

bool CBackground::LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd) {
  // A record is 20 bytes: three flags at offsets 4, 8 and 12 and the entry's reference at 16. The
  // sum is made in 64 bits because a record near the top of the 32-bit range would wrap round and
  // pass the test.
  if (record < chunkStart || uint64_t{record} + 20 > chunkEnd) return false;
  uint32_t flags[3], ref = 0;
  for (uint32_t i = 0; i < 3; ++i) file.U32(record + 4 + 4 * i, &flags[i]);
  file.U32(record + 16, &ref);
  transparent = flags[0] != 0;
  smooth = flags[1] != 0;
  preload = flags[2] != 0;
  texture = -1;
  entry = nullptr;
  width = height = 0;
  // A zero reference is valid: the background loads with no entry and stays 0 x 0.
  if (ref != 0) {
    entry = TexturePages_EntryAt(file, ref);
    if (entry == nullptr) return false;
    width = entry->boundingWidth;
    height = entry->boundingHeight;
  }
  return true;
}

CBackground::~CBackground() { Resource_FreeTexture(texture); }

void CBackground::MakeTexture() {
  Resource_FreeTexture(texture);
  texture = Resource_CreateTexture(bitmap.width, bitmap.height, bitmap.pixels.data());
  ownEntry = std::make_unique<TexturePageEntry>();
  // The image fills its texture exactly, so the source, target and bounding sizes are all the
  // bitmap's. bitmap must be complete before this runs.
  ownEntry->width = ownEntry->targetWidth = ownEntry->boundingWidth = static_cast<int16_t>(bitmap.width);
  ownEntry->height = ownEntry->targetHeight = ownEntry->boundingHeight = static_cast<int16_t>(bitmap.height);
  ownEntry->texture = static_cast<int16_t>(texture);
}

void CBackground::Clear() {
  Resource_FreeTexture(texture);
  texture = -1;
  ownEntry.reset();
  bitmap = ResourceImage();
  entry = nullptr;
  width = height = 0;
  transparent = smooth = preload = false;
}

void CBackground::CopyFrom(const CBackground& source) {
  Clear();
  width = source.width;
  height = source.height;
  transparent = source.transparent;
  smooth = source.smooth;
  preload = source.preload;
  bitmap = source.bitmap;
  // A game-data background's image is read back from its page, so the copy can be changed; where
  // it cannot be read (no device) the copy shows the same entry.
  if (bitmap.Empty() && !TexturePages_ReadEntryImage(source.entry, width, height, &bitmap)) {
    entry = source.entry;
    return;
  }
  // A texture is never shared: each background frees its own.
  if (!bitmap.Empty()) MakeTexture();
}

void CBackground::CreateFromImage(ResourceImage image, bool removeBackground, bool smooth_, bool preload_,
                                  bool keepAlpha) {
  // image was passed by value, so clearing this background cannot destroy the pixels about to be
  // used.
  Clear();
  transparent = removeBackground;
  smooth = smooth_;
  preload = preload_;
  const int32_t limit = TexturePages_Hooks().maxTextureSize;
  // With a limit of 4096, a 5000 x 300 image becomes 4096 x 300 of solid red; the original pixels
  // are dropped, not scaled or cropped.
  if (image.width > limit || image.height > limit) {
    Core_GeneralLog()->Output(
        "Error creating background: image width or height exceeds maximum texture size of %d\n", limit);
    image.width = std::min(image.width, limit);
    image.height = std::min(image.height, limit);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0xFFFF0000u);
  }
  ResourceImage_Prepare(&image, removeBackground, smooth_, keepAlpha);
  width = image.width;
  height = image.height;
  bitmap = std::move(image);
  MakeTexture();
}

void CBackground::CreateGradient(int32_t w, int32_t h, uint32_t c1, uint32_t c2, int32_t kind, bool preload_) {
  Clear();
  preload = preload_;
  const int32_t limit = TexturePages_Hooks().maxTextureSize;
  bitmap = ResourceImage_Gradient(std::min(w, limit), std::min(h, limit), c1, c2, kind);
  // Read back from the finished bitmap, since its size can differ from the w and h asked for.
  width = bitmap.width;
  height = bitmap.height;
  MakeTexture();
}

bool CBackground::SetAlphaFromBackground(const CBackground& source) {
  // A background loaded from game data has an empty bitmap, so it is refused here until CopyFrom
  // has read its pixels back.
  if (bitmap.Empty() || source.bitmap.Empty()) {
    Core_GeneralLog()->Output("Both bitmaps need to be duplicated first\n");
    return false;
  }
  ResourceImage_SetAlphaFrom(&bitmap, source.bitmap);
  Resource_FreeTexture(texture);
  MakeTexture();
  return true;
}

void CBackground::CreateColour(int32_t w, int32_t h, uint32_t colour, bool preload_) {
  Clear();
  preload = preload_;
  // Tested after Clear, so a size below 1 still discards the old image and leaves the background
  // empty.
  if (w < 1 || h < 1) return;
  const int32_t limit = TexturePages_Hooks().maxTextureSize;
  width = std::min(w, limit);
  height = std::min(h, limit);
  // Swaps red and blue and sets full alpha: 0x123456 becomes 0xFF563412.
  const uint32_t argb = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(static_cast<size_t>(width) * height, argb);
  MakeTexture();
}

void Background_Init() { S().table.Clear(); }

bool Background_Load(const GameDataView& file, const GameDataChunk& chunk) { return S().table.Load(file, chunk); }

int32_t Background_Count() { return S().table.Count(); }
bool Background_Exists(int32_t index) { return S().table.Exists(index); }
const char* Background_Name(int32_t index) { return S().table.Name(index); }
int32_t Background_Find(const char* name) { return S().table.Find(name); }
CBackground* Background_Data(int32_t index) { return S().table.Data(index); }
int32_t Background_CreateEmpty() { return S().table.AddEmpty(); }
bool Background_Delete(int32_t index) { return S().table.Delete(index); }

int32_t Background_Duplicate(int32_t index) { return S().table.Duplicate(index); }
bool Background_Assign(int32_t destination, int32_t source) { return S().table.Assign(destination, source); }

int32_t Background_Add(const char* name, bool removeBackground, bool smooth, bool preload) {
  const int32_t index = Background_CreateEmpty();
  // The slot is appended before the name is looked at, so a URL can return a valid index whose
  // background has no image yet.
  if (ResourceImage_IsUrl(name)) return index;
  ResourceImage image;
  if (!ResourceImage_LoadFile(name, &image)) {
    // Takes back the slot appended above, so a failed load leaves no empty background behind.
    S().table.RemoveLast();
    return -1;
  }
  Background_Data(index)->CreateFromImage(std::move(image), removeBackground, smooth, preload, !removeBackground);
  return index;
}

bool Background_Replace(int32_t index, const char* name, bool removeBackground, bool smooth, bool preload) {
  CBackground* background = S().table.Ensure(index);
  if (background == nullptr) return false;
  if (ResourceImage_IsUrl(name)) return false;
  ResourceImage image;
  // Returning before CreateFromImage keeps the present image when the new file cannot be loaded.
  if (!ResourceImage_LoadFile(name, &image)) return false;
  background->CreateFromImage(std::move(image), removeBackground, smooth, preload, !removeBackground);
  return true;
}

void Background_Shutdown() { S().table.Clear(); }
