// Conversions: R narrows to single precision, I rounds (halves to even), T truncates, B is true
// from 0.5. Matrices travel as one row of 16 reals, row-major, translation in entries 12..14.
#include "core/registration_table.h"
#include "lib/d3d_builtins.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/script_value.h"
#include "data/file_sandbox.h"
#include "core/memory_manager.h"
#include "gfx/draw3d.h"
#include "gfx/matrices.h"
#include "gfx/model3d.h"
#include "gfx/render_state_cache.h"

using gfx::Matrix;

// Connects script calls to the 3D layer; most routines convert their arguments with the short
// helpers and pass them straight to one GR_ function. Lights are also recorded in the tables of
// GR_3D_State(), and the frustum planes live in the single static object returned here.
// frustum_build fills those planes and frustum_test_sphere reads them, so build must run first,
// and again after the view or projection changes. Matrix routines exchange 16-entry arrays, while
// model routines append commands through Add or move whole models to and from files.
FrustumState& D3D_Frustum() {
  static FrustumState s;
  return s;
}

namespace {

// Supplies the parameter list of the routines below, so result, argc and a in their bodies come
// from here. The macro is undefined again before the registration table.
#define ARGS ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *a
// Only silences warnings about parameters a routine may not touch; many routines that start with
// it still read a.
#define UNUSED (void)result, (void)argc, (void)a

float R(const ScriptValue& v) { return float(v.real); }
int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
// Goes through the signed conversion and keeps the bits, which is how colours are passed on.
uint32_t C(const ScriptValue& v) { return uint32_t(I(v)); }
int32_t T(const ScriptValue& v) { return qv::TruncToInt32(v.real); }
// Narrows before comparing, so a value just under a half, such as 0.49999999999, becomes 0.5 and
// counts as true.
bool B(const ScriptValue& v) { return float(v.real) >= 0.5f; }
bool IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }
bool IsArray(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_ARRAY; }
// Passes true where the milder reports in the alpha blend and light routines pass false.
void Fatal(const char* message) { Error_ReportRuntime(message, true); }

// ---- mode and render state ----
void F_Start(ARGS) { UNUSED; result = ScriptValue_Real(GR_3D_SetEnabled(true) ? 1 : 0); }
void F_End(ARGS) { UNUSED; result = ScriptValue_Real(GR_3D_SetEnabled(false) ? 1 : 0); }
void F_SetPerspective(ARGS) { UNUSED; GR_D3D_SetPerspective(B(a[0])); }
void F_SetHidden(ARGS) { UNUSED; GR_D3D_SetHidden(B(a[0])); }
void F_SetDepth(ARGS) { UNUSED; GR_3D_SetDepth(R(a[0])); }
void F_SetLighting(ARGS) {
  UNUSED;
  // The flag is kept in the light tables and also sent on, so both have to change together.
  GR_3D_State().lights.lightingEnabled = B(a[0]);
  GR_D3D_SetLighting(B(a[0]));
}
void F_SetShading(ARGS) { UNUSED; GR_D3D_SetShading(B(a[0])); }
// An end of 40000 therefore becomes -25536, and 70000 becomes 4464.
void F_SetFog(ARGS) {
  UNUSED;
  // Start and end keep only their low 16 bits, as signed values.
  GR_D3D_SetFog(B(a[0]), C(a[1]), int16_t(T(a[2])), int16_t(T(a[3])));
}
void F_SetCulling(ARGS) { UNUSED; GR_D3D_SetCulling(B(a[0])); }
void F_SetZWriteEnable(ARGS) { UNUSED; GR_D3D_SetZWriteEnable(B(a[0])); }

// Truncated: 0.7 switches blending off.
void F_EnableAlphaBlend(ARGS) {
  // Set first so that both refusals below return 0.
  result = ScriptValue_Real(0);
  if (argc != 1) return Error_ReportRuntime("Illegal argument count", false);
  if (!IsReal(a[0])) return Error_ReportRuntime("Illegal argument type: true/false expected", false);
  // The truncated number itself is stored through the render state cache and is not reduced to 0
  // or 1.
  g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, T(a[0]));
}

