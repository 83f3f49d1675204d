/*
 * Keeps the view, projection and world matrices, together with the viewport and camera settings,
 * in g_Matrices and passes changes on to the device. Points are row vectors: they multiply from
 * the left, translation sits in the fourth row, and the product runs world, view, projection. The
 * camera and transform functions build a matrix and end in GR_D3D_SetMatrix, which flushes pending
 * drawing, stores the matrix and refreshes the combined products. The transform stack saves and
 * restores world matrices only. Without a device GR_D3D_SetMatrix changes nothing, although fields
 * its callers set directly still change.
 */
#include "gfx/matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/device.h"
#include "gfx/gfx_state.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

constexpr float kDegToRad = 0.017453292f;

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Normalise(const Vector3& v) {
  float l = std::sqrt(Dot(v, v));
  // A zero vector comes back unchanged instead of being divided by zero.
  return l > 0.0f ? Vector3{v.x / l, v.y / l, v.z / l} : v;
}

Matrix Zero() { return Matrix{}; }

void SetWorld(const Matrix& m) { GR_D3D_SetMatrix(MATRIX_WORLD, m); }

// The new transform goes on the right, so it acts after those already in the world matrix: with a
// scaling by 2 in place, adding a translation by 10 takes x = 1 to 12.
void AddWorld(const Matrix& m) {
  Matrix r;
  Matrix_Multiply(&r, g_Matrices.m[MATRIX_WORLD], m);
  SetWorld(r);
}

Matrix Translation(float x, float y, float z) {
  Matrix m = Matrix::Identity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

Matrix Scaling(float x, float y, float z) {
  Matrix m = Matrix::Identity();
  m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z;
  return m;
}

Matrix AxisRotation(float x, float y, float z, float degrees) {
  Vector3 axis{x, y, z};
  // Matrix_RotationAxis turns the opposite way to the X, Y and Z rotations; negating the angle
  // makes a turn about (1, 0, 0) equal Matrix_RotationX.
  return Matrix_RotationAxis(&axis, -degrees);
}

// Camera over a rectangle: orthographic from far in front, or perspective showing w x h at z = 0.
void SetCamera(float x, float y, float w, float h, float angle, bool perspective) {
  MatrixState& s = g_Matrices;
  float a = -angle * kDegToRad;
  Vector3 at{x + w / 2, y + h / 2, 0.0f};
  // Angle 0 gives up = (0, 1, 0); other angles roll the camera around its line of sight.
  Vector3 up{std::sin(a), std::cos(a), 0.0f};
  // The fog fields are written before the projection is set, because setting it calls
  // GR_D3D_ApplyFogRange.
  s.fogNear = 1.0f;
  s.fogFar = 32000.0f;
  // A zero-sized view (a minimised window) would divide by zero: treat it as one pixel.
  float ws = w != 0.0f ? w : 1.0f, hs = h != 0.0f ? h : 1.0f;
  if (perspective) {
    Vector3 eye{x + w / 2, y + h / 2, -w};
    s.fogOrthographic = false;
    GR_D3D_SetMatrix(MATRIX_VIEW, Matrix_LookAtLH(eye, at, up));
    // The near rectangle is 1 wide and h / w high at distance 1, and the eye stands w away from z
    // = 0. For 640 x 480 that is 1 x 0.75, which grows to 640 x 480 at distance 640.
    GR_D3D_SetMatrix(MATRIX_PROJECTION, Matrix_PerspectiveLH(ws / ws, hs / ws, 1.0f, 32000.0f));
  } else {
    // With the eye at -16000 and planes at 1 and 32000, world z from -15999 to 16000 is in range.
    Vector3 eye{x + w / 2, y + h / 2, -16000.0f};
    s.fogOrthographic = true;
    GR_D3D_SetMatrix(MATRIX_VIEW, Matrix_LookAtLH(eye, at, up));
    // The negative height flips y, so the room's y grows downwards on screen.
    GR_D3D_SetMatrix(MATRIX_PROJECTION, Matrix_OrthoLH(ws, -hs, 1.0f, 32000.0f));
  }
}

}  // namespace

