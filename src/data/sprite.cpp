/*
 * Builds, copies and edits animated sprites, derives their bounding radius, bounding box and
 * collision masks, and offers the sprite table through free functions that work by index. A sprite
 * comes either from a game-data record, whose entries point into the shared texture pages, or from
 * an image strip, whose pixels, textures and entries it owns. Filled entries with empty
 * ownedEntries mark the first kind, and Merge and CollisionMask test for that. For the second kind
 * the order matters: size, frame count and bitmaps come first, then textures and entries, then the
 * box and the masks, which are read from the bitmaps.
 */
#include "data/sprite.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/console.h"
#include "data/game_data.h"
#include "data/resource_table.h"
#include "data/texture_pages.h"

namespace {

SpriteState& S() { return Sprite_State(); }

// Fixed part of a record, before the frame references.
constexpr uint32_t kRecordHead = 60;

bool InChunk(uint64_t offset, uint64_t length, uint32_t chunkStart, uint32_t chunkEnd) {
  // The sum is taken in 64 bits, so a record near the top of the 32-bit range cannot wrap round
  // and pass. The end is exclusive: a range that stops exactly at chunkEnd fits.
  return offset >= chunkStart && offset + length <= chunkEnd;
}

// Differences of file or script values can leave 32 bits: taken in 64.
float CornerDistance(int64_t dx, int64_t dy) {
  float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
  return std::ceil(std::sqrt(fx * fx + fy * fy));
}

// A stored collision box lies inside the frame. One outside it comes from a damaged file, and
// collision scans over it could run for billions of pixels.
SpriteBox ClampedToFrame(const SpriteBox& b, int32_t width, int32_t height) {
  auto clamp = [](int32_t v, int32_t size) {
    // A size of 0 or less gives last = 0, which keeps the range valid for std::clamp. With a width
    // of 32, a stored right of 40 becomes 31 and a left of -3 becomes 0.
    const int64_t last = std::max<int64_t>(0, int64_t{size} - 1);
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, last));
  };
  return SpriteBox{clamp(b.left, width), clamp(b.top, height), clamp(b.right, width), clamp(b.bottom, height)};
}

}  // namespace

// ---- CSprite ----------------------------------------------------------------------------------

bool CSprite::LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd) {
  // The head is checked first because the reads below ignore their results. A false return further
  // down can leave the sprite partly filled, so the caller must not use it as it is.
  if (!InChunk(record, kRecordHead, chunkStart, chunkEnd)) return false;
  uint32_t nameRef = 0;
  int32_t f[14];
  file.U32(record, &nameRef);
  // The 14 values follow the 4-byte name reference: 4 + 14 * 4 = 60, which is kRecordHead. The
  // last one, f[13], is the frame count.
  for (int i = 0; i < 14; ++i) file.I32(record + 4 + 4 * static_cast<uint32_t>(i), &f[i]);
  const char* text = nullptr;
  if (!file.String(nameRef, &text)) return false;
  name = text ? text : "";
  width = f[0];
  height = f[1];
  bbox = ClampedToFrame(SpriteBox{f[2], f[5], f[3], f[4]}, width, height);  // stored left, right, bottom, top
  transparent = f[6] != 0;
  smooth = f[7] != 0;
  preload = f[8] != 0;
  bboxMode = f[9];
  precise = f[10] != 0;
  xOrigin = f[11];
  yOrigin = f[12];
  const int64_t n = static_cast<uint32_t>(f[13]);
  const uint64_t refs = uint64_t{record} + kRecordHead;
  // The extra 4 bytes are the mask count behind the frame references. This test must come before
  // the resize: it limits n, a raw file value, to what the chunk can hold.
  if (!InChunk(refs, 4 * static_cast<uint64_t>(n) + 4, chunkStart, chunkEnd)) return false;
  frameCount = static_cast<int32_t>(n);
  entries.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    uint32_t ref = 0;
    file.U32(static_cast<uint32_t>(refs + 4 * i), &ref);
    if (ref == 0) continue;  // a frame without an image draws nothing
    entries[i] = TexturePages_EntryAt(file, ref);
    if (entries[i] == nullptr) return false;
  }
  uint32_t m = 0;
  uint64_t at = refs + 4 * static_cast<uint64_t>(n);
  file.U32(static_cast<uint32_t>(at), &m);
  at += 4;
  if (m > 0) {
    if (width < 1 || height < 1) return false;
    // Rows are padded to whole bytes, as in MaskRowBytes(). A frame 10 wide and 16 high takes (10
    // + 7) / 8 = 2 bytes a row and 32 bytes a mask.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
    const uint64_t maskBytes = rowBytes * static_cast<uint64_t>(height);
    // Every mask must lie inside the chunk; this also bounds the unpacked size by 8 x the chunk.
    if (!InChunk(at, maskBytes * m, chunkStart, chunkEnd)) return false;
    separateMasks = static_cast<int64_t>(m) != n;
    // Read in place inside the loaded game data; bytes of any other view are copied.
    const uint8_t* packed = file.Data() + at;
    // Testing the first and last byte covers the whole run of masks, since they lie one after the
    // other. Only one of fileMasks and masks is filled, as MaskAt relies on.
    const bool inPlace = GameData_InFile(packed) && GameData_InFile(packed + maskBytes * m - 1);
    if (inPlace) fileMasks.resize(m);
    else masks.resize(m);
    for (uint32_t k = 0; k < m; ++k, packed += maskBytes) {
      if (inPlace) fileMasks[k] = packed;
      else masks[k].assign(packed, packed + maskBytes);
    }
    masksPresent = true;
  }
  ComputeRadius();
  return true;
}

