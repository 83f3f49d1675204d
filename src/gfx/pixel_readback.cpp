/*
 * Copies pixels back from the screen, textures and surfaces into memory blocks, bitmaps and PNG
 * files. The texture, screen and surface functions flush the batched drawing first, so that it is
 * part of what they read or copy. Blocks hold four bytes a pixel in tightly packed rows, and
 * whoever receives one frees it with GR_FreeReadPixels. Rectangles are clipped before the device
 * sees them, and a failed read gives null or false, except where a bitmap or a colour is returned.
 */
#include "gfx/pixel_readback.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/image_decode.h"
#include "gfx/platform_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "platform/file_system.h"

using namespace gfx;

namespace {

// A zero-filled block of w x h pixels, or null past the image cap.
uint8_t* NewBlock(int w, int h) {
  // The size is checked before it is multiplied out for the allocation.
  if (!Image_SizeAllowed(w, h)) return nullptr;
  return static_cast<uint8_t*>(MemoryManager::TryAllocate(size_t(w) * size_t(h) * 4, __FILE__, __LINE__, true));
}

// Reads {x, y, w', h'} of a surface into the block at its w-pixel row length.
bool ReadRect(ISurface* surface, int x, int y, int cw, int ch, uint8_t* block, int blockWidth) {
  IDevice* d = g_Graphics.device;
  if (!d || !surface || cw <= 0 || ch <= 0) return false;
  Rect r{x, y, x + cw, y + ch};
  // The pitch is that of the whole block, not of the clipped rectangle, so columns right of the
  // part read keep their zeros.
  return d->ReadSurface(surface, r, block, blockWidth * 4) == kOk;
}

// The text goes in as an argument, so a percent sign in it is not taken as a format.
void Log(const char* line) {
  if (Core_GeneralLog()) Core_GeneralLog()->Output("%s", line);
}

}  // namespace

uint8_t* GR_ReadScreenPixels(int sw, int sh, int x, int y, int w, int h) {
  GR_D3D_Flush();
  PlatformTexture* screen = g_Graphics.screenTexture;
  if (!g_Graphics.device || !screen) return nullptr;
  x = std::max(x, 0);
  y = std::max(y, 0);
  // The sum is made at 64 bits, as x + w could overflow an int for a large width.
  if (int64_t(x) + w > sw) w = sw - x;
  if (int64_t(y) + h > sh) h = sh - y;
  if (w <= 0 || h <= 0) return nullptr;
  // The size given by the caller may exceed the texture, so the rectangle is clipped to that as
  // well. The block returned has the clipped size.
  w = std::min(w, screen->Width() - x);
  h = std::min(h, screen->Height() - y);
  if (w <= 0 || h <= 0) return nullptr;
  uint8_t* block = NewBlock(w, h);
  if (!block) return nullptr;
  if (!ReadRect(screen->colourSurface, x, y, w, h, block, w)) {
    QV_FREE(block);
    return nullptr;
  }
  return block;
}

// Unlike the screen read, the block keeps the full w x h asked for, and only the part inside the
// texture is filled.
uint8_t* GR_ReadTexturePixels(PlatformTexture* t, int x, int y, int w, int h) {
  GR_D3D_Flush();
  if (!g_Graphics.device || !t) return nullptr;
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (w <= 0 || h <= 0) return nullptr;
  // For a texture 100 wide, x = 90 and w = 32 give cw = 10, and the other 22 columns stay zero.
  // The subtraction is done at 64 bits so that a large x cannot overflow.
  int cw = int(std::min<int64_t>(w, int64_t(t->Width()) - x)), ch = int(std::min<int64_t>(h, int64_t(t->Height()) - y));
  if (cw <= 0 || ch <= 0) return nullptr;
  uint8_t* block = NewBlock(w, h);
  if (!block) return nullptr;
  if (t->flags & PlatformTexture::POOL_MANAGED_FLAG) {
    // Plain textures keep the engine's copy of their pixels.
    // Its rows are as long as the device texture's, which may be wider than the image.
    int bpp = t->formatCode == 11 ? 2 : 4;
    // An image 100 wide in a device texture 128 wide has rows of 512 bytes, so stepping by 400
    // would shear the picture.
    size_t rowBytes = size_t(t->texture ? int(t->texture->Width()) : t->Width()) * 4;
    // Two-byte pixels or a texture without a kept copy fall through to the device read below.
    if (bpp == 4 && t->cpuPixels) {
      for (int row = 0; row < ch; ++row)
        std::memcpy(block + size_t(row) * w * 4, t->cpuPixels + size_t(y + row) * rowBytes + size_t(x) * 4,
                    size_t(cw) * 4);
      return block;
    }
  }
  if (!ReadRect(t->colourSurface, x, y, cw, ch, block, w)) {
    QV_FREE(block);
    return nullptr;
  }
  return block;
}