void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b) {
  // Built in a temporary, so out may be the same matrix as a or b.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

Matrix Matrix_RotationX(float degrees) {
  float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  Matrix m = Zero();
  m.m[0][0] = 1, m.m[1][1] = c, m.m[1][2] = -s, m.m[2][1] = s, m.m[2][2] = c, m.m[3][3] = 1;
  return m;
}

Matrix Matrix_RotationY(float degrees) {
  float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  Matrix m = Zero();
  m.m[0][0] = c, m.m[0][2] = s, m.m[1][1] = 1, m.m[2][0] = -s, m.m[2][2] = c, m.m[3][3] = 1;
  return m;
}

Matrix Matrix_RotationZ(float degrees) {
  float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  Matrix m = Zero();
  // At 90 degrees the point (1, 0, 0) goes to (0, -1, 0), which is counter-clockwise where y
  // points down.
  m.m[0][0] = c, m.m[0][1] = -s, m.m[1][0] = s, m.m[1][1] = c, m.m[2][2] = 1, m.m[3][3] = 1;
  return m;
}

// Normalises the caller's axis in place. Its sense is opposite to Matrix_RotationZ: 90 degrees
// about (0, 0, 1) takes (1, 0, 0) to (0, 1, 0).
Matrix Matrix_RotationAxis(Vector3* axis, float degrees) {
  *axis = Normalise(*axis);
  float x = axis->x, y = axis->y, z = axis->z;
  float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad), t = 1 - c;
  Matrix m = Zero();
  m.m[0][0] = c + t * x * x, m.m[0][1] = t * x * y + s * z, m.m[0][2] = t * x * z - s * y;
  m.m[1][0] = t * x * y - s * z, m.m[1][1] = c + t * y * y, m.m[1][2] = t * y * z + s * x;
  m.m[2][0] = t * x * z + s * y, m.m[2][1] = t * y * z - s * x, m.m[2][2] = c + t * z * z;
  m.m[3][3] = 1;
  return m;
}

// The camera's axes form the columns, and the last row moves the eye to the origin. Up must not be
// parallel to the line of sight: the cross product would be zero and so would the x and y axes.
Matrix Matrix_LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
  Vector3 z = Normalise(Sub(at, eye));
  Vector3 x = Normalise(Cross(up, z));
  Vector3 y = Normalise(Cross(z, x));
  Matrix m = Zero();
  m.m[0][0] = x.x, m.m[0][1] = y.x, m.m[0][2] = z.x;
  m.m[1][0] = x.y, m.m[1][1] = y.y, m.m[1][2] = z.y;
  m.m[2][0] = x.z, m.m[2][1] = y.z, m.m[2][2] = z.z;
  m.m[3][0] = -Dot(x, eye), m.m[3][1] = -Dot(y, eye), m.m[3][2] = -Dot(z, eye);
  m.m[3][3] = 1;
  return m;
}

// fov is the full vertical angle in radians, and an aspect of 0 counts as 1. The two planes must
// differ, as their distance is a divisor.
Matrix Matrix_PerspectiveFovLH(float fov, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fov / 2);
  Matrix m = Zero();
  m.m[0][0] = aspect != 0.0f ? ys / aspect : ys;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zf - zn);
  // Copies view z into w for the perspective divide. Depth then comes out as 0 at zn and 1 at zf.
  m.m[2][3] = 1;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