// ---- primitives and shapes ----
void F_PrimitiveBegin(ARGS) { UNUSED; GR_3D_PrimitiveBegin(I(a[0]), -1); }
// Takes the texture from argument 1, where the plain form passes -1.
void F_PrimitiveBeginTexture(ARGS) { UNUSED; GR_3D_PrimitiveBegin(I(a[0]), I(a[1])); }
void F_PrimitiveEnd(ARGS) { UNUSED; GR_3D_PrimitiveEnd(); }
void F_Vertex(ARGS) { UNUSED; GR_3D_Vertex(R(a[0]), R(a[1]), R(a[2])); }
void F_VertexColour(ARGS) { UNUSED; GR_3D_VertexColour(R(a[0]), R(a[1]), R(a[2]), C(a[3]), R(a[4])); }
void F_VertexTexture(ARGS) { UNUSED; GR_3D_VertexTexture(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
void F_VertexTextureColour(ARGS) {
  UNUSED;
  GR_3D_VertexTextureColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), C(a[5]), R(a[6]));
}
void F_VertexNormal(ARGS) { UNUSED; GR_3D_VertexNormal(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5])); }
void F_VertexNormalColour(ARGS) {
  UNUSED;
  GR_3D_VertexNormalColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), C(a[6]), R(a[7]));
}
void F_VertexNormalTexture(ARGS) {
  UNUSED;
  GR_3D_VertexNormalTexture(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]));
}
// The full vertex: position in 0 to 2, normal in 3 to 5, texture coordinates in 6 and 7, colour in
// 8 and alpha in 9. The shorter forms leave groups out but keep this order, so their later indexes
// move down.
void F_VertexNormalTextureColour(ARGS) {
  UNUSED;
  GR_3D_VertexNormalTextureColour(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), C(a[8]),
                                  R(a[9]));
}
// The first nine arguments of every shape: two opposite corners, the texture as a rounded number,
// and the two texture repeats. A shape's own extras start at index 9.
#define CORNERS R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), I(a[6]), R(a[7]), R(a[8])
void F_DrawBlock(ARGS) { UNUSED; GR_3D_DrawBlock(CORNERS); }
// After the shared nine come the closed flag and the number of steps; the ellipsoid has no flag,
// so its steps are at index 9.
void F_DrawCylinder(ARGS) { UNUSED; GR_3D_DrawCylinder(CORNERS, B(a[9]), I(a[10])); }
void F_DrawCone(ARGS) { UNUSED; GR_3D_DrawCone(CORNERS, B(a[9]), I(a[10])); }
void F_DrawEllipsoid(ARGS) { UNUSED; GR_3D_DrawEllipsoid(CORNERS, I(a[9])); }
void F_DrawWall(ARGS) { UNUSED; GR_3D_DrawWall(CORNERS); }
void F_DrawFloor(ARGS) { UNUSED; GR_3D_DrawFloor(CORNERS); }
#undef CORNERS

