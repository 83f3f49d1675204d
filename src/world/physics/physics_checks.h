// The checks every value passes before it reaches the physics library. The library keeps its
// assertions on, so a value it asserts on would end the process: a refused value is reported by
// the caller and changes nothing.
#pragma once

#include <cmath>
#include <cstdint>

#include <box2d/box2d.h>

namespace physics_checks {

// Beyond this magnitude (in library units) a real is refused: single precision keeps such
// values, but sums of them overflow inside a step.
constexpr double kHuge = 1e9;
// The smallest polygon area (square metres) whose mass the library computes without asserting.
constexpr double kMinArea = 1e-6;
// A polygon's centroid may lie at most this many times its size from the body origin: farther,
// the rotational inertia about the centre cancels to nothing in single precision.
constexpr double kMaxCentroidReach = 100.0;

inline bool Real(double v) { return std::isfinite(v) && std::fabs(v) <= kHuge; }
inline bool NonNegative(double v) { return Real(v) && v >= 0; }
inline bool Positive(double v) { return Real(v) && v > 0; }

// A world scale (metres per pixel): its inverse must stay usable in single precision.
inline bool Scale(double v) { return std::isfinite(v) && v >= 1e-6 && v <= 1e6; }

// At least 3 points, each pair farther apart than the linear slop, forming a convex hull of
// usable area whose centroid is not too far from the origin for its size.
bool PolygonUsable(const b2Vec2* points, int32_t count);
// A box of these half extents (metres).
inline bool BoxUsable(double hw, double hh) {
  return Positive(hw) && Positive(hh) && 4.0 * hw * hh >= kMinArea;
}
inline bool EdgeUsable(b2Vec2 a, b2Vec2 b) {
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
  return Real(a.x) && Real(a.y) && Real(b.x) && Real(b.y) &&
         dx * dx + dy * dy > static_cast<double>(b2_linearSlop) * b2_linearSlop;
}
// Mass data the library takes: a mass of 0 or less counts as 1, and an inertia above 0 must
// exceed mass x |centre|^2 (with room for single-precision rounding).
inline bool MassDataUsable(double mass, double cx, double cy, double inertia) {
  if (!Real(mass) || !Real(cx) || !Real(cy) || !Real(inertia)) return false;
  if (inertia <= 0) return true;
  const double m = mass <= 0 ? 1.0 : mass;
  return inertia > m * (cx * cx + cy * cy) * (1.0 + 1e-4) + 1e-12;
}

}  // namespace physics_checks
