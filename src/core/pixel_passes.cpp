/*
 * Works on caller-owned 32-bit pixel buffers and keeps nothing between calls. The cleanup passes
 * edit in place in row order, so a pixel can see changes already made to its neighbours.
 * Background removal clears alpha first and then runs the colour bleed, which needs those cleared
 * pixels. The gradient turns each position into a ratio, mixes the two script colours by it and
 * swaps red and blue on writing.
 */
#include "core/pixel_passes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Widening y first keeps the product out of 32-bit signed arithmetic; x and y must not be
// negative.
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
      // Any nonzero alpha counts as opaque. A filled pixel keeps alpha 0, so it never serves as a
      // source itself and colour spreads one pixel only.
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
          // The loss adds up per transparent neighbour: alpha 0xFF beside three of them ends at
          // 0x9F. The test stops the subtraction from wrapping below zero.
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
      // The other image's alpha is ignored: pure green there gives 255 / 3 = 85, capping alpha at
      // 85.
      p = (p & 0xFFFFFFu) | std::min(p >> 24, grey) << 24;
    }
}

uint32_t Pixels_LerpColour(uint32_t c1, uint32_t c2, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double v = double((c1 >> shift) & 0xFF) * (1.0 - t) + double((c2 >> shift) & 0xFF) * t;
    // The clamp keeps a t outside 0..1 from spilling into the next channel.
    out |= uint32_t(std::clamp(std::lround(v), 0l, 255l)) << shift;
  }
  return out;
}

void Pixels_Gradient(uint32_t* out, int32_t w, int32_t h, uint32_t c1, uint32_t c2, int32_t kind) {
  if (out == nullptr || w <= 0 || h <= 0) return;
  const double g = std::min(w, h) / 2.0;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  // Ellipse ring of a pixel: the largest i < g whose ellipse still holds it (-1 for none). The
  // ellipses shrink as i grows, so a binary search finds it.
  auto ring = [&](int32_t x, int32_t y) {
    auto inside = [&](int32_t i) {
      const double rx = (w - 2.0 * i) / 2, ry = (h - 2.0 * i) / 2;
      if (rx <= 0 || ry <= 0) return false;
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      return dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0;
    };
    int32_t lo = -1, hi = int32_t(std::ceil(g)) - 1;
    while (lo < hi) {
      // Rounding up makes lo = mid always advance, so the loop ends. In a 4 x 4 image, pixel (0,
      // 0) fails ring 0 and gives -1, while (2, 2) reaches ring 1, hence t = 0.5.
      const int32_t mid = (lo + hi + 1) / 2;
      if (inside(mid))
        lo = mid;
      else
        hi = mid - 1;
    }
    return lo;
  };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double t = 0;
      bool black = false;
      switch (kind) {
        // Dividing by w, not w - 1, stops short of c2: width 4 gives 0, 0.25, 0.5, 0.75.
        case 0: t = ratio(x, w); break;
        case 1: t = ratio(y, h); break;
        case 2: t = ratio(std::min({x, w - 1 - x, y, h - 1 - y}), g); break;
        case 3: t = std::max(ring(x, y), 0) / (g > 0 ? g : 1); break;
        // The half width is an integer: 5 gives 2, so the middle column reaches t = 1; width 1
        // gives 0, which ratio turns into t = 0.
        case 4: t = ratio(std::min(x, w - 1 - x), w / 2); break;
        case 5: t = ratio(std::min(y, h - 1 - y), h / 2); break;
        default: black = true;
      }
      const uint32_t c = black ? 0 : Pixels_LerpColour(c1, c2, t);
      // Red (the low byte of the script colour) goes to bits 16..23 of the pixel, blue to 0..7.
      out[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
  }
}
