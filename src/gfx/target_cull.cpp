#include "gfx/target_cull.h"

#include <algorithm>
#include <cmath>

#include "gfx/matrices.h"
#include "gfx/shaders.h"

using gfx::Matrix;

namespace {

// The device rounds each of its three matrix products in single precision; this share of the
// largest magnitude the products can meet covers that many times over.
constexpr double kRoundingShare = 1.0 / 65536;

// out = a * b (row vectors), in double; with absolute values when abs.
void Multiply(const double a[4][4], const Matrix& b, bool abs, double out[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += abs ? std::fabs(a[i][k]) * std::fabs(b.m[k][j]) : a[i][k] * b.m[k][j];
      out[i][j] = sum;
    }
}

void Product(const MatrixState& s, bool abs, double out[4][4]) {
  double w[4][4], wv[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) w[i][j] = abs ? std::fabs(s.m[MATRIX_WORLD].m[i][j]) : s.m[MATRIX_WORLD].m[i][j];
  Multiply(w, s.m[MATRIX_VIEW], abs, wv);
  Multiply(wv, s.m[MATRIX_PROJECTION], abs, out);
}

// The clip-space edges -w' <= x' <= w' widened by a pixel: the device moves vertices half a pixel
// and samples at pixel centres, so nothing beyond them can reach the viewport. Out of line: the
// test that runs for every quad stays small.
[[gnu::noinline]] void Rebuild(MatrixState& s) {
  s.cullStale = false;
  TargetCullPlanes& c = s.cull;
  c.usable = false;
  if (!s.viewportKnown || !s.projectionKnown || s.viewport.width == 0 || s.viewport.height == 0) return;
  double m[4][4], a[4][4];
  Product(s, false, m);
  Product(s, true, a);
  const double spread[2] = {1 + 2.0 / s.viewport.width, 1 + 2.0 / s.viewport.height};
  float* const coefficients[4] = {c.a, c.b, c.c, c.d};
  float* const slacks[4] = {c.slackX, c.slackY, c.slackZ, c.slackW};
  for (int k = 0; k < 4; ++k) {
    const int axis = k / 2;
    const double sign = k % 2 == 0 ? 1 : -1;
    for (int i = 0; i < 4; ++i) {
      const double plane = sign * m[i][axis] + spread[axis] * m[i][3];
      const double slack = kRoundingShare * (a[i][axis] + spread[axis] * a[i][3]);
      if (!std::isfinite(plane) || !std::isfinite(slack) || std::fabs(plane) > 1e30 || slack > 1e30) return;
      coefficients[i][k] = float(plane);
      slacks[i][k] = float(slack);
    }
  }
  c.usable = true;
}

float LargestMagnitude(const float v[4]) {
  return std::max(std::max(std::fabs(v[0]), std::fabs(v[1])), std::max(std::fabs(v[2]), std::fabs(v[3])));
}

// The planes, made again if the transform changed; null when they cannot be trusted.
const TargetCullPlanes* Planes() {
  MatrixState& s = g_Matrices;
  if (s.cullStale) Rebuild(s);
  return s.cull.usable ? &s.cull : nullptr;
}

// A quad beyond an edge of those planes is dropped unless a user shader may move it: asked
// last, as only such quads need to know.
bool Drop(const int beyond[4]) {
  return (beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0 && Shader_State().active == nullptr;
}

// Per edge, the bound a * x + b * y must stay below at every corner of a quad whose corners
// reach magnitudes ax and ay, for the quad to lie beyond that edge. The four edges side by
// side: the compiler makes each line one vector operation.
void Bounds(const TargetCullPlanes& c, float ax, float ay, float z, float below[4]) {
  const float az = std::fabs(z);
  for (int k = 0; k < 4; ++k)
    below[k] = -(c.c[k] * z + c.d[k]) - (c.slackX[k] * ax + c.slackY[k] * ay + c.slackZ[k] * az + c.slackW[k]);
}

}  // namespace

// Not-a-number fails every comparison, so such a quad is never dropped.
bool GR_D3D_QuadOffTarget(const float x[4], const float y[4], float z) {
  const TargetCullPlanes* c = Planes();
  if (c == nullptr) return false;
  float below[4];
  Bounds(*c, LargestMagnitude(x), LargestMagnitude(y), z, below);
  int beyond[4] = {1, 1, 1, 1};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) beyond[k] &= c->a[k] * x[i] + c->b[k] * y[i] < below[k];
  return Drop(beyond);
}

// Each corner's a * x + b * y is the same sum of the same two products as in the general test,
// each product made once.
bool GR_D3D_RectOffTarget(float left, float top, float right, float bottom, float z) {
  const TargetCullPlanes* c = Planes();
  if (c == nullptr) return false;
  float below[4];
  Bounds(*c, std::max(std::fabs(left), std::fabs(right)), std::max(std::fabs(top), std::fabs(bottom)), z, below);
  int beyond[4];
  for (int k = 0; k < 4; ++k) {
    const float l = c->a[k] * left, r = c->a[k] * right, t = c->b[k] * top, b = c->b[k] * bottom;
    beyond[k] = (l + t < below[k]) & (r + t < below[k]) & (r + b < below[k]) & (l + b < below[k]);
  }
  return Drop(beyond);
}
