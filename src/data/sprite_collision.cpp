// The precise collision tests of sprites: world pixels are mapped back into the frame's mask
// through the instance's position, scale and rotation. Only the overlap of the boxes is examined
// and the first solid pixel ends a test.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/sprite.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kNoAngle = 0.0001f;

// Float to a mask coordinate; values that are not finite or far outside any mask give a value no
// mask contains (a scale of 0 divides by zero).
int32_t ToCoord(float v, bool truncate) {
  if (!(v > -1e9f && v < 1e9f)) return -1;
  return static_cast<int32_t>(truncate ? std::trunc(v) : std::floor(v));
}

// The inverse of drawing the sprite rotated counter-clockwise on a y-down screen.
struct MaskMapping {
  MaskMapping(const SpritePlacement& at, int32_t ox, int32_t oy, bool reciprocal)
      : at(at), ox(static_cast<float>(ox)), oy(static_cast<float>(oy)), reciprocal(reciprocal) {
    const float r = -at.angle * kPi / 180.0f;
    sinr = std::sin(r);
    cosr = std::cos(r);
    invx = 1.0f / at.xscale;
    invy = 1.0f / at.yscale;
  }
  void Map(float px, float py, float* mx, float* my) const {
    const float dx = px - at.x, dy = py - at.y;
    const float u = dy * sinr + dx * cosr, v = dy * cosr - dx * sinr;
    *mx = (reciprocal ? u * invx : u / at.xscale) + ox;
    *my = (reciprocal ? v * invy : v / at.yscale) + oy;
  }
  // Unscaled and unrotated: the exact offset.
  void MapExact(float px, float py, float* mx, float* my) const {
    *mx = ox + px - at.x;
    *my = oy + py - at.y;
  }
  const SpritePlacement& at;
  float ox, oy;
  bool reciprocal;
  float sinr = 0, cosr = 1, invx = 1, invy = 1;
};

bool Unscaled(const SpritePlacement& at) {
  return at.xscale == 1.0f && at.yscale == 1.0f && std::fabs(at.angle) < kNoAngle;
}

SpriteBox Intersect(const SpriteBox& a, const SpriteBox& b) {
  return SpriteBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

}  // namespace

template <typename Keep>
bool CSprite::AnySolidPixel(const SpritePlacement& at, const uint8_t* mask, int32_t x0, int32_t y0, int32_t x1,
                            int32_t y1, Keep keep) const {
  const MaskMapping map(at, xOrigin, yOrigin, false);
  const bool exact = Unscaled(at);
  for (int64_t py = y0; py <= y1; ++py) {
    for (int64_t px = x0; px <= x1; ++px) {
      if (!keep(static_cast<int32_t>(px), static_cast<int32_t>(py))) continue;
      float mx, my;
      if (exact)
        map.MapExact(static_cast<float>(px), static_cast<float>(py), &mx, &my);
      else
        map.Map(static_cast<float>(px), static_cast<float>(py), &mx, &my);
      if (MaskSolid(mask, ToCoord(mx, false), ToCoord(my, false))) return true;
    }
  }
  return false;
}

bool CSprite::PreciseCollisionPoint(const SpritePlacement& at, int32_t px, int32_t py) const {
  if (frameCount <= 0) return false;
  const uint8_t* mask = FrameMask(at.frame);
  if (mask == nullptr) return true;
  float mx, my;
  if (std::fabs(at.angle) < kNoAngle) {
    mx = (static_cast<float>(px) - at.x) / at.xscale + static_cast<float>(xOrigin);
    my = (static_cast<float>(py) - at.y) / at.yscale + static_cast<float>(yOrigin);
  } else {
    MaskMapping(at, xOrigin, yOrigin, false).Map(static_cast<float>(px), static_cast<float>(py), &mx, &my);
  }
  return MaskSolid(mask, ToCoord(mx, false), ToCoord(my, false));
}

bool CSprite::PreciseCollisionRectangle(const SpritePlacement& at, const SpriteBox& rect) const {
  if (frameCount <= 0) return false;
  const uint8_t* mask = FrameMask(at.frame);
  if (mask == nullptr) return true;
  const SpriteBox r = Intersect(at.box, rect);
  return AnySolidPixel(at, mask, r.left, r.top, r.right, r.bottom, [](int32_t, int32_t) { return true; });
}

