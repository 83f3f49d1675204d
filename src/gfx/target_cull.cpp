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
  for (int k = 0; k < 4; ++k) {
    const int axis = k / 2;
    const double sign = k % 2 == 0 ? 1 : -1;
    for (int i = 0; i < 4; ++i) {
      const double plane = sign * m[i][axis] + spread[axis] * m[i][3];
      const double slack = kRoundingShare * (a[i][axis] + spread[axis] * a[i][3]);
      if (!std::isfinite(plane) || !std::isfinite(slack) || std::fabs(plane) > 1e30 || slack > 1e30) return;
      c.plane[k][i] = float(plane);
      c.slack[k][i] = float(slack);
    }
  }
  c.usable = true;
}

float LargestMagnitude(const float v[4]) {
  return std::max(std::max(std::fabs(v[0]), std::fabs(v[1])), std::max(std::fabs(v[2]), std::fabs(v[3])));
}

}  // namespace

bool GR_D3D_QuadOffTarget(const float x[4], const float y[4], float z) {
  MatrixState& s = g_Matrices;
  if (s.cullStale) Rebuild(s);
  if (!s.cull.usable || Shader_State().active != nullptr) return false;
  const float ax = LargestMagnitude(x), ay = LargestMagnitude(y), az = std::fabs(z);
  for (int k = 0; k < 4; ++k) {
    const float* p = s.cull.plane[k];
    const float* e = s.cull.slack[k];
    // Beyond the edge: a * x + b * y below this at every corner. Not-a-number fails every test.
    const float below = -(p[2] * z + p[3]) - (e[0] * ax + e[1] * ay + e[2] * az + e[3]);
    int beyond = 0;
    for (int i = 0; i < 4; ++i) beyond += p[0] * x[i] + p[1] * y[i] < below;
    if (beyond == 4) return true;
  }
  return false;
}
