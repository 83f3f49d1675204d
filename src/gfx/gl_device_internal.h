// Objects and state shared by the OpenGL device's translation units.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

#include "gfx/device.h"

namespace gfx::gl {

class GlTexture;

// The part of a render target drawn since it was last cleared whole: a few disjoint rectangles
// of texels, outside which every texel still holds the clear's colour. Unknown until such a clear
// and after any write the device cannot bound (uploads, copies, programs of the game). A clear
// then need only reach the rectangles, and draws that cannot change the cleared texels, or that
// only read them from a texture, can leave them out.
struct DrawnRegion {
  static constexpr int kMaxRects = 8;
  bool known = false;
  uint32_t clearColour = 0;  // ARGB
  int count = 0;
  Rect rects[kMaxRects] = {};

  void Forget() { known = false, count = 0; }
  void ClearedTo(uint32_t colour) { known = true, clearColour = colour, count = 0; }
  // Known and still all of one colour: zero (transparent black) when asked.
  bool KnownZero() const { return known && clearColour == 0; }

  static bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }
  static Rect Union(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
  }
  static int64_t Area(const Rect& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

  // Adds r; rectangles it overlaps are merged with it into their bounding box, so the list stays
  // disjoint (a draw repeated over each rectangle touches no texel twice). With the list full,
  // the rectangle whose box grows least takes it in.
  void Add(Rect r) {
    if (!known || r.right <= r.left || r.bottom <= r.top) return;
    for (bool merged = true; merged;) {
      merged = false;
      for (int i = 0; i < count; ++i) {
        if (!Overlap(rects[i], r)) continue;
        r = Union(rects[i], r);
        rects[i] = rects[--count];
        merged = true;
        break;
      }
    }
    if (count < kMaxRects) {
      rects[count++] = r;
      return;
    }
    int best = 0;
    for (int i = 1; i < count; ++i)
      if (Area(Union(rects[i], r)) - Area(rects[i]) < Area(Union(rects[best], r)) - Area(rects[best])) best = i;
    const Rect grown = Union(rects[best], r);
    rects[best] = rects[--count];
    Add(grown);
  }
};

// Where a surface's pixels live.
enum class SurfaceKind { BackBuffer, AutoDepth, ColourBuffer, DepthBuffer, TextureLevel };

class GlSurface : public ISurface {
 public:
  GlSurface(SurfaceKind kind, uint32_t w, uint32_t h, uint32_t format, uint32_t samples)
      : kind(kind), w(w), h(h), format(format), samples(samples) {}
  ~GlSurface() override;
  uint32_t Width() const override { return w; }
  uint32_t Height() const override { return h; }
  uint32_t Format() const override { return format; }
  uint32_t MultiSample() const override { return samples; }
  bool IsDepth() const { return kind == SurfaceKind::AutoDepth || kind == SurfaceKind::DepthBuffer; }
  // The back buffer is the only surface whose rows are stored bottom first.
  bool BottomUp() const { return kind == SurfaceKind::BackBuffer; }

  SurfaceKind kind;
  uint32_t w, h, format, samples;
  GLuint renderbuffer = 0;       // ColourBuffer, DepthBuffer
  GlTexture* texture = nullptr;  // TextureLevel (holds a reference)
  // DepthBuffer: a clear of the whole surface waits for the first draw that tests depth or
  // stencil on it. A 2-D frame clears them and never looks: the clear is never done.
  GLbitfield pendingClear = 0;  // GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT
  float pendingDepth = 1.0f;
  GLint pendingStencil = 0;
  // DepthBuffer: the format its storage gets when first needed (0 once it has storage). Every
  // surface target comes with a depth surface that a 2-D game never tests; unmade, it costs no
  // memory (the software renderer's buffers are zeroed when made, as a late one still is).
  GLenum storageToMake = 0;
};

class GlTexture : public ITexture {
 public:
  GlTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool);
  ~GlTexture() override;
  uint32_t Width() const override { return w; }
  uint32_t Height() const override { return h; }
  uint32_t Format() const override { return format; }
  uint32_t Levels() const override { return levels; }
  uint32_t Usage() const override { return usage; }
  uint32_t Pool() const override { return pool; }
  HResult LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
  HResult UnlockRect(uint32_t level) override;
  HResult AddDirtyRect(const Rect* rect) override { return kOk; }
  HResult GetSurfaceLevel(uint32_t level, ISurface** out) override;

