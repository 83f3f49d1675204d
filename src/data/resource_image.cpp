#include "data/resource_image.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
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
  QV_FREE(data);
  return ok;
}

namespace {

constexpr uint32_t kAlpha = 0xFF000000u;

uint8_t AlphaOf(uint32_t p) { return static_cast<uint8_t>(p >> 24); }

// Transparent pixels take the colour of their first opaque neighbour (left, right, above,
// below) so that filtering at the edges shows no fringe of the removed colour.
void BleedColour(ResourceImage* im) {
  const int32_t w = im->width, h = im->height;
  std::vector<uint32_t>& px = im->pixels;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& p = px[static_cast<size_t>(y) * w + x];
      if (AlphaOf(p) != 0) continue;
      const int32_t nx[] = {x - 1, x + 1, x, x}, ny[] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
        const uint32_t n = px[static_cast<size_t>(ny[k]) * w + nx[k]];
        if (AlphaOf(n) > 0) {
          p = n & ~kAlpha;
          break;
        }
      }
    }
  }
}

void SmoothEdges(ResourceImage* im) {
  const int32_t w = im->width, h = im->height;
  std::vector<uint32_t>& px = im->pixels;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (AlphaOf(px[static_cast<size_t>(y) * w + x]) != 0) continue;
      for (int32_t j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j)
        for (int32_t i = std::max(0, x - 1); i <= std::min(w - 1, x + 1); ++i) {
          uint32_t& n = px[static_cast<size_t>(j) * w + i];
          if (AlphaOf(n) >= 0x20) n -= 0x20000000u;
        }
    }
  }
}

}  // namespace

void ResourceImage_Prepare(ResourceImage* image, bool removeBackground, bool smooth, bool keepAlpha) {
  if (keepAlpha || image->Empty()) return;
  for (uint32_t& p : image->pixels) p |= kAlpha;
  if (removeBackground) {
    const uint32_t key = image->pixels[static_cast<size_t>(image->height - 1) * image->width] & ~kAlpha;
    for (uint32_t& p : image->pixels)
      if ((p & ~kAlpha) == key) p = key;
    BleedColour(image);
    if (smooth) SmoothEdges(image);
  }
}

ResourceImage ResourceImage_Crop(const ResourceImage& image, int32_t x, int32_t y, int32_t w, int32_t h) {
  ResourceImage out;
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