bool CSprite::PreciseCollisionEllipse(const SpritePlacement& at, const SpriteBox& e) const {
  if (frameCount <= 0) return false;
  const uint8_t* mask = FrameMask(at.frame);
  if (mask == nullptr) return true;
  const SpriteBox r = Intersect(at.box, e);
  // In 64 bits: the ellipse comes from script arguments.
  const int64_t cx = (int64_t{e.left} + e.right) / 2, cy = (int64_t{e.top} + e.bottom) / 2;
  const int64_t rx = (int64_t{e.right} - e.left) / 2, ry = (int64_t{e.bottom} - e.top) / 2;
  // An extent of 0 (an ellipse 1 or 2 pixels across) matches only the centre on that axis.
  auto axis = [](int64_t p, int64_t c, int64_t radius) -> float {
    if (radius == 0) return p == c ? 0.0f : 2.0f;
    const float d = static_cast<float>(p - c) / static_cast<float>(radius);
    return d * d;
  };
  return AnySolidPixel(at, mask, r.left, r.top, r.right, r.bottom,
                       [&](int32_t px, int32_t py) { return axis(px, cx, rx) + axis(py, cy, ry) <= 1.0f; });
}

bool CSprite::PreciseCollisionLine(const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  if (frameCount <= 0) return false;
  const uint8_t* mask = FrameMask(at.frame);
  if (mask == nullptr) return true;
  if (x1 == x2 || y1 == y2)
    return PreciseCollisionRectangle(at, SpriteBox{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                                   std::max(y1, y2)});
  const MaskMapping map(at, xOrigin, yOrigin, false);
  auto solidAt = [&](float px, float py) {
    float mx, my;
    map.Map(px, py, &mx, &my);
    return MaskSolid(mask, ToCoord(mx, false), ToCoord(my, false));
  };
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  if (std::llabs(dx) < std::llabs(dy)) {
    // Steep: one pixel row at a time, from the end point with the smaller y.
    const int32_t xa = y1 < y2 ? x1 : x2, ya = std::min(y1, y2), yb = std::max(y1, y2);
    const float slope = static_cast<float>(y1 < y2 ? dx : -dx) / static_cast<float>(std::llabs(dy));
    for (int64_t row = std::max(ya, at.box.top); row <= std::min(yb, at.box.bottom); ++row)
      if (solidAt(static_cast<float>(xa) + static_cast<float>(row - ya) * slope, static_cast<float>(row))) return true;
    return false;
  }
  // Flat: one pixel column at a time, the end points ordered by x.
  const int32_t xa = std::min(x1, x2), xb = std::max(x1, x2), ya = x1 < x2 ? y1 : y2;
  const float slope = static_cast<float>(x1 < x2 ? dy : -dy) / static_cast<float>(std::llabs(dx));
  for (int64_t col = std::max(xa, at.box.left); col <= std::min(xb, at.box.right); ++col)
    if (solidAt(static_cast<float>(col), static_cast<float>(ya) + static_cast<float>(col - xa) * slope)) return true;
  return false;
}

bool CSprite::PreciseCollisionSprite(const SpritePlacement& at, const CSprite& other,
                                     const SpritePlacement& otherAt) const {
  if (frameCount <= 0 || other.frameCount <= 0) return false;
  const uint8_t* maskA = FrameMask(at.frame);
  const uint8_t* maskB = other.FrameMask(otherAt.frame);
  const SpriteBox r = Intersect(at.box, otherAt.box);
  const MaskMapping mapA(at, xOrigin, yOrigin, true), mapB(otherAt, other.xOrigin, other.yOrigin, true);
  const bool exact = at.xscale == 1.0f && at.yscale == 1.0f && otherAt.xscale == 1.0f && otherAt.yscale == 1.0f &&
                     at.angle == 0.0f && otherAt.angle == 0.0f;
  // Without masks every pixel inside the frame counts as solid.
  auto solid = [](const CSprite& s, const uint8_t* mask, int32_t mx, int32_t my) {
    if (mx < 0 || my < 0 || mx >= s.width || my >= s.height) return false;
    return mask == nullptr || s.MaskSolid(mask, mx, my);
  };
  for (int64_t py = r.top; py <= r.bottom; ++py) {
    for (int64_t px = r.left; px <= r.right; ++px) {
      const float fx = static_cast<float>(px), fy = static_cast<float>(py);
      float ax, ay, bx, by;
      if (exact) {
        mapA.MapExact(fx, fy, &ax, &ay);
        mapB.MapExact(fx, fy, &bx, &by);
      } else {
        mapA.Map(fx, fy, &ax, &ay);
        mapB.Map(fx, fy, &bx, &by);
      }
      if (solid(*this, maskA, ToCoord(ax, true), ToCoord(ay, true)) &&
          solid(other, maskB, ToCoord(bx, true), ToCoord(by, true)))
        return true;
    }
  }
  return false;
}
