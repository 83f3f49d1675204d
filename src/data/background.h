// Backgrounds: single images for room backgrounds, tiles and drawing, and the background table.
// A game-data background shows a texture-page entry; nothing is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/picture.h"
#include "core/texture_page_entry.h"
#include "data/game_data.h"
#include "data/resource_image.h"

class CBackground {
 public:
  CBackground() = default;
  ~CBackground();  // frees the texture it made
  CBackground(const CBackground&) = delete;
  CBackground& operator=(const CBackground&) = delete;

  // False when the record does not lie inside the chunk or its entry outside the file.
  bool LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd);
  void CopyFrom(const CBackground& source);
  // A run-time image: prepared as asked, clamped to the largest texture (an oversized image
  // becomes opaque red of the clamped size, with a log line), then made a texture.
  void CreateFromImage(ResourceImage image, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
  // One colour (0xBBGGRR), opaque.
  void CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload);
  // w x h (at least 1 x 1) filled by ResourceImage_Gradient.
  void CreateGradient(int32_t width, int32_t height, uint32_t c1, uint32_t c2, int32_t kind, bool preload);
  // False (with the log line) unless both backgrounds own images.
  bool SetAlphaFromBackground(const CBackground& source);
  void Clear();

  // The entry that shows the image: the game data's, or the one made for a run-time image.
  const TexturePageEntry* Entry() const { return entry != nullptr ? entry : ownEntry.get(); }
  // The image as the draws place it (gfx/picture_draw.h): from its top-left, never culled, a
  // refused draw not logged.
  Picture WholePicture() const {
    return {Entry(), 0, 0, static_cast<float>(width), static_cast<float>(height), -1, nullptr};
  }

  int32_t width = 0, height = 0;  // the entry's full image, 0 x 0 without one
  bool transparent = false, smooth = false, preload = false;
  int32_t texture = -1;  // a texture of its own (run-time backgrounds), -1 when none
  const TexturePageEntry* entry = nullptr;
  ResourceImage bitmap;  // run-time backgrounds only
  std::unique_ptr<TexturePageEntry> ownEntry;  // shows the run-time texture

 private:
  void MakeTexture();
};

// ---- the background table ----
void Background_Init();  // deletes every background (start of the full pass)
bool Background_Load(const GameDataView& file, const GameDataChunk& chunk);
int32_t Background_Count();
bool Background_Exists(int32_t index);
const char* Background_Name(int32_t index);  // "<undefined>" when not valid
int32_t Background_Find(const char* name);
CBackground* Background_Data(int32_t index);  // range check only
int32_t Background_CreateEmpty();             // "__newbackground<index>"
bool Background_Delete(int32_t index);
int32_t Background_Duplicate(int32_t index);  // -1 for a bad source
bool Background_Assign(int32_t destination, int32_t source);
// From a file (save area first, then the game folder): -1 when it cannot be read or decoded.
// A URL appends an empty background and returns its index.
int32_t Background_Add(const char* name, bool removeBackground, bool smooth, bool preload);
bool Background_Replace(int32_t index, const char* name, bool removeBackground, bool smooth, bool preload);
void Background_Shutdown();