// w and h measure the view rectangle on the near plane, not at the target.
Matrix Matrix_PerspectiveLH(float w, float h, float zn, float zf) {
  Matrix m = Zero();
  m.m[0][0] = 2 * zn / w;
  m.m[1][1] = 2 * zn / h;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

// Depth runs linearly from 0 at zn to 1 at zf, and w stays 1. Either size may be negative to
// mirror that axis.
Matrix Matrix_OrthoLH(float w, float h, float zn, float zf) {
  Matrix m = Zero();
  m.m[0][0] = 2 / w;
  m.m[1][1] = 2 / h;
  m.m[2][2] = 1 / (zf - zn);
  m.m[3][2] = zn / (zn - zf);
  m.m[3][3] = 1;
  return m;
}

void GR_D3D_GetMatrix(int kind, Matrix* out) {
  // Kinds 0 to 4 include the two combined products; any other kind leaves *out untouched.
  if (kind >= 0 && kind < 5) *out = g_Matrices.m[kind];
}

void GR_D3D_SetMatrix(int kind, const Matrix& in) {
  IDevice* d = g_Graphics.device;
  // Only the three source matrices can be set; the combined ones are derived below.
  if (!d || kind < 0 || kind > 2) return;
  MatrixState& s = g_Matrices;
  // Vertices already batched belong to the old matrices, so they are drawn before anything
  // changes.
  GR_D3D_Flush();
  Matrix m = in;
  if (kind == MATRIX_PROJECTION && s.halfPixel) {
    s.primitiveOffset[0] = s.primitiveOffset[1] = 1.0f;
    // Half a pixel of the viewport; a zero-sized viewport gets no shift.
    if (s.viewport.width > 0) m.m[3][0] -= 1.0f / float(s.viewport.width);
    if (s.viewport.height > 0) m.m[3][1] += 1.0f / float(s.viewport.height);
  }
  s.m[kind] = m;
  s.cullStale = true;
  if (kind == MATRIX_PROJECTION) s.projectionKnown = true;
  // World-view comes first because the full product is built from it. Both are redone for every
  // kind.
  Matrix_Multiply(&s.m[MATRIX_WORLD_VIEW], s.m[MATRIX_WORLD], s.m[MATRIX_VIEW]);
  Matrix_Multiply(&s.m[MATRIX_WVP], s.m[MATRIX_WORLD_VIEW], s.m[MATRIX_PROJECTION]);
  // Indexed by kind, so the order must match the numbering of the MATRIX_ constants.
  static const uint32_t kStates[3] = {TS_VIEW, TS_PROJECTION, TS_WORLD};
  d->SetTransform(kStates[kind], m);
  if (kind == MATRIX_PROJECTION) GR_D3D_ApplyFogRange();
  if (g_GraphicsHooks.uploadShaderMatrices) g_GraphicsHooks.uploadShaderMatrices();
}

// Negative positions and sizes become 0, since the viewport's fields are unsigned. Pending drawing
// is flushed first so that it keeps the old viewport.
void GR_D3D_SetViewport(int x, int y, int width, int height) {
  IDevice* d = g_Graphics.device;
  if (!d) return;
  GR_D3D_Flush();
  Viewport v;
  v.x = uint32_t(std::max(x, 0));
  v.y = uint32_t(std::max(y, 0));
  v.width = uint32_t(std::max(width, 0));
  v.height = uint32_t(std::max(height, 0));
  v.minZ = 0.0f;
  v.maxZ = 1.0f;
  g_Matrices.viewport = v;
  g_Matrices.viewportKnown = true;
  g_Matrices.cullStale = true;
  d->SetViewport(v);
}

// Clears the known flags but leaves the stored viewport and matrices as they are.
void GR_D3D_ForgetTargetTransform() {
  g_Matrices.viewportKnown = g_Matrices.projectionKnown = false;
  g_Matrices.cullStale = true;
}

void GR_D3D_GetScreenArea(int* width, int* height) {
  *width = g_Matrices.areaWidth;
  *height = g_Matrices.areaHeight;
}

void GR_D3D_SetScreenArea(int w, int h) {
  int sw = GR_Display_GetWidth(), sh = GR_Display_GetHeight();
  // The area is held to the display's size, unless the display reports none.
  if (sw > 0) w = std::min(w, sw);
  if (sh > 0) h = std::min(h, sh);
  if (w == g_Matrices.areaWidth && h == g_Matrices.areaHeight) return;
  g_Matrices.areaWidth = w;
  g_Matrices.areaHeight = h;
  if (g_Graphics.device) {
    GR_D3D_Flush();
    // The viewport goes before the view, because the projection's half-pixel shift is worked out
    // from it.
    GR_D3D_SetViewport(0, 0, w, h);
  }
  GR_D3D_SetView(0, 0, float(w), float(h), 0);
}

// Remembers the rectangle as the current view, which the projection functions further down do not
// do. Perspective needs both 3D mode and the draw setting.
void GR_D3D_SetView(float x, float y, float w, float h, float angle) {
  MatrixState& s = g_Matrices;
  s.viewX = x, s.viewY = y, s.viewW = w, s.viewH = h, s.viewAngle = angle;
  SetCamera(x, y, w, h, angle, s.mode3D && g_DrawSettings.perspective);
  s.roomProjection = true;
}

bool GR_3D_SetEnabled(bool on) {
  // Asking for the current mode does nothing, so perspective and hidden settings changed since
  // then survive.
  if (on != g_Matrices.mode3D) {
    GR_D3D_Flush();
    g_Matrices.mode3D = on;
    GR_D3D_SetPerspective(on);
    GR_D3D_SetHidden(on);
  }
  return true;
}

void GR_3D_ClearDepth() {
  if (g_Matrices.mode3D) Graphics::Clear(0, 1.0f, 0, 6);
}

// The limits match SetCamera's eye distance of 16000. Outside 3D mode the depth is held at 0.
void GR_3D_SetDepth(float z) { g_Matrices.depth2D = g_Matrices.mode3D ? std::clamp(z, -16000.0f, 16000.0f) : 0.0f; }

// Replaces the view matrix only; the projection in force stays.
void GR_3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz) {
  g_Matrices.roomProjection = false;
  GR_D3D_SetMatrix(MATRIX_VIEW, Matrix_LookAtLH({fx, fy, fz}, {tx, ty, tz}, {ux, uy, uz}));
}

