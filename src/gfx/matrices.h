// Matrices of the device, the room-view camera, 3-D projections and transforms, the viewport and
// drawing area, and clears.
#pragma once

#include <cstdint>

#include "core/picture.h"
#include "gfx/d3d_types.h"

// The edges of the viewport in the space vertices are given in (gfx/target_cull.h).
struct TargetCullPlanes {
  // Per edge (left, right, top, bottom): a * x + b * y + c * z + d below 0 lies beyond it. Each
  // coefficient is stored for the four edges side by side, so one test runs on all four at once.
  float a[4] = {}, b[4] = {}, c[4] = {}, d[4] = {};
  // Per edge, what the device's rounding may add, times |x|, |y|, |z| and 1.
  float slackX[4] = {}, slackY[4] = {}, slackZ[4] = {}, slackW[4] = {};
  bool usable = false;
};

enum MatrixKind { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3, MATRIX_WVP = 4 };

struct MatrixState {
  gfx::Matrix m[5] = {gfx::Matrix::Identity(), gfx::Matrix::Identity(), gfx::Matrix::Identity(),
                      gfx::Matrix::Identity(), gfx::Matrix::Identity()};
  bool halfPixel = true;
  float primitiveOffset[2] = {0.0f, 0.0f};
  float fogNear = 1.0f, fogFar = 32000.0f;
  bool fogOrthographic = true;
  bool orthoProjection = true;  // the last d3d_set_projection_* made an orthographic projection
  float viewX = 0, viewY = 0, viewW = 0, viewH = 0, viewAngle = 0;
  gfx::Viewport viewport;
  int areaWidth = 0, areaHeight = 0;  // the drawing area
  bool mode3D = false;
  // The last projection is the room's own 2-D view (set by GR_D3D_SetView): sprites are culled
  // against the view only then, never under a projection or surface target the game set.
  bool roomProjection = true;
  DrawRect cullRect;  // what they are culled against, in room coordinates (gfx/picture_draw.h)
  float depth2D = 0.0f;
  gfx::Matrix stack[51];
  int top = -1;
  // Whether the device's viewport and projection are the ones above. Binding a render target
  // resets the device's viewport, and the copy to the window sets a projection of its own, so
  // quads are culled against the target only once both have been set here again.
  bool viewportKnown = false, projectionKnown = false;
  bool cullStale = true;  // the matrices or the viewport changed since the planes were made
  TargetCullPlanes cull;
};

extern MatrixState& g_Matrices;  // in the graphics state

void GR_D3D_GetMatrix(int kind, gfx::Matrix* out);
void GR_D3D_SetMatrix(int kind, const gfx::Matrix& m);
void Matrix_Multiply(gfx::Matrix* out, const gfx::Matrix& a, const gfx::Matrix& b);
gfx::Matrix Matrix_RotationX(float degrees);
gfx::Matrix Matrix_RotationY(float degrees);
gfx::Matrix Matrix_RotationZ(float degrees);
gfx::Matrix Matrix_RotationAxis(gfx::Vector3* axis, float degrees);
gfx::Matrix Matrix_LookAtLH(const gfx::Vector3& eye, const gfx::Vector3& at, const gfx::Vector3& up);
gfx::Matrix Matrix_PerspectiveFovLH(float fov, float aspect, float zn, float zf);
gfx::Matrix Matrix_PerspectiveLH(float w, float h, float zn, float zf);
gfx::Matrix Matrix_OrthoLH(float w, float h, float zn, float zf);

void GR_D3D_SetViewport(int x, int y, int width, int height);
// The device's viewport or projection changed behind this unit (a render target bound or
// popped resets the viewport; a device reset, everything): page quads are not culled until both
// are set here again.
void GR_D3D_ForgetTargetTransform();
void GR_D3D_GetScreenArea(int* width, int* height);
void GR_D3D_SetScreenArea(int width, int height);
void GR_D3D_SetView(float x, float y, float w, float h, float angle);

bool GR_3D_SetEnabled(bool on);
void GR_3D_ClearDepth();
void GR_3D_SetDepth(float z);
void GR_3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz);
void GR_3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                            float angle, float aspect, float znear, float zfar);
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

void GR_3D_TransformSetIdentity();
void GR_3D_TransformSetTranslation(float x, float y, float z);
void GR_3D_TransformSetScaling(float x, float y, float z);
void GR_3D_TransformSetRotationX(float degrees);
void GR_3D_TransformSetRotationY(float degrees);
void GR_3D_TransformSetRotationZ(float degrees);
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float degrees);
void GR_3D_TransformAddTranslation(float x, float y, float z);
void GR_3D_TransformAddScaling(float x, float y, float z);
void GR_3D_TransformAddRotationX(float degrees);
void GR_3D_TransformAddRotationY(float degrees);
void GR_3D_TransformAddRotationZ(float degrees);
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float degrees);
void GR_3D_TransformVertex(float* x, float* y, float* z);
void GR_3D_TransformStackClear();
bool GR_3D_TransformStackEmpty();
bool GR_3D_TransformStackPush();
bool GR_3D_TransformStackPop();
bool GR_3D_TransformStackTop();
bool GR_3D_TransformStackDiscard();