CSprite::~CSprite() {
  // Only the texture ids need freeing by hand; the vectors release the pixels, masks and own
  // entries themselves.
  for (int32_t id : textures) Resource_FreeTexture(id);
}

void CSprite::Clear() {
  // The ids must be freed before the list is emptied, or the textures could no longer be reached.
  // The entries go together with ownedEntries because they may point into them.
  for (int32_t id : textures) Resource_FreeTexture(id);
  textures.clear();
  bitmaps.clear();
  ownedEntries.clear();
  entries.clear();
  DropMasks();
  bboxMode = SPRITE_BBOX_AUTOMATIC;
  bbox = SpriteBox{};
  frameCount = 0;
  width = height = 1;
  xOrigin = yOrigin = 0;
  boundingRadius = 0;
  precise = true;
  transparent = true;
  smooth = false;
  preload = true;
  separateMasks = true;
}

namespace {

// One texture and one entry per frame image: the whole image, untrimmed.
void MakeTexturesAndEntries(CSprite* s) {
  // Appends only, so callers empty textures, entries and ownedEntries first; otherwise old frames
  // would appear twice.
  for (const ResourceImage& im : s->bitmaps) {
    const int32_t id = Resource_CreateTexture(im.width, im.height, im.pixels.data());
    s->textures.push_back(id);
    auto e = std::make_unique<TexturePageEntry>();
    e->width = e->targetWidth = e->boundingWidth = static_cast<int16_t>(im.width);
    e->height = e->targetHeight = e->boundingHeight = static_cast<int16_t>(im.height);
    e->texture = static_cast<int16_t>(id);
    // The plain pointer stays valid when ownedEntries grows, because the entry itself is on the
    // heap and only its owner moves.
    s->entries.push_back(e.get());
    s->ownedEntries.push_back(std::move(e));
  }
}

// A game-data sprite's frames at full size, read back from their pages (a frame without an
// entry is transparent); false when a page cannot be read.
bool ReadFrames(const CSprite& s, std::vector<ResourceImage>* frames) {
  // Frames are appended as they are read, so after a failure the earlier ones are still in the
  // list and the caller has to drop them.
  for (int32_t i = 0; i < s.frameCount; ++i) {
    ResourceImage im;
    const TexturePageEntry* e = static_cast<size_t>(i) < s.entries.size() ? s.entries[static_cast<size_t>(i)] : nullptr;
    if (e == nullptr) {
      im.width = s.width;
      im.height = s.height;
      im.pixels.assign(static_cast<size_t>(std::max(s.width, 0)) * static_cast<size_t>(std::max(s.height, 0)), 0);
    } else if (!TexturePages_ReadEntryImage(e, s.width, s.height, &im)) {
      return false;
    }
    frames->push_back(std::move(im));
  }
  return true;
}

}  // namespace