void GR_3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                            float angle, float aspect, float znear, float zfar) {
  MatrixState& s = g_Matrices;
  s.roomProjection = false;
  GR_D3D_SetMatrix(MATRIX_VIEW, Matrix_LookAtLH({fx, fy, fz}, {tx, ty, tz}, {ux, uy, uz}));
  // Set ahead of the projection for the same reason as in SetCamera.
  s.fogNear = znear;
  s.fogFar = zfar;
  s.fogOrthographic = false;
  GR_D3D_SetMatrix(MATRIX_PROJECTION, Matrix_PerspectiveFovLH(angle * kDegToRad, aspect, znear, zfar));
  s.orthoProjection = false;
}

// Goes straight to SetCamera, so the rectangle remembered by GR_D3D_SetView is kept.
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  SetCamera(x, y, w, h, angle, false);
  g_Matrices.orthoProjection = true;
  g_Matrices.roomProjection = false;
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
  SetCamera(x, y, w, h, angle, true);
  g_Matrices.orthoProjection = false;
  g_Matrices.roomProjection = false;
}

// The Set functions replace the world matrix, while the Add functions further down combine with
// it.
void GR_3D_TransformSetIdentity() { SetWorld(Matrix::Identity()); }
void GR_3D_TransformSetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_3D_TransformSetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_3D_TransformSetRotationX(float degrees) { SetWorld(Matrix_RotationX(degrees)); }
void GR_3D_TransformSetRotationY(float degrees) { SetWorld(Matrix_RotationY(degrees)); }
void GR_3D_TransformSetRotationZ(float degrees) { SetWorld(Matrix_RotationZ(degrees)); }
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float degrees) {
  SetWorld(AxisRotation(x, y, z, degrees));
}
void GR_3D_TransformAddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_3D_TransformAddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_3D_TransformAddRotationX(float degrees) { AddWorld(Matrix_RotationX(degrees)); }
void GR_3D_TransformAddRotationY(float degrees) { AddWorld(Matrix_RotationY(degrees)); }
void GR_3D_TransformAddRotationZ(float degrees) { AddWorld(Matrix_RotationZ(degrees)); }
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float degrees) {
  AddWorld(AxisRotation(x, y, z, degrees));
}

void GR_3D_TransformVertex(float* x, float* y, float* z) {
  const Matrix& w = g_Matrices.m[MATRIX_WORLD];
  // Copies are needed because each result uses all three inputs and is written over one of them.
  float a = *x, b = *y, c = *z;
  *x = a * w.m[0][0] + b * w.m[1][0] + c * w.m[2][0] + w.m[3][0];
  *y = a * w.m[0][1] + b * w.m[1][1] + c * w.m[2][1] + w.m[3][1];
  *z = a * w.m[0][2] + b * w.m[1][2] + c * w.m[2][2] + w.m[3][2];
}

// top is the index of the last saved matrix, so -1 means empty.
void GR_3D_TransformStackClear() { g_Matrices.top = -1; }
bool GR_3D_TransformStackEmpty() { return g_Matrices.top < 0; }

bool GR_3D_TransformStackPush() {
  MatrixState& s = g_Matrices;
  // Indices 0 to 50 are used, so the stack holds 51 matrices; the next push returns false and
  // saves nothing.
  if (s.top >= 50) return false;
  s.stack[++s.top] = s.m[MATRIX_WORLD];
  return true;
}

bool GR_3D_TransformStackPop() {
  MatrixState& s = g_Matrices;
  if (s.top < 0) return false;
  Matrix m = s.stack[s.top--];
  // Goes through SetWorld so that the combined products and the device follow the restored matrix.
  SetWorld(m);
  return true;
}

// Restores the last saved matrix but keeps it on the stack, so it can be restored again.
bool GR_3D_TransformStackTop() {
  MatrixState& s = g_Matrices;
  if (s.top < 0) return false;
  SetWorld(s.stack[s.top]);
  return true;
}

// Drops the last saved matrix and leaves the world matrix in use unchanged.
bool GR_3D_TransformStackDiscard() {
  MatrixState& s = g_Matrices;
  if (s.top < 0) return false;
  --s.top;
  return true;
}