// ---- projections and the world transform ----
void F_SetProjection(ARGS) {
  UNUSED;
  // Three triples: the eye position, the point looked at and the up direction.
  GR_3D_SetProjection(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]));
}
void F_SetProjectionExt(ARGS) {
  UNUSED;
  // Adds the view angle, the aspect ratio and the near and far distances to the nine values of the
  // plain form.
  GR_3D_SetProjectionExt(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), R(a[9]),
                         R(a[10]), R(a[11]), R(a[12]));
}
void F_SetProjectionOrtho(ARGS) { UNUSED; GR_3D_SetProjectionOrtho(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
void F_SetProjectionPerspective(ARGS) {
  UNUSED;
  GR_3D_SetProjectionPerspective(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]));
}
void F_SetIdentity(ARGS) { UNUSED; GR_3D_TransformSetIdentity(); }
void F_SetTranslation(ARGS) { UNUSED; GR_3D_TransformSetTranslation(R(a[0]), R(a[1]), R(a[2])); }
void F_SetScaling(ARGS) { UNUSED; GR_3D_TransformSetScaling(R(a[0]), R(a[1]), R(a[2])); }
void F_SetRotationX(ARGS) { UNUSED; GR_3D_TransformSetRotationX(R(a[0])); }
void F_SetRotationY(ARGS) { UNUSED; GR_3D_TransformSetRotationY(R(a[0])); }
void F_SetRotationZ(ARGS) { UNUSED; GR_3D_TransformSetRotationZ(R(a[0])); }
void F_SetRotationAxis(ARGS) { UNUSED; GR_3D_TransformSetRotationAxis(R(a[0]), R(a[1]), R(a[2]), R(a[3])); }
// The Add forms combine with the transform already set, where the Set forms replace it, so the
// order of script calls matters: moving and then rotating differs from rotating and then moving.
void F_AddTranslation(ARGS) { UNUSED; GR_3D_TransformAddTranslation(R(a[0]), R(a[1]), R(a[2])); }
void F_AddScaling(ARGS) { UNUSED; GR_3D_TransformAddScaling(R(a[0]), R(a[1]), R(a[2])); }
void F_AddRotationX(ARGS) { UNUSED; GR_3D_TransformAddRotationX(R(a[0])); }
void F_AddRotationY(ARGS) { UNUSED; GR_3D_TransformAddRotationY(R(a[0])); }
void F_AddRotationZ(ARGS) { UNUSED; GR_3D_TransformAddRotationZ(R(a[0])); }
void F_AddRotationAxis(ARGS) { UNUSED; GR_3D_TransformAddRotationAxis(R(a[0]), R(a[1]), R(a[2]), R(a[3])); }
double Flag(bool b) { return b ? 1 : 0; }
void F_StackClear(ARGS) { UNUSED; GR_3D_TransformStackClear(); }
void F_StackEmpty(ARGS) { UNUSED; result = ScriptValue_Real(Flag(GR_3D_TransformStackEmpty())); }
void F_StackPush(ARGS) { UNUSED; result = ScriptValue_Real(Flag(GR_3D_TransformStackPush())); }
void F_StackPop(ARGS) { UNUSED; result = ScriptValue_Real(Flag(GR_3D_TransformStackPop())); }
void F_StackTop(ARGS) { UNUSED; result = ScriptValue_Real(Flag(GR_3D_TransformStackTop())); }
void F_StackDiscard(ARGS) { UNUSED; result = ScriptValue_Real(Flag(GR_3D_TransformStackDiscard())); }

// A one-row array of the values.
void ReturnRow(ScriptValue& result, const float* values, int n) {
  // Frees what result held before it is overwritten, since a string or array there would otherwise
  // be lost. Callers must have read their input into locals by now.
  ScriptValue_Free(&result);
  result = ScriptValue_Real(0);
  // Storing the first element turns the plain real into an array, which then grows in index order.
  for (int i = 0; i < n; ++i) {
    ScriptValue v = ScriptValue_Real(values[i]);
    ScriptValue_SetElement(&result, &v, i);
  }
}
// Relies on the 16 floats of m lying together row after row, so that entry 12 of the array is
// m[3][0].
void ReturnMatrix(ScriptValue& result, const Matrix& m) { ReturnRow(result, &m.m[0][0], 16); }

void F_TransformVertex(ARGS) {
  if (argc != 3) return Fatal("Illegal argument count or type");
  for (int i = 0; i < 3; ++i)
    if (!IsReal(a[i])) return Fatal("Illegal argument type");
  float p[3] = {R(a[0]), R(a[1]), R(a[2])};
  // Transforms the three floats in place, so p holds the new position when the row is built.
  GR_3D_TransformVertex(&p[0], &p[1], &p[2]);
  ReturnRow(result, p, 3);
}

// ---- lights ----
constexpr const char* kLightRange = "Light index out of range - must be between 0 and 7 (inclusive)";