bool CSprite::LoadFromImage(ResourceImage image, int32_t frames, bool precise_, bool removeBackground,
                            bool smooth_, int32_t x, int32_t y, bool keepAlpha) {
  // Clearing comes before the checks, so a refused image leaves an empty sprite and not the old
  // one. It also sets transparent and the automatic box mode, on which the box and mask steps
  // below depend.
  Clear();
  const int32_t count = std::max(1, frames);
  // Left-over columns on the right are dropped: a strip 100 wide with 3 frames gives frames of 33,
  // and column 99 is unused. The INT16_MAX limits below exist because the entries store sizes in
  // 16 bits.
  const int32_t fw = image.width / count;
  if (image.Empty() || fw < 1 || fw > INT16_MAX || image.height > INT16_MAX) return false;
  ResourceImage_Prepare(&image, removeBackground, smooth_, keepAlpha);
  for (int32_t i = 0; i < count; ++i) bitmaps.push_back(ResourceImage_Crop(image, i * fw, 0, fw, image.height));
  width = fw;
  height = image.height;
  frameCount = count;
  smooth = smooth_;
  precise = precise_;
  xOrigin = x;
  yOrigin = y;
  MakeTexturesAndEntries(this);
  ComputeBoundingBox();
  CreateMasks();
  return true;
}

void CSprite::CreateMasks() {
  DropMasks();
  // The old masks are already gone here, so a sprite that is not precise ends without masks and
  // its collisions fall back to the bounding box.
  if (!precise || !transparent || bitmaps.empty()) return;
  for (const ResourceImage& im : bitmaps) {
    std::vector<uint8_t> mask = EmptyMask();
    // A pixel above 0xFFFFFF has a non-zero top byte, its alpha. So 0x01000000 is solid, while
    // 0x00FFFFFF is not.
    for (int32_t y = 0; y < std::min(height, im.height); ++y)
      for (int32_t x = 0; x < std::min(width, im.width); ++x)
        if (im.pixels[static_cast<size_t>(y) * im.width + x] > 0xFFFFFFu) SetMaskSolid(&mask, x, y);
    masks.push_back(std::move(mask));
  }
  separateMasks = true;
  masksPresent = true;
}

bool CSprite::Merge(const CSprite& source, bool* destinationHasImages, bool* sourceHasImages) {
  *destinationHasImages = !bitmaps.empty() || (frameCount == 0 && entries.empty());
  *sourceHasImages = !source.bitmaps.empty();
  // Refuses a source without pixels and a destination that shows game-data entries, since those
  // frames have no bitmaps to rebuild from. Both flags are already set by then, so the caller can
  // tell which side was the cause.
  if (source.bitmaps.empty() || (!entries.empty() && ownedEntries.empty())) return false;
  if (frameCount == 0) {
    width = source.width;
    height = source.height;
  }
  for (const ResourceImage& from : source.bitmaps) {
    ResourceImage im;
    im.width = width;
    im.height = height;
    im.pixels.resize(static_cast<size_t>(width) * height);
    // Each target pixel takes the source pixel at the scaled-down position, rounded towards zero.
    // Going from 32 to 64 wide, x = 5 reads column 5 * 32 / 64 = 2. The products are taken in 64
    // bits so they cannot overflow.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        im.pixels[static_cast<size_t>(y) * width + x] =
            from.pixels[static_cast<size_t>(int64_t{y} * from.height / height) * from.width +
                        static_cast<size_t>(int64_t{x} * from.width / width)];
    bitmaps.push_back(std::move(im));
  }
  // The textures of the old frames are made again too, because MakeTexturesAndEntries runs over
  // all bitmaps, old and appended.
  for (int32_t id : textures) Resource_FreeTexture(id);
  textures.clear();
  ownedEntries.clear();
  entries.clear();
  frameCount = static_cast<int32_t>(bitmaps.size());
  MakeTexturesAndEntries(this);
  ComputeBoundingBox();
  CreateMasks();
  return true;
}