  bool Create();
  void MakeLevel();  // the level's storage, from the CPU copy when there is one
  // Sends rows [y0, y1) of the CPU copy to the GL texture.
  void Upload(int y0, int y1);
  // The same from another texture's rows of this size and format.
  void UploadFrom(const uint8_t* bytes, int y0, int y1);
  uint32_t BytesPerPixel() const;
  bool Compressed() const;
  uint32_t RowBytes() const;   // of the CPU copy
  uint32_t RowCount() const;   // rows of the CPU copy (block rows when compressed)

  // The GL name with storage behind it. A render target gets its storage when first drawn to,
  // read or sampled, so a surface made and cleared but never drawn on costs no memory; a clear of
  // all of it made before then is done as the storage is made.
  GLuint Storage();
  // Instead of clearing all of it now; false when it already has storage.
  bool ClearWhenStored(uint32_t colour);

  uint32_t w, h, levels, usage, format, pool;
  GLuint name = 0;       // none for system-memory textures
  bool storageDeferred = false;
  bool clearWaiting = false;
  uint32_t waitingColour = 0;  // ARGB
  GLuint snapshot = 0;   // copy sampled while the texture is also being drawn into
  std::vector<uint8_t> cpu;
  bool locked = false;
  int lockTop = 0, lockBottom = 0;
  DrawnRegion drawn;  // as a render target
};

// The bytes live in memory; a buffer that is not dynamic (frozen script buffers, model recorders)
// also keeps a GL copy, sent again only after a lock, so drawing it uploads nothing.
class GlVertexBuffer : public IVertexBuffer {
 public:
  GlVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf) : usage_(usage), fvf_(fvf) { data.assign(bytes, 0); }
  ~GlVertexBuffer() override;
  uint32_t Size() const override { return uint32_t(data.size()); }
  uint32_t Usage() const override { return usage_; }
  uint32_t Fvf() const override { return fvf_; }
  HResult Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
  HResult Unlock() override { return kOk; }
  bool Static() const { return (usage_ & USAGE_DYNAMIC) == 0; }
  // The GL buffer holding the bytes (made or refreshed as needed); 0 when GL has none.
  GLuint Resident();
  std::vector<uint8_t> data;
  GLuint name = 0;
  bool dirty = true;

 private:
  uint32_t usage_, fvf_;
};

// Texture stages of the device.
constexpr int kStageCount = 8;

class GlProgram : public IProgram {
 public:
  ~GlProgram() override;
  const std::vector<ProgramUniform>& Uniforms() const override { return uniforms; }
  GLuint name = 0;
  GLint convention = -1;  // the device's own uniform: half-pixel offsets and the y flip
  std::vector<ProgramUniform> uniforms;
};

// Compiles and links a program (null, with the failed step in `log`, when that fails).
GlProgram* BuildGlProgram(const ProgramDesc& desc, ProgramBuildLog* log);
// Writes registers of four values (floats, or ints when `floats` is null) to a uniform of the
// program, converted to its type; leaves the program bound.
bool WriteGlUniform(GlProgram* program, uint32_t uniform, const float* floats, const int32_t* ints,
                    uint32_t registers);

// GL names of a texture format: internal format, upload format and type.
struct FormatInfo {
  GLenum internal, format, type;
  uint32_t bytesPerPixel;  // 0 for block-compressed
  bool alphaOne;           // X8R8G8B8: alpha reads as 1
  bool redOnly;            // R16F, R32F: green, blue and alpha read as 1
};
bool LookupFormat(uint32_t format, FormatInfo* out);

}  // namespace gfx::gl
