// Each shape is a function of the pixel centre (x, y in -1..1) giving coverage 0..1; soft
// edges keep the shapes smooth when scaled. Noise comes from an integer hash, never from the
// shared random generator, so start-up draws no random numbers.
#include "gfx/particle_shapes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// 1 inside radius r, falling to 0 over `soft` beyond it.
float SoftDisk(float d, float r, float soft) { return Clamp01((r - d) / soft + 1.0f); }

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// Smooth value noise on a grid of `cells` cells across the image, 0..1.
float Noise(float x, float y, int cells, uint32_t seed) {
  float gx = (x + 1) * 0.5f * cells, gy = (y + 1) * 0.5f * cells;
  int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
  float fx = gx - ix, fy = gy - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto v = [&](int a, int b) { return (Hash(uint32_t(a), uint32_t(b), seed) & 0xFFFF) / 65535.0f; };
  float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
  float bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
  return top + (bottom - top) * fy;
}
float Turbulence(float x, float y, uint32_t seed) {
  return 0.5f * Noise(x, y, 4, seed) + 0.3f * Noise(x, y, 8, seed + 1) + 0.2f * Noise(x, y, 16, seed + 2);
}
// Distance from (x, y) to the segment a-b.
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float t = Clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
  float px = ax + t * dx - x, py = ay + t * dy - y;
  return std::sqrt(px * px + py * py);
}
// Inside a regular star of `points` points (outer radius ro, inner ri), soft by one pixel.
float Star(float x, float y, int points, float ro, float ri) {
  float d = std::sqrt(x * x + y * y);
  float a = std::atan2(-y, x) - kPi / 2;  // first point straight up
  float sector = 2 * kPi / points;
  float t = std::fabs(std::fmod(a + 100 * sector, sector) / sector - 0.5f) * 2;  // 1 at a point, 0 between
  float edge = ri + (ro - ri) * t * t;
  return SoftDisk(d, edge, 2.0f / kParticleShapeSize);
}

float Coverage(int shape, float x, float y) {
  const float px = 2.0f / kParticleShapeSize;  // one pixel
  const float d = std::sqrt(x * x + y * y);
  switch (shape) {
    case 0:  // pixel: a dot of a few pixels
      return SoftDisk(d, 2.5f * px, px);
    case 1:  // disk
      return SoftDisk(d, 1 - 2 * px, px);
    case 2:  // square
      return std::max(std::fabs(x), std::fabs(y)) < 1 - px ? 1.0f : 0.0f;
    case 3: {  // line: horizontal, full width, a few pixels thick with faded ends
      float across = SoftDisk(std::fabs(y), 2 * px, px);
      return across * Clamp01((1 - std::fabs(x)) / (8 * px));
    }
    case 4:  // star
      return Star(x, y, 5, 1 - 2 * px, 0.4f);
    case 5:  // circle: a thin outline
      return SoftDisk(std::fabs(d - (1 - 4 * px)), 2 * px, px);
    case 6: {  // ring: a soft band
      float band = (d - 0.75f) / 0.18f;
      return d < 1 ? std::exp(-band * band * 2) : 0.0f;
    }
    case 7:  // sphere: dense centre fading to the rim
      return d < 1 ? Clamp01(1 - d * d) : 0.0f;
    case 8: {  // flare: a bright core with a halo and a cross of rays
      if (d >= 1) return 0;
      float core = Clamp01(0.08f / (d + 0.08f) - 0.07f);
      float rays = std::max(Clamp01(1 - std::fabs(y) / (3 * px)), Clamp01(1 - std::fabs(x) / (3 * px))) * (1 - d);
      return Clamp01(core + rays * 0.8f) * Clamp01((1 - d) * 4);
    }
    case 9: {  // spark: four thin tapering rays
      if (d >= 1) return 0;
      float h = Clamp01(1 - std::fabs(y) / (px * 4 * (1 - std::fabs(x)) + px * 0.5f));
      float v = Clamp01(1 - std::fabs(x) / (px * 4 * (1 - std::fabs(y)) + px * 0.5f));
      return Clamp01(std::max(h, v) * (1 - d) * 1.5f + SoftDisk(d, 3 * px, 2 * px));
    }
    case 10: {  // explosion: a ragged ball
      float edge = 0.65f + 0.35f * Turbulence(x, y, 10);
      return SoftDisk(d, edge, 0.25f) * (0.55f + 0.45f * Turbulence(x, y, 11)) * SoftDisk(d, 1 - px, px);
    }
    case 11: {  // cloud: a broad soft puff
      float body = Clamp01(1 - d) * (0.4f + 0.6f * Turbulence(x * 0.7f, y * 0.7f, 20));
      return Clamp01(body * 1.6f) * SoftDisk(d, 1 - px, px);
    }
    case 12: {  // smoke: a thin wisp fading out from the centre
      float body = Clamp01(1 - d * d) * Turbulence(x, y, 30);
      return Clamp01(body * 1.3f) * SoftDisk(d, 1 - px, px);
    }
    case 13: {  // snow: a six-armed flake with side branches
      float best = 1e9f;
      for (int k = 0; k < 6; ++k) {
        float a = k * kPi / 3, c = std::cos(a), s = std::sin(a);
        best = std::min(best, SegmentDistance(x, y, 0, 0, 0.9f * c, 0.9f * s));
        for (int b = -1; b <= 1; b += 2) {
          float ba = a + b * kPi / 4;
          best = std::min(best, SegmentDistance(x, y, 0.5f * c, 0.5f * s, 0.5f * c + 0.3f * std::cos(ba),
                                                0.5f * s + 0.3f * std::sin(ba)));
        }
      }
      return SoftDisk(best, 2 * px, px);
    }
    default:
      return 0;
  }
}

}  // namespace

bool GR_ParticleShapeImage(int shape, uint32_t* pixels) {
  if (shape < 0 || shape > 13) return false;
  const int n = kParticleShapeSize;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      float x = (i + 0.5f) * 2 / n - 1, y = (j + 0.5f) * 2 / n - 1;
      auto alpha = static_cast<uint32_t>(std::lround(Clamp01(Coverage(shape, x, y)) * 255));
      pixels[j * n + i] = (alpha << 24) | 0xFFFFFFu;
    }
  }
  return true;
}