void CSprite::SetAlphaFromSprite(const CSprite& source) {
  if (bitmaps.empty() || source.bitmaps.empty()) return;
  // A shorter source repeats: with 5 frames here and 2 in the source, the source frames used are
  // 0, 1, 0, 1, 0. The textures are then rebuilt from the changed pixels, while box and masks stay
  // as they were.
  for (size_t i = 0; i < bitmaps.size(); ++i)
    ResourceImage_SetAlphaFrom(&bitmaps[i], source.bitmaps[i % source.bitmaps.size()]);
  for (int32_t id : textures) Resource_FreeTexture(id);
  textures.clear();
  ownedEntries.clear();
  entries.clear();
  MakeTexturesAndEntries(this);
}

void CSprite::CopyFrom(const CSprite& from) {
  // This empties the sprite before anything is read from the source, so the source must be a
  // different sprite. The name and index are not copied.
  Clear();
  bboxMode = from.bboxMode;
  bbox = from.bbox;
  frameCount = from.frameCount;
  width = from.width;
  height = from.height;
  xOrigin = from.xOrigin;
  yOrigin = from.yOrigin;
  boundingRadius = from.boundingRadius;
  precise = from.precise;
  masksPresent = from.masksPresent;
  transparent = from.transparent;
  smooth = from.smooth;
  preload = from.preload;
  separateMasks = from.separateMasks;
  masks = from.masks;
  fileMasks = from.fileMasks;
  // A game-data sprite's frames are read back from their pages, so the copy can be changed; where
  // they cannot be read (no device) the copy shows the same entries.
  if (!from.ownedEntries.empty()) {
    bitmaps = from.bitmaps;
  } else if (!ReadFrames(from, &bitmaps)) {
    // ReadFrames may have added some frames before it failed. Dropping them keeps the copy a plain
    // game-data sprite, with shared entries and no pixels of its own.
    bitmaps.clear();
    entries = from.entries;
    return;
  }
  MakeTexturesAndEntries(this);
}

int32_t CSprite::FrameIndex(int32_t frame) const {
  if (frameCount <= 0) return 0;
  int32_t i = frame % frameCount;
  // The remainder takes the sign of the frame in C++: with 4 frames, -1 % 4 is -1 and becomes 3.
  return i < 0 ? i + frameCount : i;
}

const uint8_t* CSprite::FrameMask(int32_t frame) const {
  const int32_t count = static_cast<int32_t>(MaskCount());
  if (count == 0) return nullptr;
  // Wraps by the number of masks and not of frames, so a sprite with a single mask uses it for
  // every frame.
  int32_t i = frame % count;
  if (i < 0) i += count;
  return MaskAt(static_cast<size_t>(i));
}

const TexturePageEntry* CSprite::WrappedFrameEntry(int32_t frame) const {
  if (entries.empty()) return nullptr;
  // The second modulo keeps the index inside entries even when frameCount is larger than the list.
  return entries[FrameIndex(frame) % entries.size()];
}

SpriteBox CSprite::GetFrameBounds(int32_t frame) const {
  if (frame < 0 || frame >= frameCount || static_cast<size_t>(frame) >= entries.size() || entries[frame] == nullptr)
    return SpriteBox{};
  const TexturePageEntry& e = *entries[frame];
  // Right and bottom are one past the last pixel here, unlike the inclusive bbox: target x 4 with
  // width 10 gives right 14.
  return SpriteBox{e.targetX, e.targetY, e.targetX + e.width, e.targetY + e.height};
}

void CSprite::SetOrigin(int32_t x, int32_t y) {
  xOrigin = x;
  yOrigin = y;
  // The radius is measured from the origin, so it has to follow. The box is in frame coordinates
  // and does not change.
  ComputeRadius();
}

void CSprite::SetBboxMode(int32_t mode) {
  if (mode < SPRITE_BBOX_AUTOMATIC || mode > SPRITE_BBOX_MANUAL || mode == bboxMode) return;
  bboxMode = mode;
  // On a change to manual mode this keeps the current box, which then holds until ClipBox replaces
  // it.
  ComputeBoundingBox();
}

void CSprite::ClipBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (bboxMode == SPRITE_BBOX_MANUAL) bbox = SpriteBox{left, top, right, bottom};
}

// Changes the flag only. Existing masks stay, and CreateMasks looks at the flag the next time it
// runs.
void CSprite::SetPrecise(bool on) { precise = on; }

