// Sprites: animated images of equally sized frames with an origin, a bounding box, a bounding
// radius and optional per-pixel collision masks, and the sprite table that holds them by index.
// Sprites of the game data show their frames straight from texture-page entries and keep no
// pixels, only their unpacked masks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/picture.h"
#include "core/texture_page_entry.h"
#include "data/game_data.h"
#include "data/resource_table.h"
#include "data/resource_image.h"

enum SpriteBboxMode : int32_t { SPRITE_BBOX_AUTOMATIC = 0, SPRITE_BBOX_FULL = 1, SPRITE_BBOX_MANUAL = 2 };
enum SpriteMaskKind : int32_t { SPRITE_MASK_PRECISE = 0, SPRITE_MASK_RECTANGLE = 1, SPRITE_MASK_ELLIPSE = 2,
                                SPRITE_MASK_DIAMOND = 3 };

// An inclusive pixel rectangle (world or frame coordinates).
struct SpriteBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where and how an instance shows a sprite, for the precise tests.
struct SpritePlacement {
  int32_t frame = 0;
  SpriteBox box;  // the instance's bounding box in the world
  float x = 0, y = 0;
  float xscale = 1, yscale = 1;
  float angle = 0;  // degrees, counter-clockwise on screen
};

class CSprite {
 public:
  CSprite() = default;
  ~CSprite();  // frees the textures it made
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  // Fills the sprite from its SPRT record. False when the record does not lie inside the chunk
  // [chunkStart, chunkEnd) or names entries outside the file.
  bool LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd);

  // A run-time load: the image is a horizontal strip of max(1, frames) frames (or its size
  // cannot hold them: false, the sprite left empty). Makes the frames' textures and entries, the
  // bounding box (automatic mode) and the masks.
  bool LoadFromImage(ResourceImage image, int32_t frames, bool precise, bool removeBackground, bool smooth,
                     int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
  // Copies another sprite: game-data entries are shared, own images are copied with new textures.
  void CopyFrom(const CSprite& source);
  // Frees images, textures, own entries and masks and returns to the constructor's values
  // (name and index kept).
  void Clear();
  // Appends the source's frame images, resized (nearest pixel) to this sprite's size; an empty
  // sprite takes the source's size. Both must own images: false (nothing appended from a source
  // without them) when either does not.
  bool Merge(const CSprite& source, bool* destinationHasImages, bool* sourceHasImages);
  // Each frame's alpha limited by the brightness of the source's frame (i mod its count); nothing
  // when either sprite shows game-data images or the source has none.
  void SetAlphaFromSprite(const CSprite& source);
  // One mask per frame from the frames' alpha (precise and transparent sprites with images).
  void CreateMasks();

  // Frame number modulo the frame count, made non-negative; 0 without frames.
  int32_t FrameIndex(int32_t frame) const;
  // The mask a frame uses (frame modulo the mask count), null without masks.
  const uint8_t* FrameMask(int32_t frame) const;
  // The frame's texture-page entry, null when none. Frames in range (nearly every draw) take
  // the short way here, without the two divisions.
  const TexturePageEntry* FrameEntry(int32_t frame) const {
    if (frame >= 0 && frame < frameCount && static_cast<size_t>(frame) < entries.size()) return entries[frame];
    return WrappedFrameEntry(frame);
  }
  // {target x, target y, target x + width, target y + height} of the frame's entry; all zero for
  // a frame outside the sprite.
  SpriteBox GetFrameBounds(int32_t frame) const;

  void SetOrigin(int32_t x, int32_t y);
  // Accepts 0..2; a changed mode recomputes the box.
  void SetBboxMode(int32_t mode);
  // Taken as the bounding box only in manual mode.
  void ClipBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetPrecise(bool precise);
  // Rebuilds the masks by kind (sprite_collision_mask). Game-data sprites keep no pixels, so for
  // the precise kind their masks become solid over the box; see docs/game-data.md.
  void CollisionMask(bool separate, int32_t bboxMode, const SpriteBox& box, int32_t kind, int32_t tolerance);
  // The bounding radius: the farthest frame corner from the origin, rounded up.
  void ComputeRadius();
  // The box for the current mode: the full frame for mode 1, the union of the solid mask pixels
  // for mode 0 (the full frame without masks); mode 2 keeps the box.
  void ComputeBoundingBox();

  // The frame as the draws place it (gfx/picture_draw.h): culled by the bounding radius, a
  // refused draw logged with the sprite's name; no entry (nothing drawn) without frames.
  Picture FramePicture(int32_t frame) const {
    return {frameCount > 0 ? FrameEntry(frame) : nullptr, static_cast<float>(xOrigin), static_cast<float>(yOrigin),
            static_cast<float>(width),   static_cast<float>(height),   static_cast<float>(boundingRadius),
            name.c_str()};
  }

  // Precise tests (see sprite_collision.cpp). Without frames: false; point, rectangle, ellipse
  // and line tests of a sprite without masks: true (the bounding box decides).
  bool PreciseCollisionPoint(const SpritePlacement& at, int32_t px, int32_t py) const;
  bool PreciseCollisionRectangle(const SpritePlacement& at, const SpriteBox& rect) const;
  bool PreciseCollisionEllipse(const SpritePlacement& at, const SpriteBox& ellipse) const;
  bool PreciseCollisionLine(const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  bool PreciseCollisionSprite(const SpritePlacement& at, const CSprite& other, const SpritePlacement& otherAt) const;

  int32_t bboxMode = SPRITE_BBOX_AUTOMATIC;
  SpriteBox bbox;
  int32_t frameCount = 0;
  int32_t width = 1, height = 1;
  int32_t xOrigin = 0, yOrigin = 0;
  int32_t boundingRadius = 0;
  bool precise = true;
  bool masksPresent = false;
  bool transparent = true;
  bool smooth = false;
  bool preload = true;
  bool separateMasks = true;
  // One bit per pixel, as the game data stores them: rows of MaskRowBytes() bytes, the leftmost
  // pixel in the top bit, a set bit solid (a byte per pixel would hold eight times the memory).
  // Masks made at run time are held here; a sprite read from the loaded game data reads its masks
  // where they lie in it (`fileMasks`), since those bytes stay for the run and nothing writes
  // them. Only one of the two is ever filled; MaskCount and MaskAt read either.
  std::vector<std::vector<uint8_t>> masks;
  std::vector<const uint8_t*> fileMasks;
  // One per frame; pointers into the texture-page table (null for a frame without one).
  std::vector<const TexturePageEntry*> entries;
  // Sprites made at run time: their frames' pixels, textures and the entries that show them.
  std::vector<ResourceImage> bitmaps;
  std::vector<int32_t> textures;
  std::vector<std::unique_ptr<TexturePageEntry>> ownedEntries;
  std::string name;
  int32_t index = -1;

  size_t MaskRowBytes() const { return (static_cast<size_t>(std::max(width, 0)) + 7) / 8; }
  size_t MaskCount() const { return masks.empty() ? fileMasks.size() : masks.size(); }
  const uint8_t* MaskAt(size_t i) const { return masks.empty() ? fileMasks[i] : masks[i].data(); }
  // Forgets the masks of either kind.
  void DropMasks() {
    masks.clear();
    fileMasks.clear();
    masksPresent = false;
  }
  // A mask of this sprite's size with no solid pixel.
  std::vector<uint8_t> EmptyMask() const {
    return std::vector<uint8_t>(MaskRowBytes() * static_cast<size_t>(std::max(height, 0)), 0);
  }
  // Whether pixel (mx, my) of one of this sprite's masks is solid; false outside the frame.
  bool MaskSolid(const uint8_t* mask, int32_t mx, int32_t my) const {
    return mx >= 0 && my >= 0 && mx < width && my < height &&
           (mask[static_cast<size_t>(my) * MaskRowBytes() + static_cast<size_t>(mx) / 8] >> (7 - mx % 8) & 1) != 0;
  }
  void SetMaskSolid(std::vector<uint8_t>* mask, int32_t mx, int32_t my) const {
    (*mask)[static_cast<size_t>(my) * MaskRowBytes() + static_cast<size_t>(mx) / 8] |= static_cast<uint8_t>(0x80 >> (mx % 8));
  }

 private:
  // FrameEntry of a frame out of range: wrapped round the frames.
  const TexturePageEntry* WrappedFrameEntry(int32_t frame) const;
  // Tests the world pixels of [x0..x1] x [y0..y1] (inclusive) against the mask with floor
  // rounding; keep(px, py) selects the pixels to examine.
  template <typename Keep>
  bool AnySolidPixel(const SpritePlacement& at, const uint8_t* mask, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, Keep keep) const;
};

// ---- the sprite table ----
struct SpriteState {
  ResourceTable<CSprite> table{"sprite", "__newsprite"};
};
// Made on first use.
inline SpriteState& Sprite_State() {
  static SpriteState state;
  return state;
}
void Sprite_Init();  // deletes every sprite (start of the full pass)
bool Sprite_Load(const GameDataView& file, const GameDataChunk& chunk);
int32_t Sprite_Count();
bool Sprite_Exists(int32_t index);
const char* Sprite_Name(int32_t index);  // "<undefined>" when not valid
int32_t Sprite_Find(const char* name);   // first equal name, -1 when none
// Range check only. Inline: every sprite draw asks.
inline CSprite* Sprite_Data(int32_t index) { return Sprite_State().table.Data(index); }
// Appends an empty sprite named "__newsprite<index>"; returns the index.
int32_t Sprite_CreateEmpty();
// Loads a new sprite from a file (save area first, then the game folder); -1 when it cannot be
// read or decoded (the slot is removed again). A URL appends an empty sprite and returns its
// index: its image arrives with the download.
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                   int32_t xOrigin, int32_t yOrigin);
// The same into an existing slot (an empty one gets a sprite); false for a bad index, a URL, or
// a file that cannot be read.
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground,
                    bool smooth, int32_t xOrigin, int32_t yOrigin);
bool Sprite_Delete(int32_t index);
// Appends a copy of the source (sharing its texture-page entries); -1 for a bad source.
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
void Sprite_Shutdown();
