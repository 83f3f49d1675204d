// In-memory images: TBitmap, a BMP file image without its "BM" signature in one of seven pixel
// formats (what BMP files load into, what captures produce, what decoded images are handed out
// as); and CBitmap32, the 32-bit ARGB image that sprites and backgrounds keep per frame.
//
// Block layout (offsets into the block, little-endian): 8 pixel offset as in a file (pixels start
// at block + value - 2; blocks made in memory store 54), 12 header size, 16 width, 20 height,
// 26 bit count, then the palette and the pixels. Rows read from a file are 4-byte aligned as the
// files store them; rows of bitmaps made in memory are unpadded.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes a bitmap is read from: a view with a read position.
struct BitmapStream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};

class IBitmap {
 public:
  virtual ~IBitmap() = default;
  virtual void LoadFromStream(BitmapStream* stream) = 0;
  virtual void SetWidth(int width) = 0;
  virtual int GetWidth() const = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetHeight() const = 0;
  virtual void SetPixelFormat(int format) = 0;
  virtual int GetPixelFormat() const = 0;
  // The pixel base (null when no block can be had); *rowPointer = base + row x stride.
  virtual uint8_t* Lock(int row, uint8_t** rowPointer, int* stride) = 0;
  virtual void Unlock(uint8_t* base) = 0;
  virtual void Assign(const IBitmap& other) = 0;
  virtual void FreeImage() = 0;
  virtual void* GetHandle() const = 0;
  // Takes ownership of a tracked block holding a 32-bit image.
  virtual void AttachImage(uint8_t* block, size_t size) = 0;
};

class TBitmap final : public IBitmap {
 public:
  TBitmap() = default;
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  void LoadFromStream(BitmapStream* stream) override;
  void SetWidth(int width) override;
  int GetWidth() const override { return width_; }
  void SetHeight(int height) override;
  int GetHeight() const override { return height_; }
  void SetPixelFormat(int format) override;
  int GetPixelFormat() const override { return format_; }
  uint8_t* Lock(int row, uint8_t** rowPointer, int* stride) override;
  void Unlock(uint8_t*) override {}
  void Assign(const IBitmap& other) override;
  void FreeImage() override;
  void* GetHandle() const override { return nullptr; }
  void AttachImage(uint8_t* block, size_t size) override;

  bool HasImage() const { return block_ != nullptr; }
  int GetStride() const { return stride_; }
  const uint8_t* Block() const { return block_; }
  size_t BlockSize() const { return blockSize_; }

 private:
  void ReadImage(BitmapStream* stream);
  bool ParseHeader(bool fileRows);
  void ExpandPalette();
  void RecomputeStride();

  uint8_t* block_ = nullptr;
  uint8_t* pixels_ = nullptr;
  size_t blockSize_ = 0;
  int format_ = 7;
  int width_ = 0, height_ = 0;
  int stride_ = 0;
  int changes_ = -1;
};

TBitmap* TBitmap_Create();
// Pixel format of a bit count: 1 -> 1, 4 -> 2, 8 -> 3, 15 -> 4, 16 -> 5, 24 -> 6, else 7.
int Bitmap_FormatOfBitCount(int bits);

class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  virtual bool IsAnimated() const = 0;
  virtual int GetFrameCount() const = 0;
  virtual TBitmap* GetFrame(int index) const = 0;
};

// Hands out a decoded 32-bit image as TBitmap frames (the caller owns each frame).
class BitmapLoader final : public IBitmapLoader {
 public:
  ~BitmapLoader() override;
  bool IsAnimated() const override { return false; }
  int GetFrameCount() const override { return 1; }
  TBitmap* GetFrame(int index) const override;

 private:
  friend BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int width, int height);
  uint8_t* block_ = nullptr;
  size_t size_ = 0;
};

// Null when the size is out of bounds.
BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int width, int height);

struct OpaqueBounds {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class CBitmap32 {
 public:
  CBitmap32() = default;
  virtual ~CBitmap32();
  CBitmap32(const CBitmap32&) = delete;
  CBitmap32& operator=(const CBitmap32&) = delete;

  static CBitmap32* CreateCopy(const CBitmap32& other);
  static CBitmap32* CreateSubRect(const CBitmap32& other, int x, int y, int width, int height);
  // colour is 0xBBGGRR.
  static CBitmap32* CreateFilled(int width, int height, uint32_t colour);
  static CBitmap32* CreateFromRows(IBitmap& bitmap, bool removeBackground, bool smooth);
  static CBitmap32* CreateFromBitmap32(IBitmap& bitmap, bool removeBackground, bool smooth);
  static CBitmap32* CreateFromBitmap(IBitmap& bitmap, bool removeBackground, bool smooth);
  static CBitmap32* CreateFromBitmapExt(IBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha);
  // c1 and c2 are 0xBBGGRR; kinds 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 double
  // horizontal, 5 double vertical.
  static CBitmap32* CreateGradient(int width, int height, uint32_t c1, uint32_t c2, int kind);

  void Assign(const CBitmap32& other);
  void Resize(int width, int height);
  void SetAlphaFromBitmap(const CBitmap32& other);
  OpaqueBounds GetOpaqueBounds() const;
  // A 32-bit TBitmap whose pixel bytes are R, G, B, A; null when invalid.
  TBitmap* ToTBitmap() const;
  void RemoveBackground();
  void BleedColour();
  void SmoothEdges();

  bool IsValid() const { return valid_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  size_t GetByteSize() const { return byteSize_; }
  uint32_t* GetData() { return pixels_; }
  const uint32_t* GetData() const { return pixels_; }
  uint32_t Pixel(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

 private:
  bool Allocate(int width, int height);
  void Release();

  bool valid_ = false;
  int width_ = 0, height_ = 0;
  size_t byteSize_ = 0;
  uint32_t* pixels_ = nullptr;
};

// Per channel round to nearest of c1 x (1 - t) + c2 x t.
uint32_t CBitmap32_LerpColour(uint32_t c1, uint32_t c2, double t);