void CSprite::ComputeRadius() {
  const int64_t w = width, h = height, ox = xOrigin, oy = yOrigin;
  float r = std::max({CornerDistance(ox, oy), CornerDistance(w - ox, oy), CornerDistance(ox, h - oy),
                      CornerDistance(w - ox, h - oy)});
  // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
  // undefined, so the radius stops at INT32_MAX. A 32 x 32 sprite with its origin at (16, 16) gets
  // sqrt(512) = 22.6, rounded up to 23.
  boundingRadius = r < 2147483520.0f ? static_cast<int32_t>(r) : INT32_MAX;
}

void CSprite::ComputeBoundingBox() {
  // Comes before the early returns because the radius depends on size and origin and is needed in
  // every box mode.
  ComputeRadius();
  if (bboxMode == SPRITE_BBOX_MANUAL) return;
  if (frameCount <= 0) {
    bbox = SpriteBox{};
    return;
  }
  if (bboxMode == SPRITE_BBOX_FULL || !transparent) {
    bbox = SpriteBox{0, 0, width - 1, height - 1};
    return;
  }
  // Automatic: the solid pixels of every mask, or, without masks, the trimmed rectangles of the
  // frames on their pages (the opaque part of each image).
  SpriteBox b{width - 1, height - 1, 0, 0};
  // The box starts inside out so that the first pixel sets all four sides. In an 8 x 8 frame it
  // starts as {7, 7, 0, 0}, and a lone solid pixel at (3, 5) turns it into {3, 5, 3, 5}.
  bool any = false;
  auto take = [&](int32_t l, int32_t t, int32_t r, int32_t btm) {
    b.left = std::min(b.left, l);
    b.top = std::min(b.top, t);
    b.right = std::max(b.right, r);
    b.bottom = std::max(b.bottom, btm);
    any = true;
  };
  if (!bitmaps.empty()) {
    for (const ResourceImage& im : bitmaps)
      for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x)
          if (im.pixels[static_cast<size_t>(y) * im.width + x] > 0xFFFFFFu) take(x, y, x, y);
  } else if (MaskCount() > 0) {
    for (size_t k = 0; k < MaskCount(); ++k)
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          if (MaskSolid(MaskAt(k), x, y)) take(x, y, x, y);
  } else {
    for (const TexturePageEntry* e : entries)
      if (e != nullptr && e->targetWidth > 0 && e->targetHeight > 0)
        take(e->targetX, e->targetY, e->targetX + e->targetWidth - 1, e->targetY + e->targetHeight - 1);
  }
  // Without a solid pixel the box would still be inside out, so the full frame is used.
  bbox = any ? b : SpriteBox{0, 0, width - 1, height - 1};
}

