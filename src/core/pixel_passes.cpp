#include "core/pixel_passes.h"

#include <algorithm>
#include <cstddef>

namespace {

size_t At(int32_t x, int32_t y, int32_t width) { return static_cast<size_t>(y) * width + x; }

}  // namespace

void Pixels_RemoveBackground(uint32_t* px, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  const uint32_t key = px[At(0, h - 1, w)] & 0xFFFFFFu;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    if ((px[i] & 0xFFFFFFu) == key) px[i] &= 0xFFFFFFu;
  Pixels_BleedColour(px, w, h);
}

void Pixels_BleedColour(uint32_t* px, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& p = px[At(x, y, w)];
      if (p >> 24) continue;
      const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
        const uint32_t n = px[At(nx[k], ny[k], w)];
        if (n >> 24) {
          p = n & 0xFFFFFFu;
          break;
        }
      }
    }
}

void Pixels_SmoothEdges(uint32_t* px, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (px[At(x, y, w)] >> 24) continue;
      for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
        for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) {
          uint32_t& n = px[At(xx, yy, w)];
          if ((n >> 24) >= 0x20) n -= 0x20000000u;
        }
    }
}

void Pixels_SetAlphaFrom(uint32_t* px, int32_t w, int32_t h, const uint32_t* other, int32_t ow, int32_t oh) {
  const int32_t cw = std::min(w, ow), ch = std::min(h, oh);
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = 0; x < cw; ++x) {
      const uint32_t o = other[At(x, y, ow)];
      const uint32_t grey = ((o >> 16 & 0xFF) + (o >> 8 & 0xFF) + (o & 0xFF)) / 3;
      uint32_t& p = px[At(x, y, w)];
      p = (p & 0xFFFFFFu) | std::min(p >> 24, grey) << 24;
    }
}
