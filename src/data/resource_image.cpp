/*
 * Fills, changes and creates images held as an owned pixel buffer. Loading goes from file bytes
 * through the decodeImage hook to a copy in the ResourceImage, and the later passes work on that
 * copy. The per-pixel work is left to the Pixels_ routines, and no state is kept here between
 * calls.
 */
#include "data/resource_image.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "core/pixel_passes.h"
#include "data/file_sandbox.h"
#include "data/texture_pages.h"

bool ResourceImage_IsUrl(const char* name) {
  return name != nullptr && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

bool ResourceImage_Decode(const uint8_t* data, uint32_t size, ResourceImage* out) {
  const TexturePageHooks& h = TexturePages_Hooks();
  if (h.decodeImage == nullptr || data == nullptr || size == 0) return false;
  uint32_t* pixels = nullptr;
  int w = 0, h2 = 0;
  // A refused result may still carry pixels, for instance with a width of 0, so they are freed
  // before failing. The output is written only after these checks and stays unchanged on failure.
  if (!h.decodeImage(data, size, &pixels, &w, &h2) || pixels == nullptr || w < 1 || h2 < 1) {
    if (pixels != nullptr && h.freeImage != nullptr) h.freeImage(pixels);
    return false;
  }
  out->width = w;
  out->height = h2;
  out->pixels.assign(pixels, pixels + static_cast<size_t>(w) * h2);
  if (h.freeImage != nullptr) h.freeImage(pixels);
  return true;
}

bool ResourceImage_LoadFile(const char* name, ResourceImage* out) {
  if (name == nullptr || *name == '\0') return false;
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadSaveFile(name, &size);
  if (data == nullptr) data = LoadSave_ReadBundleFile(name, &size);
  if (data == nullptr) return false;
  bool ok = ResourceImage_Decode(data, static_cast<uint32_t>(size), out);
  // The file buffer is released whether or not decoding worked; the pixels are a separate copy.
  QV_FREE(data);
  return ok;
}

namespace {

constexpr uint32_t kAlpha = 0xFF000000u;

}  // namespace

void ResourceImage_Prepare(ResourceImage* image, bool removeBackground, bool smooth, bool keepAlpha) {
  if (keepAlpha || image->Empty()) return;
  for (uint32_t& p : image->pixels) p |= kAlpha;
  // Smoothing depends on the background removal: smooth without removeBackground changes nothing.
  if (removeBackground) {
    Pixels_RemoveBackground(image->pixels.data(), image->width, image->height);
    if (smooth) Pixels_SmoothEdges(image->pixels.data(), image->width, image->height);
  }
}

ResourceImage ResourceImage_Crop(const ResourceImage& image, int32_t x, int32_t y, int32_t w, int32_t h) {
  ResourceImage out;
  // The result shrinks to the overlap and is not padded: x = -8 and w = 24 on a 64-wide image give
  // columns 0 to 15, a width of 16. No overlap returns an empty image.
  const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int32_t x1 = std::min(image.width, x + w), y1 = std::min(image.height, y + h);
  if (x1 <= x0 || y1 <= y0) return out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int32_t row = 0; row < out.height; ++row)
    std::memcpy(&out.pixels[static_cast<size_t>(row) * out.width],
                &image.pixels[static_cast<size_t>(y0 + row) * image.width + x0], sizeof(uint32_t) * out.width);
  return out;
}

void ResourceImage_SetAlphaFrom(ResourceImage* image, const ResourceImage& other) {
  Pixels_SetAlphaFrom(image->pixels.data(), image->width, image->height, other.pixels.data(), other.width,
                      other.height);
}

ResourceImage ResourceImage_Gradient(int32_t width, int32_t height, uint32_t c1, uint32_t c2, int32_t kind) {
  ResourceImage im;
  im.width = std::max(width, 1);
  im.height = std::max(height, 1);
  // The opaque black fill comes first because it is what remains for an unknown kind.
  im.pixels.assign(static_cast<size_t>(im.width) * im.height, 0xFF000000u);
  Pixels_Gradient(im.pixels.data(), im.width, im.height, c1, c2, kind);
  return im;
}
