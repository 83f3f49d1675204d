/*
 * Holds images in two forms and converts between them. TBitmap keeps one block laid out like a
 * bitmap file without its leading "BM", while CBitmap32 keeps a plain array of 32-bit words with
 * alpha in the top byte. A file enters through TBitmap::LoadFromStream, which checks the header,
 * puts the rows top first and expands 8-bit palettes; the CBitmap32 creators then read the rows
 * through Lock. BitmapLoader keeps a finished block and hands out TBitmap copies of it.
 * Allocations are checked for null, so a caller has to expect a null result or an image without
 * pixels.
 */
#include "gfx/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/memory_manager.h"
#include "core/pixel_passes.h"
#include "gfx/image_decode.h"

// A macro and not a function, so that __FILE__ and __LINE__ name the place that asks for the
// memory.
#define BITMAP_TRY_ALLOC(n) MemoryManager::TryAllocate((n), __FILE__, __LINE__, true)

namespace {

constexpr size_t kHeaderBytes = 52;      // the file header without "BM" plus the 40-byte info header
// Offsets in a header count the two bytes of "BM" and the block does not hold them, so 2 is taken
// off wherever an offset becomes a block position: 54 becomes 52, which is kHeaderBytes.
constexpr uint32_t kMemoryOffset = 54;   // pixel offset as a file would state it

// Puts the value together byte by byte, so it reads little-endian on any machine and from any
// address: 36 00 00 00 in hex gives 54.
uint32_t Get32(const uint8_t* b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Get16(const uint8_t* b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void Put32(uint8_t* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// A header for an in-memory image of the given size and bit count.
void WriteHeader(uint8_t* block, size_t blockSize, int width, int height, int bits) {
  // The 2 added here counts the missing "BM". Bytes 4 to 7 and 32 to 51 are not set by this
  // function; ParseHeader and AttachImage do not read them.
  Put32(block, 0, uint32_t(blockSize + 2));
  Put32(block, 8, kMemoryOffset);
  Put32(block, 12, 40);
  Put32(block, 16, uint32_t(width));
  Put32(block, 20, uint32_t(height));
  Put16(block, 24, 1);
  Put16(block, 26, uint16_t(bits));
  Put32(block, 28, 0);
}

int BitsOfFormat(int format) {
  static const int kBits[8] = {32, 1, 4, 8, 15, 16, 24, 32};
  return format >= 0 && format < 8 ? kBits[format] : 32;
}

// Unpadded row length of the format table.
int64_t UnpaddedStride(int format, int64_t width) {
  switch (format) {
    case 1: return width / 8;
    case 2: return width / 2;
    case 3: return width;
    case 4:
    case 5: return width * 2;
    case 6: return width * 3;
    default: return width * 4;
  }
}

// From the top byte down the word is alpha, red, green, blue: Opaque(1, 2, 3) is 0xFF010203.
uint32_t Opaque(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

}  // namespace

// Any bit count not listed becomes format 7, so a count read from a file has to be checked before
// this call, as ParseHeader does.
int Bitmap_FormatOfBitCount(int bits) {
  switch (bits) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    default: return 7;
  }
}

// ---- TBitmap --------------------------------------------------------------------------------

TBitmap* TBitmap_Create() { return new TBitmap(); }

TBitmap::~TBitmap() { FreeImage(); }

// pixels_ points into block_, so only block_ is freed. Width, height, format and stride keep their
// values.
void TBitmap::FreeImage() {
  QV_FREE(block_);
  block_ = pixels_ = nullptr;
  blockSize_ = 0;
  ++changes_;
}

// The row length is worked out in 64 bits and cut to INT32_MAX, since width * 4 can exceed an int.
// A negative width counts as 0. Format 6 with a width of 10 gives 30.
void TBitmap::RecomputeStride() { stride_ = int(std::min<int64_t>(UnpaddedStride(format_, std::max(width_, 0)), INT32_MAX)); }

// Changes the description only, not an existing block. Set the size and format before the first
// Lock, which allocates from them, as ToTBitmap does.
void TBitmap::SetWidth(int width) {
  width_ = width;
  ++changes_;
  RecomputeStride();
}

void TBitmap::SetHeight(int height) {
  height_ = height;
  ++changes_;
  RecomputeStride();
}

void TBitmap::SetPixelFormat(int format) {
  format_ = format;
  ++changes_;
  RecomputeStride();
}

void TBitmap::LoadFromStream(BitmapStream* s) {
  FreeImage();
  if (!s || !s->data || s->position >= s->size) return;
  if (s->size - s->position < 2 || s->data[s->position] != 'B' || s->data[s->position + 1] != 'M') {
    // Data that does not begin with "BM" leaves the bitmap empty and moves the stream on by two
    // bytes, or to its end if fewer remain.
    s->position = std::min(s->size, s->position + 2);
    return;
  }
  ReadImage(s);
}

// The whole remaining stream after "BM" becomes the block. Every header field is checked
// against the block before a byte is read or moved; a file that fails leaves the bitmap empty.
void TBitmap::ReadImage(BitmapStream* s) {
  // LoadFromStream has made sure that at least two bytes remain, so this subtraction cannot wrap
  // around.
  size_t size = s->size - s->position - 2;
  const uint8_t* src = s->data + s->position + 2;
  // The stream counts as used up from here on, even if the image turns out to be bad.
  s->position = s->size;
  if (size < kHeaderBytes) return;
  block_ = static_cast<uint8_t*>(BITMAP_TRY_ALLOC(size));
  if (!block_) return;
  std::memcpy(block_, src, size);
  blockSize_ = size;
  if (!ParseHeader(true)) {
    FreeImage();
    return;
  }
  // Only 8-bit images are expanded; the other formats keep their rows as the file has them.
  if (format_ == 3) ExpandPalette();
}

bool TBitmap::ParseHeader(bool fileRows) {
  if (!block_ || blockSize_ < kHeaderBytes) return false;
  uint32_t headerSize = Get32(block_, 12);
  // Both sizes are signed in the file, and a negative height means that the rows are stored top
  // first. Holding them in 64 bits lets even the smallest 32-bit height be negated without
  // overflow.
  int64_t width = int32_t(Get32(block_, 16)), height = int32_t(Get32(block_, 20));
  int bits = Get16(block_, 26);
  uint32_t compression = Get32(block_, 28);
  uint64_t offset = Get32(block_, 8);
  bool topDown = height < 0;
  if (topDown) height = -height;
  static const int kKnownBits[] = {1, 4, 8, 15, 16, 24, 32};
  if (headerSize < 40 || 12 + uint64_t(headerSize) > blockSize_) return false;
  if (std::find(std::begin(kKnownBits), std::end(kKnownBits), bits) == std::end(kKnownBits)) return false;
  // Compression 3 is accepted for 16 and 32 bits only; every other compressed form is refused, as
  // the rows are read as plain pixels.
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return false;
  if (!Image_SizeAllowed(width, height) || offset < 2 + 12 + uint64_t(headerSize)) return false;
  int format = Bitmap_FormatOfBitCount(bits);
  // Files pad every row to 4 bytes; images made in memory do not.
  int64_t stride = fileRows ? (width * bits + 31) / 32 * 4 : UnpaddedStride(format, width);
  uint64_t pixelStart = offset - 2;
  // The rows must end inside the block, summed in 64 bits. A 24-bit file image 3 pixels wide has 9
  // bytes a row, padded to 12: (72 + 31) / 32 * 4. With 2 rows starting at 52 the block needs 76
  // bytes.
  if (pixelStart + uint64_t(stride) * uint64_t(height) > blockSize_) return false;
  // The members are set only after all checks have passed, so a refused header leaves the old size
  // and format in place.
  pixels_ = block_ + pixelStart;
  width_ = int(width);
  height_ = int(height);
  format_ = format;
  stride_ = int(stride);
  // A positive height means bottom row first, so rows are swapped in pairs to bring the top row
  // first. With 5 rows, 0 and 4 change places, then 1 and 3, and row 2 stays.
  if (fileRows && !topDown) {
    for (int j = 0; j < height_ / 2; ++j) {
      uint8_t* a = pixels_ + size_t(j) * stride_;
      uint8_t* b = pixels_ + size_t(height_ - 1 - j) * stride_;
      std::swap_ranges(a, a + stride_, b);
    }
  }
  return true;
}

// An 8-bit image becomes 32-bit through its palette; an index past the palette the file
// carries reads as opaque black.
void TBitmap::ExpandPalette() {
  // The palette follows the info header, which starts at byte 12 and is 40 bytes or longer.
  size_t paletteStart = 12 + Get32(block_, 12);
  size_t pixelStart = size_t(pixels_ - block_);
  // The palette is taken to fill the space up to the pixels, at 4 bytes an entry and at most 256
  // entries. With pixels at 1076 and a 40-byte info header that is (1076 - 52) / 4 = 256.
  size_t entries = pixelStart > paletteStart ? std::min<size_t>((pixelStart - paletteStart) / 4, 256) : 0;
  size_t newSize = kHeaderBytes + size_t(width_) * height_ * 4;
  auto* out = static_cast<uint8_t*>(BITMAP_TRY_ALLOC(newSize));
  if (!out) {
    FreeImage();
    return;
  }
  WriteHeader(out, newSize, width_, height_, 32);
  auto* dst = reinterpret_cast<uint32_t*>(out + kHeaderBytes);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = pixels_ + size_t(y) * stride_;
    for (int x = 0; x < width_; ++x) {
      size_t index = row[x];
      uint32_t colour = 0xFF000000u;
      if (index < entries) {
        const uint8_t* p = block_ + paletteStart + index * 4;
        // Palette entries are stored blue, green, red; their fourth byte is not used and the pixel
        // becomes opaque.
        colour = Opaque(p[2], p[1], p[0]);
      }
      dst[size_t(y) * width_ + x] = colour;
    }
  }
  // The old block holds both the palette and the indexes, so it can go only after the last pixel
  // has been converted.
  QV_FREE(block_);
  block_ = out;
  blockSize_ = newSize;
  pixels_ = out + kHeaderBytes;
  format_ = 7;
  stride_ = width_ * 4;
}

uint8_t* TBitmap::Lock(int row, uint8_t** rowPointer, int* stride) {
  if (!block_) {
    int64_t bytes = int64_t(std::max(stride_, 0)) * std::max(height_, 0);
    // Raising the sizes to at least 1 for this test lets an image with a zero width or height
    // through; it then gets a block with a header and no pixels.
    if (!Image_SizeAllowed(std::max(width_, 1), std::max(height_, 1)) || bytes > int64_t(kImageMaxBytes)) {
      if (rowPointer) *rowPointer = nullptr;
      if (stride) *stride = stride_;
      return nullptr;
    }
    size_t size = size_t(bytes) + kHeaderBytes;
    block_ = static_cast<uint8_t*>(BITMAP_TRY_ALLOC(size));
    if (!block_) return nullptr;
    blockSize_ = size;
    // The block is made on the first Lock and kept for later ones. Its header carries the size and
    // bit count, so the block describes itself.
    WriteHeader(block_, size, width_, height_, BitsOfFormat(format_));
    pixels_ = block_ + kHeaderBytes;
  }
  // The row goes straight into the address, so the caller must pass one that lies inside the
  // image.
  if (rowPointer) *rowPointer = pixels_ + int64_t(row) * stride_;
  if (stride) *stride = stride_;
  return pixels_;
}

void TBitmap::Assign(const IBitmap& otherBase) {
  FreeImage();
  width_ = otherBase.GetWidth();
  height_ = otherBase.GetHeight();
  format_ = otherBase.GetPixelFormat();
  RecomputeStride();
  // The size and format come through the interface for any kind of bitmap, but pixels are copied
  // only from another TBitmap that has a block.
  const auto* other = dynamic_cast<const TBitmap*>(&otherBase);
  if (!other || !other->block_) return;
  block_ = static_cast<uint8_t*>(BITMAP_TRY_ALLOC(other->blockSize_));
  if (!block_) return;
  std::memcpy(block_, other->block_, other->blockSize_);
  blockSize_ = other->blockSize_;
  // The pixel pointer is moved over as a distance from the start of the block, because the copy
  // lies at another address.
  pixels_ = block_ + (other->pixels_ - other->block_);
  // The stride is taken from the source, since rows from a file are padded: a 24-bit image 3
  // pixels wide has 12 there, where RecomputeStride gives 9.
  stride_ = other->stride_;
  format_ = other->format_;
}

// Takes ownership of the block in every case: a block that is too short or has a bad header is
// freed here, so the caller must not use or free it afterwards. The pixels are taken as 32-bit
// rows without padding.
void TBitmap::AttachImage(uint8_t* block, size_t size) {
  FreeImage();
  if (!block) return;
  if (size < kHeaderBytes) {
    QV_FREE(block);
    return;
  }
  int64_t w = int32_t(Get32(block, 16)), h = int32_t(Get32(block, 20));
  uint64_t offset = Get32(block, 8);
  // The header and all pixels must fit in the block: a 2 x 2 image with offset 54 needs 52 + 16 =
  // 68 bytes.
  if (!Image_SizeAllowed(w, h) || offset < 2 + kHeaderBytes || offset - 2 + uint64_t(w) * h * 4 > size) {
    QV_FREE(block);
    return;
  }
  block_ = block;
  blockSize_ = size;
  pixels_ = block + offset - 2;
  width_ = int(w);
  height_ = int(h);
  format_ = 7;
  stride_ = width_ * 4;
}

// ---- BitmapLoader ---------------------------------------------------------------------------

BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int w, int h) {
  if (!pixels || !Image_SizeAllowed(w, h)) return nullptr;
  size_t size = kHeaderBytes + size_t(w) * h * 4;
  auto* block = static_cast<uint8_t*>(BITMAP_TRY_ALLOC(size));
  if (!block) return nullptr;
  WriteHeader(block, size, w, h, 32);
  // Copies the pixels, so the caller keeps its own array. Rows stay in the order given, as
  // AttachImage does not turn them over.
  std::memcpy(block + kHeaderBytes, pixels, size_t(w) * h * 4);
  auto* loader = new BitmapLoader();
  loader->block_ = block;
  loader->size_ = size;
  return loader;
}

BitmapLoader::~BitmapLoader() { QV_FREE(block_); }

TBitmap* BitmapLoader::GetFrame(int index) const {
  // There is a single frame, so only index 0 gives a bitmap.
  if (index < 0 || index >= 1 || !block_) return nullptr;
  // Each frame gets its own copy because AttachImage takes over the block, while this loader frees
  // its own in the destructor.
  auto* copy = static_cast<uint8_t*>(BITMAP_TRY_ALLOC(size_));
  if (!copy) return nullptr;
  std::memcpy(copy, block_, size_);
  auto* frame = new TBitmap();
  frame->AttachImage(copy, size_);
  return frame;
}

// ---- CBitmap32 ------------------------------------------------------------------------------

CBitmap32::~CBitmap32() { Release(); }

void CBitmap32::Release() {
  QV_FREE(pixels_);
  pixels_ = nullptr;
  valid_ = false;
  width_ = height_ = 0;
  byteSize_ = 0;
}

// Drops the old image first, so after a failure the bitmap is empty and not valid. The new pixels
// are not filled in; each caller writes them.
bool CBitmap32::Allocate(int w, int h) {
  Release();
  if (!Image_SizeAllowed(w, h)) return false;
  pixels_ = static_cast<uint32_t*>(BITMAP_TRY_ALLOC(size_t(w) * h * 4));
  if (!pixels_) return false;
  width_ = w;
  height_ = h;
  byteSize_ = size_t(w) * h * 4;
  valid_ = true;
  return true;
}

CBitmap32* CBitmap32::CreateCopy(const CBitmap32& other) {
  auto* b = new CBitmap32();
  b->Assign(other);
  return b;
}

CBitmap32* CBitmap32::CreateSubRect(const CBitmap32& other, int x, int y, int w, int h) {
  auto* b = new CBitmap32();
  // The sums are made in 64 bits so that a large x or y cannot overflow. A rectangle that reaches
  // outside the source is not clipped but gives an empty bitmap: x 2 with w 3 fails on a width of
  // 4.
  if (!other.valid_ || x < 0 || y < 0 || w < 1 || h < 1 || int64_t(x) + w > other.width_ ||
      int64_t(y) + h > other.height_ || !b->Allocate(w, h))
    return b;
  for (int row = 0; row < h; ++row)
    std::memcpy(b->pixels_ + size_t(row) * w, other.pixels_ + size_t(y + row) * other.width_ + x, size_t(w) * 4);
  return b;
}

CBitmap32* CBitmap32::CreateFilled(int w, int h, uint32_t colour) {
  auto* b = new CBitmap32();
  if (!b->Allocate(std::max(w, 1), std::max(h, 1))) return b;
  // The colour has red in its low byte and its top byte is ignored: 0x0000FF becomes 0xFFFF0000,
  // opaque red.
  uint32_t argb = Opaque(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
  std::fill(b->pixels_, b->pixels_ + size_t(b->width_) * b->height_, argb);
  return b;
}

namespace {

// Copies the rows of a 24- or 32-bit bitmap; keepAlpha takes the fourth byte of 32-bit pixels.
CBitmap32* FromRows(CBitmap32* b, IBitmap& bitmap, bool keepAlpha, bool (*allocate)(CBitmap32*, int, int)) {
  int format = bitmap.GetPixelFormat();
  // Any other format returns the bitmap still empty, and the callers test valid_ before they run
  // the passes.
  if (format != 6 && format != 7) return b;
  if (keepAlpha && format != 7) return b;
  int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  uint8_t* row0 = nullptr;
  int stride = 0;
  uint8_t* base = bitmap.Lock(0, &row0, &stride);
  int bpp = format == 6 ? 3 : 4;
  // The stride must hold a full row, or the loop below would read beyond it. A stride larger than
  // the row is fine, as each row starts from base + y * stride.
  if (!base || stride < w * bpp || !allocate(b, w, h)) {
    bitmap.Unlock(base);
    return b;
  }
  uint32_t* out = b->GetData();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = base + size_t(y) * stride;
    for (int x = 0; x < w; ++x, p += bpp) {
      // Source pixels are stored blue, green, red. Without keepAlpha the fourth byte is ignored
      // and the result is opaque.
      uint32_t v = Opaque(p[2], p[1], p[0]);
      if (keepAlpha) v = (v & 0xFFFFFF) | uint32_t(p[3]) << 24;
      out[size_t(y) * w + x] = v;
    }
  }
  bitmap.Unlock(base);
  return b;
}

void ApplyPasses(CBitmap32* b, bool removeBackground, bool smooth) {
  // Smoothing belongs to background removal: asking for smooth alone does nothing.
  if (!removeBackground) return;
  b->RemoveBackground();
  if (smooth) b->SmoothEdges();
}

}  // namespace

CBitmap32* CBitmap32::CreateFromRows(IBitmap& bitmap, bool removeBackground, bool smooth) {
  auto* b = new CBitmap32();
  FromRows(b, bitmap, false, [](CBitmap32* t, int w, int h) { return t->Allocate(w, h); });
  if (b->valid_) ApplyPasses(b, removeBackground, smooth);
  return b;
}

CBitmap32* CBitmap32::CreateFromBitmap32(IBitmap& bitmap, bool removeBackground, bool smooth) {
  // Takes 32-bit bitmaps only, as alpha is needed; a 24-bit one gives an empty bitmap, where
  // CreateFromRows would accept it.
  auto* b = new CBitmap32();
  FromRows(b, bitmap, true, [](CBitmap32* t, int w, int h) { return t->Allocate(w, h); });
  if (b->valid_) ApplyPasses(b, removeBackground, smooth);
  return b;
}

CBitmap32* CBitmap32::CreateFromBitmap(IBitmap& bitmap, bool removeBackground, bool smooth) {
  return CreateFromRows(bitmap, removeBackground, smooth);
}

CBitmap32* CBitmap32::CreateFromBitmapExt(IBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
  return keepAlpha ? CreateFromBitmap32(bitmap, removeBackground, smooth)
                   : CreateFromBitmap(bitmap, removeBackground, smooth);
}

uint32_t CBitmap32_LerpColour(uint32_t c1, uint32_t c2, double t) { return Pixels_LerpColour(c1, c2, t); }

CBitmap32* CBitmap32::CreateGradient(int width, int height, uint32_t c1, uint32_t c2, int kind) {
  auto* b = new CBitmap32();
  if (b->Allocate(std::max(width, 1), std::max(height, 1))) Pixels_Gradient(b->pixels_, b->width_, b->height_, c1, c2, kind);
  return b;
}

void CBitmap32::Assign(const CBitmap32& other) {
  Release();
  // The old image is already gone here, so copying from an invalid bitmap leaves this one empty.
  if (!other.valid_ || !Allocate(other.width_, other.height_)) return;
  std::memcpy(pixels_, other.pixels_, byteSize_);
}

void CBitmap32::Resize(int w, int h) {
  if (!valid_ || (w == width_ && h == height_) || !Image_SizeAllowed(w, h)) return;
  auto* out = static_cast<uint32_t*>(BITMAP_TRY_ALLOC(size_t(w) * h * 4));
  if (!out) return;
  for (int i = 0; i < h; ++i) {
    // Each target pixel takes the nearest source pixel at or before its place, without blending.
    // Going from 4 rows to 2, rows 0 and 1 take source rows 0 and 2.
    int sy = int(std::floor(double(i) * height_ / h));
    for (int j = 0; j < w; ++j) {
      int sx = int(std::floor(double(j) * width_ / w));
      if (sx < width_ && sy < height_) out[size_t(i) * w + j] = pixels_[size_t(sy) * width_ + sx];
    }
  }
  // The old pixels are the source of the loop, so they are freed only now. If the new block could
  // not be had, the image stays as it was.
  QV_FREE(pixels_);
  pixels_ = out;
  width_ = w;
  height_ = h;
  byteSize_ = size_t(w) * h * 4;
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32& other) {
  if (valid_ && other.valid_)
    Pixels_SetAlphaFrom(pixels_, width_, height_, other.pixels_, other.width_, other.height_);
}

OpaqueBounds CBitmap32::GetOpaqueBounds() const {
  OpaqueBounds b;
  if (!valid_ || width_ <= 0 || height_ <= 0) return b;
  // Starts with the box inside out so that the first pixel with any alpha sets all four sides. An
  // image that is fully transparent keeps it that way: for 8 x 8, left and top are 7 and right and
  // bottom 0.
  b = {width_ - 1, height_ - 1, 0, 0};
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (Pixel(x, y) >> 24) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

TBitmap* CBitmap32::ToTBitmap() const {
  if (!valid_) return nullptr;
  auto* t = new TBitmap();
  // The format and size have to be set before Lock, which allocates the block from them.
  t->SetPixelFormat(7);
  t->SetWidth(width_);
  t->SetHeight(height_);
  uint8_t* row0 = nullptr;
  int stride = 0;
  uint8_t* base = t->Lock(0, &row0, &stride);
  if (!base) return t;
  for (size_t i = 0; i < size_t(width_) * height_; ++i) {
    uint32_t v = pixels_[i];
    // Bytes go out as red, green, blue, alpha. If Lock gave no memory, the caller gets a bitmap
    // with its size set but no pixels.
    base[i * 4] = uint8_t(v >> 16);
    base[i * 4 + 1] = uint8_t(v >> 8);
    base[i * 4 + 2] = uint8_t(v);
    base[i * 4 + 3] = uint8_t(v >> 24);
  }
  t->Unlock(base);
  return t;
}

// This pass and the two below change the pixels in place and do nothing on an empty bitmap.
// ApplyPasses runs removal before smoothing; BleedColour is not part of it and has to be called
// separately.
void CBitmap32::RemoveBackground() {
  if (valid_) Pixels_RemoveBackground(pixels_, width_, height_);
}

void CBitmap32::BleedColour() {
  if (valid_) Pixels_BleedColour(pixels_, width_, height_);
}

void CBitmap32::SmoothEdges() {
  if (valid_) Pixels_SmoothEdges(pixels_, width_, height_);
}