// Splits a packed colour into four parts from 0 to 1, lowest byte first: 0xFF0080FF gives 1, about
// 0.502, 0 and 1. The index is not checked here, so callers must keep it within 0 to 7.
void ColourEntry(int index, uint32_t colour) {
  float* c = GR_3D_State().lights.colour[index];
  for (int i = 0; i < 4; ++i) c[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
}

void F_LightAmbient(ARGS) {
  UNUSED;
  // A missing or non-real argument is ignored without an error and leaves the ambient colour
  // alone.
  if (argc < 1 || !IsReal(a[0])) return;
  // Truncated and used as it is; unlike the two light definitions below, nothing is added to the
  // top byte.
  uint32_t colour = uint32_t(T(a[0]));
  GR_3D_State().lights.ambient = colour;
  GR_3D_LightDefineAmbient(colour);
}
void F_LightDirection(ARGS) {
  UNUSED;
  result = ScriptValue_Real(-1);
  int index = T(a[0]);
  // Has to come before the tables are touched, because index is used directly as an array index
  // below.
  if (index < 0 || index > 7) return Error_ReportRuntime(kLightRange, false);
  float d[3] = {R(a[1]), R(a[2]), R(a[3])};
  // Used to scale the direction to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A
  // length that overflows to infinity is treated like zero.
  float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero-length direction stays (0, 0, 0) and lights nothing, rather than dividing by zero.
  for (float& f : d) f = length > 0.0f && std::isfinite(length) ? f / length : 0.0f;
  // Fills the top byte so that the fourth colour part becomes 1: 0x0000FF is stored as 0xFF0000FF.
  uint32_t colour = uint32_t(T(a[4])) | 0xFF000000u;
  LightTables& l = GR_3D_State().lights;
  ColourEntry(index, colour);
  float* dir = l.direction[index];
  // The table holds the reversed direction, pointing back towards the light, while the call at the
  // end receives the direction as the script meant it.
  dir[0] = -d[0], dir[1] = -d[1], dir[2] = -d[2], dir[3] = 1.0f;
  // A slot describes one kind of light at a time, so turning it into a directional light clears
  // the position and range a point light may have left.
  for (float& f : l.posRange[index]) f = 0.0f;
  GR_3D_LightDefineDirection(index, d[0], d[1], d[2], colour);
}
void F_LightPoint(ARGS) {
  UNUSED;
  result = ScriptValue_Real(-1);
  int index = T(a[0]);
  if (index < 0 || index > 7) return Error_ReportRuntime(kLightRange, false);
  uint32_t colour = uint32_t(T(a[5])) | 0xFF000000u;
  LightTables& l = GR_3D_State().lights;
  ColourEntry(index, colour);
  // The reverse of the directional case: all four direction entries become 0, including the
  // fourth, which a directional light sets to 1.
  for (float& f : l.direction[index]) f = 0.0f;
  float* p = l.posRange[index];
  // The position goes in the first three entries and the range in the fourth.
  p[0] = R(a[1]), p[1] = R(a[2]), p[2] = R(a[3]), p[3] = R(a[4]);
  GR_3D_LightDefinePoint(index, p[0], p[1], p[2], p[3], colour);
}
void F_LightEnable(ARGS) {
  UNUSED;
  result = ScriptValue_Real(-1);
  int index = T(a[0]);
  if (index < 0 || index > 7) return Error_ReportRuntime(kLightRange, false);
  // Only the switch changes, so a light can be turned off and on again without losing its colour,
  // direction or position.
  GR_3D_State().lights.enabled[index] = B(a[1]) ? 1.0f : 0.0f;
  GR_3D_LightEnable(index, B(a[1]));
}

// ---- matrices and the frustum ----

// The first row of an array value holding exactly 16 entries, narrowed to single precision.
bool ReadMatrix(const ScriptValue& v, Matrix* out) {
  const ScriptArray* arr = v.arr;
  // Any other length or an empty array is refused before out is written, so the caller's matrix is
  // untouched on failure.
  if (!IsArray(v) || !arr || arr->rowCount < 1 || arr->rows[0].length != 16) return false;
  // Entry i goes to row i / 4 and column i % 4, so entry 13 lands in m[3][1], the y translation.
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = float(arr->rows[0].items[i].real);
  return true;
}

void F_MatrixGet(ARGS) {
  if (argc != 1) return Fatal("Illegal argument count");
  if (!IsReal(a[0])) return Fatal("Illegal argument type");
  int type = T(a[0]);
  if (type < 0 || type > 2) return Fatal("Illegal matrix type");
  Matrix m;
  GR_D3D_GetMatrix(type, &m);
  ReturnMatrix(result, m);
}
void F_MatrixSet(ARGS) {
  UNUSED;
  if (argc != 2) return Fatal("Illegal argument count");
  if (!IsReal(a[0]) || !IsArray(a[1])) return Fatal("Illegal argument type");
  int type = T(a[0]);
  if (type < 0 || type > 2) return Fatal("Illegal matrix type");
  Matrix m;
  // The whole array is read before anything is set, so a malformed one leaves the current matrix
  // in place.
  if (!ReadMatrix(a[1], &m)) return Fatal("Illegal matrix");
  GR_D3D_SetMatrix(type, m);
}
void F_MatrixBuild(ARGS) {
  if (argc != 9) return Fatal("Illegal argument count or type");
  // All nine must be real: translation in 0 to 2, rotation in degrees in 3 to 5 and scale in 6 to
  // 8.
  for (int i = 0; i < 9; ++i)
    if (!IsReal(a[i])) return Fatal("Illegal argument type");
  // Pi divided by 180, turning degrees into radians.
  const float k = 0.01745329238474369f;
  // The angles are negated. With only a z angle of 90, cc is about 0 and sc is -1, so the x axis
  // (1, 0, 0) is turned to (0, -1, 0).
  float ax = -R(a[3]) * k, by = -R(a[4]) * k, cz = -R(a[5]) * k;
  float sa = std::sin(ax), ca = std::cos(ax), sb = std::sin(by), cb = std::cos(by), sc = std::sin(cz), cc = std::cos(cz);
  float xs = R(a[6]), ys = R(a[7]), zs = R(a[8]);
  // Zeroing matters because the fourth column of the first three rows is never assigned and has to
  // be 0.
  Matrix m{};
  // The entries are the product of the y, x and z rotations written out, applied in that order to
  // a row vector. Each column is then multiplied by one scale, so scaling acts along the fixed
  // axes after the rotation.
  m.m[0][0] = (cc * cb - sb * sa * sc) * xs;
  m.m[0][1] = (sc * cb + sb * sa * cc) * ys;
  m.m[0][2] = -sb * ca * zs;
  m.m[1][0] = -sc * ca * xs;
  m.m[1][1] = cc * ca * ys;
  m.m[1][2] = sa * zs;
  m.m[2][0] = (sb * cc + sa * sc * cb) * xs;
  m.m[2][1] = (sc * sb - sa * cc * cb) * ys;
  m.m[2][2] = cb * ca * zs;
  // The translation sits in the last row and is not scaled, so the matrix rotates, scales and then
  // moves.
  m.m[3][0] = R(a[0]), m.m[3][1] = R(a[1]), m.m[3][2] = R(a[2]), m.m[3][3] = 1.0f;
  ReturnMatrix(result, m);
}
void F_MatrixMultiply(ARGS) {
  if (argc != 2) return Fatal("Illegal argument count");
  if (!IsArray(a[0]) || !IsArray(a[1])) return Fatal("Illegal argument type");
  Matrix x, y, r{};
  // Both inputs are copied into local matrices before r is filled, so passing the same array twice
  // works.
  if (!ReadMatrix(a[0], &x) || !ReadMatrix(a[1], &y)) return Fatal("Illegal matrix");
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      // Sums in long double and narrows once per entry, which keeps rounding from building up over
      // the four products. With row vectors the first matrix acts before the second.
      long double sum = 0;
      for (int i = 0; i < 4; ++i) sum += (long double)x.m[row][i] * y.m[i][col];
      r.m[row][col] = float(sum);
    }
  ReturnMatrix(result, r);
}
void F_FrustumBuild(ARGS) {
  (void)a;
  if (argc != 0) return Fatal("Illegal argument count or type");
  Matrix view, proj, m;
  GR_D3D_GetMatrix(MATRIX_VIEW, &view);
  GR_D3D_GetMatrix(MATRIX_PROJECTION, &proj);
  // View times projection takes a world position straight to clip space, so the planes taken from
  // it are in world coordinates.
  Matrix_Multiply(&m, view, proj);
  // Reads entry r of column j. Columns are used because a row vector times m gives each clip
  // coordinate as a product with one column.
  auto col = [&](int j, int r) { return m.m[r][j]; };
  // C4 + C1, C4 - C1, C4 - C2, C4 + C2, C3, C4 - C3.
  const int kFirst[6] = {3, 3, 3, 3, 2, 3};
  // Names the column that is added or subtracted; -1 means there is none. Plane 1 takes column 3
  // minus column 0, while plane 4 is column 2 alone, the near limit where clip depth starts at 0.
  const int kSecond[6] = {0, 0, 1, 1, -1, 2};
  const float kSign[6] = {1, -1, -1, 1, 0, -1};
  FrustumState& f = D3D_Frustum();
  for (int p = 0; p < 6; ++p) {
    for (int r = 0; r < 4; ++r)
      f.planes[p][r] = col(kFirst[p], r) + (kSecond[p] >= 0 ? kSign[p] * col(kSecond[p], r) : 0.0f);
    // The length of the normal alone, without the fourth entry. Dividing all four entries by it
    // makes a plane give true distances, which the sphere test needs to compare with a radius.
    float len = std::sqrt(f.planes[p][0] * f.planes[p][0] + f.planes[p][1] * f.planes[p][1] +
                          f.planes[p][2] * f.planes[p][2]);
    // A plane without a normal is left as it is, since dividing by zero would fill it with invalid
    // numbers.
    if (len > 0.0f)
      for (float& v : f.planes[p]) v /= len;
  }
  result = ScriptValue_Real(0);
}
void F_FrustumTestSphere(ARGS) {
  if (argc != 4) return Fatal("Illegal argument count");
  if (!IsReal(a[0])) return Fatal("Illegal argument type");
  float x = R(a[0]), y = R(a[1]), z = R(a[2]), r = R(a[3]);
  for (const auto& p : D3D_Frustum().planes) {
    // The left side is the centre's signed distance to the plane plus the radius, with inside
    // positive. A distance of -3 and a radius of 2 give -1, so the sphere is outside; with a
    // radius of 4 it still reaches in. One failing plane settles the answer.
    if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0) {
      result = ScriptValue_Real(0);
      return;
    }
  }
  // Not wholly behind any single plane. Near a corner of the frustum this can also hold for a
  // sphere that lies just outside.
  result = ScriptValue_Real(1);
}