void CSprite::CollisionMask(bool separate, int32_t mode, const SpriteBox& box, int32_t kind, int32_t tolerance) {
  // Runs before the early returns, so a game-data sprite loses its masks here too and FrameMask
  // then returns null for it.
  DropMasks();
  // Game-data sprites keep their pixels on the texture pages only: they have nothing to build
  // masks from and keep colliding by their bounding box.
  if (ownedEntries.empty() && !entries.empty()) return;
  if (frameCount <= 0 || width < 1 || height < 1) return;
  separateMasks = separate;
  bboxMode = mode;
  // Any mode but manual takes the full frame; the automatic mode does not scan the pixels here.
  bbox = mode == SPRITE_BBOX_MANUAL ? box : SpriteBox{0, 0, width - 1, height - 1};
  const int64_t cx = (int64_t{bbox.left} + bbox.right) / 2, cy = (int64_t{bbox.top} + bbox.bottom) / 2;
  // The extra half pixel keeps the edge pixels inside the strict < 1 tests and avoids a division
  // by zero for a box one pixel wide. For a box from 0 to 8, cx is 4 and hx 4.5, so x = 0 gives u
  // = -0.89; with hx = 4 it would be -1 and fall outside.
  const float hx = static_cast<float>((int64_t{bbox.right} - bbox.left) / 2) + 0.5f;
  const float hy = static_cast<float>((int64_t{bbox.bottom} - bbox.top) / 2) + 0.5f;
  masks.resize(static_cast<size_t>(frameCount));
  for (int32_t i = 0; i < frameCount; ++i) {
    std::vector<uint8_t>& mask = masks[i];
    mask = EmptyMask();
    const ResourceImage* im = static_cast<size_t>(i) < bitmaps.size() ? &bitmaps[i] : nullptr;
    if (kind == SPRITE_MASK_PRECISE) {
      // Solid where the pixel is more opaque than the tolerance; without pixels, the box.
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          bool solid;
          if (im != nullptr)
            solid = x < im->width && y < im->height &&
                    static_cast<int32_t>(im->pixels[static_cast<size_t>(y) * im->width + x] >> 24) > tolerance;
          else
            solid = x >= bbox.left && x <= bbox.right && y >= bbox.top && y <= bbox.bottom;
          if (solid) SetMaskSolid(&mask, x, y);
        }
    } else {
      // A manual box may reach beyond the frame. The loops are cut to the frame because
      // SetMaskSolid does not check its coordinates.
      for (int32_t y = std::max(0, bbox.top); y <= std::min(height - 1, bbox.bottom); ++y) {
        for (int32_t x = std::max(0, bbox.left); x <= std::min(width - 1, bbox.right); ++x) {
          const float u = static_cast<float>(x - cx) / hx, v = static_cast<float>(y - cy) / hy;
          bool solid = true;  // rectangle
          if (kind == SPRITE_MASK_ELLIPSE) solid = u * u + v * v < 1.0f;
          if (kind == SPRITE_MASK_DIAMOND) solid = std::fabs(u) + std::fabs(v) < 1.0f;
          if (solid) SetMaskSolid(&mask, x, y);
        }
      }
    }
    // Without separate masks each mask also takes in the one before it, so mask i is the union of
    // frames 0 to i.
    if (!separate && i > 0)
      for (size_t p = 0; p < mask.size(); ++p) mask[p] |= masks[i - 1][p];
  }
  masksPresent = true;
}

// ---- the table --------------------------------------------------------------------------------

void Sprite_Init() { S().table.Clear(); }

bool Sprite_Load(const GameDataView& file, const GameDataChunk& chunk) { return S().table.Load(file, chunk); }

int32_t Sprite_Count() { return S().table.Count(); }
bool Sprite_Exists(int32_t index) { return S().table.Exists(index); }
const char* Sprite_Name(int32_t index) { return S().table.Name(index); }
int32_t Sprite_Find(const char* name) { return S().table.Find(name); }

int32_t Sprite_CreateEmpty() { return S().table.AddEmpty(); }

bool Sprite_Delete(int32_t index) { return S().table.Delete(index); }

int32_t Sprite_Duplicate(int32_t index) { return S().table.Duplicate(index); }
bool Sprite_Assign(int32_t destination, int32_t source) { return S().table.Assign(destination, source); }

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                   int32_t xOrigin, int32_t yOrigin) {
  // The slot is made before the URL test because a URL must also return a valid index.
  const int32_t index = Sprite_CreateEmpty();
  if (ResourceImage_IsUrl(name)) return index;
  ResourceImage image;
  if (!ResourceImage_LoadFile(name, &image) ||
      !Sprite_Data(index)->LoadFromImage(std::move(image), frames, precise, removeBackground, smooth, xOrigin,
                                         yOrigin, !removeBackground)) {
    // The slot added above is still the last one, so this takes back exactly that one.
    S().table.RemoveLast();
    return -1;
  }
  return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    int32_t xOrigin, int32_t yOrigin) {
  // Comes before the other checks, so an empty slot holds a sprite afterwards even if the load
  // fails.
  CSprite* sprite = S().table.Ensure(index);
  if (sprite == nullptr) return false;
  if (ResourceImage_IsUrl(name)) return false;
  ResourceImage image;
  // The file is decoded before the sprite is touched, so an unreadable file keeps the old images.
  // An image that LoadFromImage refuses leaves the sprite empty instead.
  if (!ResourceImage_LoadFile(name, &image)) return false;
  return sprite->LoadFromImage(std::move(image), frames, precise, removeBackground, smooth, xOrigin, yOrigin,
                               !removeBackground);
}

// Destroyed sprites free their textures in ~CSprite, so this has to run while Resource_FreeTexture
// can still be called.
void Sprite_Shutdown() { S().table.Clear(); }