uint8_t* GR_ReadTexturePixelsWrap(PlatformTexture* t, int x, int y, int w, int h) {
  return GR_ReadTexturePixels(t, x, y, w, h);
}

bool GR_ReadTextureIdPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* pixels) {
  uint8_t* block = GR_ReadTexturePixels(GR_Texture_GetPlatform(id), x, y, w, h);
  if (!block) return false;
  // The block is w x h even when the rectangle was clipped, so this copy stays within it. The
  // caller's buffer must hold as many pixels.
  std::memcpy(pixels, block, size_t(w) * size_t(h) * 4);
  QV_FREE(block);
  return true;
}

void GR_FreeReadPixels(uint8_t* pixels) { QV_FREE(pixels); }

bool GR_CopySurfaceRect(PlatformTexture* dst, int dx, int dy, PlatformTexture* src, int sx, int sy, int w, int h) {
  GR_D3D_Flush();
  IDevice* d = g_Graphics.device;
  if (!d || !dst || !src || !dst->colourSurface || !src->colourSurface) return false;
  sx = std::max(sx, 0);
  sy = std::max(sy, 0);
  if (w <= 0 || h <= 0) return false;
  w = int(std::min<int64_t>({w, int64_t(dst->Width()) - dx, int64_t(src->Width()) - sx}));
  h = int(std::min<int64_t>({h, int64_t(dst->Height()) - dy, int64_t(src->Height()) - sy}));
  if (w <= 0 || h <= 0) return false;
  // A destination left of or above the surface copies only the part that lands on it.
  if (dx < 0) {
    // With dx = -10 and w = 50, the source starts 10 further right and 40 columns are left. dx is
    // reset last because both lines before it use it.
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A destination wholly left of or above the surface has nothing left by now.
  if (w <= 0 || h <= 0) return false;
  Rect from{sx, sy, sx + w, sy + h}, to{dx, dy, dx + w, dy + h};
  // Both rectangles have the same size, so the copy does not scale.
  bool ok = d->StretchRect(src->colourSurface, &from, dst->colourSurface, &to, TEXF_LINEAR) == kOk;
  dst->flags |= PlatformTexture::DRAWN_SINCE_SAMPLED;
  return ok;
}

TBitmap* GR_ReadScreenToBitmap(int x, int y, int w, int h) {
  int sw = g_Graphics.screenWidth, sh = g_Graphics.screenHeight;
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (int64_t(x) + w > sw) w = sw - x;
  if (int64_t(y) + h > sh) h = sh - y;
  if (w <= 0 || h <= 0) return nullptr;
  // A failed read still gives a bitmap, one without pixels copied in. Null is returned only for a
  // rectangle that is empty after clipping. The caller owns the bitmap.
  uint8_t* pixels = GR_ReadScreenPixels(sw, sh, x, y, w, h);
  TBitmap* bitmap = GR_BitmapFromPixels(pixels, w, h);
  GR_FreeReadPixels(pixels);
  return bitmap;
}

TBitmap* GR_BitmapFromPixels(const uint8_t* pixels, int w, int h) {
  auto* bitmap = new TBitmap();
  bitmap->SetPixelFormat(7);
  bitmap->SetWidth(w);
  bitmap->SetHeight(h);
  if (!pixels) return bitmap;
  uint8_t* row = nullptr;
  int stride = 0;
  uint8_t* base = bitmap->Lock(0, &row, &stride);
  // Rows are copied one at a time, because the bitmap's stride may differ from w * 4.
  if (base)
    for (int j = 0; j < h; ++j) std::memcpy(base + size_t(j) * stride, pixels + size_t(j) * w * 4, size_t(w) * 4);
  bitmap->Unlock(base);
  return bitmap;
}

// Puts the first byte at bits 16 to 23 and the third at the bottom: bytes 10 20 30 FF in hex give
// 0xFF102030. A failed read gives 0, the same as a pixel whose four bytes are zero.
uint32_t GR_GetScreenPixel(int x, int y) {
  uint8_t* p = GR_ReadScreenPixels(g_Graphics.screenWidth, g_Graphics.screenHeight, x, y, 1, 1);
  if (!p) return 0;
  uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  QV_FREE(p);
  return v;
}

// Works in place, and a second call restores the original order.
void Pixels_SwapRedBlue(uint8_t* pixels, int w, int h) {
  if (!pixels || w <= 0 || h <= 0) return;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

namespace {

// The state of one write, held outside WriteRows. Its locals changed after setjmp would be
// indeterminate after the jump back, whereas stageLine here keeps its last value.
struct PngWriteJob {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  const char* stageLine = "";
};

// libpng requires that its error handler does not return, so this jumps back to the setjmp in
// WriteRows.
[[noreturn]] void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWriteWarning(png_structp, png_const_charp) {}

bool WriteRows(PngWriteJob* j, const uint8_t* pixels, int w, int h) {
  // An error in the calls below lands here a second time and returns false. The jump runs no
  // destructors, so nothing that needs one may be created in this function.
  if (setjmp(png_jmpbuf(j->png))) return false;
  // Set before each step, so that after an error the caller logs the step that failed.
  j->stageLine = "[write_png_file] Error during init_io\n";
  png_init_io(j->png, j->file);
  j->stageLine = "[write_png_file] Error during writing header\n";
  png_set_IHDR(j->png, j->info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(j->png, j->info);
  j->stageLine = "[write_png_file] Error during writing bytes";
  // The rows point straight into the caller's pixels. The cast is there because libpng takes
  // non-const row pointers.
  for (int i = 0; i < h; ++i) j->rows[i] = const_cast<png_bytep>(pixels + size_t(i) * w * 4);
  png_write_image(j->png, j->rows);
  j->stageLine = "[write_png_file] Error during end of write";
  png_write_end(j->png, nullptr);
  return true;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int w, int h) {
  if (!name || !*name || !pixels || !Image_SizeAllowed(w, h)) return false;
  char path[2048];
  if (g_GraphicsHooks.resolveSavePath) {
    if (!g_GraphicsHooks.resolveSavePath(path, sizeof(path), name)) return false;
  } else {
    // The terminator has to fit as well, so the longest name taken is 2047 bytes.
    if (std::strlen(name) >= sizeof(path)) return false;
    std::strcpy(path, name);
  }
  PngWriteJob job;
  job.file = platform::Stream_Open(path, "wb");
  if (!job.file) {
    Log("[write_png_file] Error during init_io\n");
    return false;
  }
  bool ok = false;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
  if (!job.png) {
    Log("[write_png_file] png_create_write_struct failed\n");
  } else if (!(job.info = png_create_info_struct(job.png))) {
    Log("[write_png_file] png_create_info_struct failed\n");
  } else {
    // One pointer a row. If this fails, WriteRows is not entered and the fixed message is logged.
    job.rows = static_cast<png_bytep*>(MemoryManager::TryAllocate(sizeof(png_bytep) * size_t(h), __FILE__, __LINE__, true));
    ok = job.rows && WriteRows(&job, pixels, w, h);
    if (!ok) Log(job.rows ? job.stageLine : "[write_png_file] Error during writing bytes");
  }
  if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  QV_FREE(job.rows);
  // Buffered data may reach the disk only at the close, so a failure here counts as a failed write
  // even when each libpng call succeeded.
  if (!platform::Stream_Close(job.file) && ok) {
    Log("[write_png_file] Error during end of write");
    ok = false;
  }
  // Opening with "wb" has already created or emptied the file, so after a failure the incomplete
  // remains are deleted.
  if (!ok) platform::File_Remove(path);
  return ok;
}