// ---- models ----
void Add(const ScriptValue* a, int32_t kind, std::initializer_list<double> values) {
  // Unused places stay 0. The longest commands, the full vertex and the cylinder and cone, fill
  // all ten, so a longer command would need a larger array.
  double v[10] = {};
  int i = 0;
  for (double d : values) v[i++] = d;
  GR_Model_Add(I(a[0]), kind, v);
}
// Rounds to single precision but returns a double, so model commands carry the same precision as
// the direct drawing calls.
double F32(const ScriptValue& v) { return double(float(v.real)); }
double Int(const ScriptValue& v) { return double(I(v)); }

void F_ModelCreate(ARGS) { UNUSED; result = ScriptValue_Real(GR_Model_Create()); }
void F_ModelDestroy(ARGS) { UNUSED; GR_Model_Destroy(I(a[0])); }
void F_ModelClear(ARGS) { UNUSED; GR_Model_Clear(I(a[0])); }
void F_ModelLoad(ARGS) {
  (void)argc;
  // The result tells the cases apart: -1 for arguments of the wrong kind, 0 for a file that is
  // missing or cannot be loaded, and 1 for success.
  result = ScriptValue_Real(-1);
  if (!IsReal(a[0]) || ScriptValue_Kind(a[1]) != VALUE_STRING) return;
  const char* name = ScriptValue_Text(a[1]);
  // Holds the resolved path. The save area is tried first, and the game folder is tried when the
  // name is missing there or does not resolve.
  char path[1024];
  bool found = (LoadSave_SaveFileExists(name) && LoadSave_ResolveSavePath(path, sizeof path, name)) ||
               (LoadSave_BundleFileExists(name) && LoadSave_ResolveBundlePath(path, sizeof path, name));
  if (!found) {
    Core_GeneralLog()->Output("d3d_model_load - unable to find file %s\n", name);
    result = ScriptValue_Real(0);
    return;
  }
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadWholeFile(path, &size);
  // An unread file arrives as null with size 0, so a negative or stale size is never passed along
  // with it.
  bool loaded = GR_Model_LoadData(I(a[0]), data, data ? size_t(size) : 0);
  // The file's bytes belong to this routine and are no longer needed once the model has been built
  // from them.
  if (data) QV_FREE(data);
  // Removes whatever a failed load may have added, so the model ends up empty and not half filled.
  if (!loaded) GR_Model_Clear(I(a[0]));
  result = ScriptValue_Real(loaded ? 1 : 0);
}
void F_ModelSave(ARGS) {
  (void)argc;
  result = ScriptValue_Real(-1);
  if (!IsReal(a[0]) || ScriptValue_Kind(a[1]) != VALUE_STRING) return;
  // Into the save area, folders made as needed, through a temporary file renamed into place.
  if (const C3DModel* m = GR_Model_Get(I(a[0]))) {
    std::string text = m->Serialise();
    // The writer takes a 32-bit length, so a text too long for it is not written at all.
    if (text.size() < size_t(INT32_MAX)) LoadSave_WriteFile(ScriptValue_Text(a[1]), text.data(), int32_t(text.size()));
  }
}
void F_ModelDraw(ARGS) { UNUSED; GR_Model_Draw(I(a[0]), R(a[1]), R(a[2]), R(a[3]), I(a[4])); }
void F_ModelPrimitiveBegin(ARGS) { UNUSED; Add(a, MC_BEGIN, {Int(a[1])}); }
// The end command has no values and is stored with all ten at 0.
void F_ModelPrimitiveEnd(ARGS) { UNUSED; Add(a, MC_END, {}); }
// Argument 0 is the model, so positions start at 1 and every index is one higher than in the
// matching direct vertex routine.
#define XYZ F32(a[1]), F32(a[2]), F32(a[3])
void F_ModelVertex(ARGS) { UNUSED; Add(a, MC_VERTEX, {XYZ}); }
void F_ModelVertexColour(ARGS) { UNUSED; Add(a, MC_VERTEX_COLOUR, {XYZ, Int(a[4]), F32(a[5])}); }
void F_ModelVertexTexture(ARGS) { UNUSED; Add(a, MC_VERTEX_TEXTURE, {XYZ, F32(a[4]), F32(a[5])}); }
void F_ModelVertexTextureColour(ARGS) {
  UNUSED;
  Add(a, MC_VERTEX_TEXTURE_COLOUR, {XYZ, F32(a[4]), F32(a[5]), Int(a[6]), F32(a[7])});
}
void F_ModelVertexNormal(ARGS) { UNUSED; Add(a, MC_VERTEX_NORMAL, {XYZ, F32(a[4]), F32(a[5]), F32(a[6])}); }
void F_ModelVertexNormalColour(ARGS) {
  UNUSED;
  Add(a, MC_VERTEX_NORMAL_COLOUR, {XYZ, F32(a[4]), F32(a[5]), F32(a[6]), Int(a[7]), F32(a[8])});
}
void F_ModelVertexNormalTexture(ARGS) {
  UNUSED;
  Add(a, MC_VERTEX_NORMAL_TEXTURE, {XYZ, F32(a[4]), F32(a[5]), F32(a[6]), F32(a[7]), F32(a[8])});
}
void F_ModelVertexNormalTextureColour(ARGS) {
  UNUSED;
  Add(a, MC_VERTEX_NORMAL_TEXTURE_COLOUR,
      {XYZ, F32(a[4]), F32(a[5]), F32(a[6]), F32(a[7]), F32(a[8]), Int(a[9]), F32(a[10])});
}
#undef XYZ
// Two corners and the two texture repeats. There is no texture number as in the direct shapes,
// because the texture is given when the model is drawn.
#define SHAPE F32(a[1]), F32(a[2]), F32(a[3]), F32(a[4]), F32(a[5]), F32(a[6]), F32(a[7]), F32(a[8])
void F_ModelBlock(ARGS) { UNUSED; Add(a, MC_BLOCK, {SHAPE}); }
// The closed flag is stored as 1 or 0 beside the step count, since a command holds only numbers.
void F_ModelCylinder(ARGS) { UNUSED; Add(a, MC_CYLINDER, {SHAPE, B(a[9]) ? 1.0 : 0.0, Int(a[10])}); }
void F_ModelCone(ARGS) { UNUSED; Add(a, MC_CONE, {SHAPE, B(a[9]) ? 1.0 : 0.0, Int(a[10])}); }
void F_ModelEllipsoid(ARGS) { UNUSED; Add(a, MC_ELLIPSOID, {SHAPE, Int(a[9])}); }
void F_ModelWall(ARGS) { UNUSED; Add(a, MC_WALL, {SHAPE}); }
void F_ModelFloor(ARGS) { UNUSED; Add(a, MC_FLOOR, {SHAPE}); }
#undef SHAPE
#undef ARGS
#undef UNUSED

// Many routines index their arguments without looking at argc, so the count in an entry must cover
// the highest index its routine reads: the full vertex reads 0 to 9 and is entered with 10. Where
// color and colour are both listed, they lead to the same routine.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"d3d_start", F_Start, 0},
    {"d3d_end", F_End, 0},
    {"d3d_set_perspective", F_SetPerspective, 1},
    {"d3d_set_hidden", F_SetHidden, 1},
    {"d3d_set_depth", F_SetDepth, 1},
    {"d3d_set_lighting", F_SetLighting, 1},
    {"d3d_set_shading", F_SetShading, 1},
    {"d3d_set_fog", F_SetFog, 4},
    {"d3d_set_culling", F_SetCulling, 1},
    {"d3d_set_zwriteenable", F_SetZWriteEnable, 1},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1},
    {"Nimbic_EnableAlphaBlend", F_EnableAlphaBlend, 1},
    {"d3d_primitive_begin", F_PrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_PrimitiveEnd, 0},
    {"d3d_vertex", F_Vertex, 3},
    {"d3d_vertex_color", F_VertexColour, 5},
    {"d3d_vertex_colour", F_VertexColour, 5},
    {"d3d_vertex_texture", F_VertexTexture, 5},
    {"d3d_vertex_texture_color", F_VertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_VertexTextureColour, 7},
    {"d3d_vertex_normal", F_VertexNormal, 6},
    {"d3d_vertex_normal_color", F_VertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_VertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10},
    {"d3d_draw_block", F_DrawBlock, 9},
    {"d3d_draw_cylinder", F_DrawCylinder, 11},
    {"d3d_draw_cone", F_DrawCone, 11},
    {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10},
    {"d3d_draw_wall", F_DrawWall, 9},
    {"d3d_draw_floor", F_DrawFloor, 9},
    {"d3d_set_projection", F_SetProjection, 9},
    {"d3d_set_projection_ext", F_SetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_SetProjectionOrtho, 5},
    {"d3d_set_projection_perspective", F_SetProjectionPerspective, 5},
    {"d3d_transform_set_identity", F_SetIdentity, 0},
    {"d3d_transform_set_translation", F_SetTranslation, 3},
    {"d3d_transform_set_scaling", F_SetScaling, 3},
    {"d3d_transform_set_rotation_x", F_SetRotationX, 1},
    {"d3d_transform_set_rotation_y", F_SetRotationY, 1},
    {"d3d_transform_set_rotation_z", F_SetRotationZ, 1},
    {"d3d_transform_set_rotation_axis", F_SetRotationAxis, 4},
    {"d3d_transform_add_translation", F_AddTranslation, 3},
    {"d3d_transform_add_scaling", F_AddScaling, 3},
    {"d3d_transform_add_rotation_x", F_AddRotationX, 1},
    {"d3d_transform_add_rotation_y", F_AddRotationY, 1},
    {"d3d_transform_add_rotation_z", F_AddRotationZ, 1},
    {"d3d_transform_add_rotation_axis", F_AddRotationAxis, 4},
    {"d3d_transform_stack_clear", F_StackClear, 0},
    {"d3d_transform_stack_empty", F_StackEmpty, 0},
    {"d3d_transform_stack_push", F_StackPush, 0},
    {"d3d_transform_stack_pop", F_StackPop, 0},
    {"d3d_transform_stack_top", F_StackTop, 0},
    {"d3d_transform_stack_discard", F_StackDiscard, 0},
    {"d3d_transform_vertex", F_TransformVertex, 3},
    {"d3d_light_define_ambient", F_LightAmbient, 1},
    {"d3d_light_define_direction", F_LightDirection, 5},
    {"d3d_light_define_point", F_LightPoint, 6},
    {"d3d_light_enable", F_LightEnable, 2},
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
    {"d3d_model_create", F_ModelCreate, 0},
    {"d3d_model_destroy", F_ModelDestroy, 1},
    {"d3d_model_clear", F_ModelClear, 1},
    {"d3d_model_load", F_ModelLoad, 2},
    {"d3d_model_save", F_ModelSave, 2},
    {"d3d_model_draw", F_ModelDraw, 5},
    {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_ModelVertex, 4},
    {"d3d_model_vertex_color", F_ModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_ModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_ModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_ModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_ModelBlock, 9},
    {"d3d_model_cylinder", F_ModelCylinder, 11},
    {"d3d_model_cone", F_ModelCone, 11},
    {"d3d_model_ellipsoid", F_ModelEllipsoid, 10},
    {"d3d_model_wall", F_ModelWall, 9},
    {"d3d_model_floor", F_ModelFloor, 9},
};

}  // namespace

void InitD3DFunctions() {
  // Functions are registered in table order, and aliases are registered as separate functions.
  for (const BuiltinEntry& e : kFunctions) Code_Function_Register(e.name, e.routine, e.argCount);
}
