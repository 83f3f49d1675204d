/*
 * Collects the vertices of one 3-D primitive in a shared batch and passes them on as a block.
 * GR_3D_PrimitiveBegin picks the kind, texture and batch limit, the vertex functions all append
 * through Add, and GR_3D_PrimitiveEnd hands over what is left, so the calls must come in that
 * order. The shapes are built from the same begin, vertex and end calls, with texture repeat
 * switched on around them. The light functions bypass the batch and set the device directly,
 * flushing the queued vertices first.
 */
#include "gfx/draw3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/texture_page_entry.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_recorder.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_page_handles.h"
#include "gfx/texture_table.h"

using namespace gfx;

Draw3DState& GR_3D_State() {
  static Draw3DState s;
  return s;
}

// Assigning a fresh state also drops the recorder pointer without deleting the recorder, and
// empties the light tables.
void GR_3D_Reset() { GR_3D_State() = Draw3DState(); }

TextureHandleInfo GR_3D_ResolveTexture(int32_t handle) {
  TextureHandleInfo t;
  if (handle == -1) return t;
  // An existing texture id wins over the page-handle reading, so the handle range is tested only
  // after this lookup fails.
  if (GR_Texture_Exists(handle)) {
    t.textureId = handle;
    t.platform = GR_Texture_GetPlatform(handle);
    return t;
  }
  if (handle < kTexturePageHandleBase) return t;
  const TexturePageEntry* e = GR_Texture_PageEntryFromHandle(handle);
  if (!e || !GR_Texture_Exists(e->texture)) return t;
  t.textureId = e->texture;
  t.platform = GR_Texture_GetPlatform(e->texture);
  t.entry = e;
  // Without a platform texture the page size stays 1 by 1, so MapU and MapV never divide by zero
  // because of it.
  if (t.platform) {
    t.pageWidth = float(t.platform->Width());
    t.pageHeight = float(t.platform->Height());
  }
  return t;
}

namespace {

Batch3D& B() { return GR_3D_State().batch; }

// Sends the batch to the recorder if one is set, otherwise copies it into space from the vertex
// batcher. It leaves count alone; FlushFullBatch and GR_3D_PrimitiveBegin are what set it again.
void HandOver() {
  Batch3D& b = B();
  if (b.kind < 1 || b.kind > 6 || b.count <= 0) return;
  if (CGraphicsRecorder* r = GR_3D_State().recorder) {
    r->Record(b.kind, b.count, b.vertices);
    return;
  }
  void* p = GR_D3D_AllocVerts(b.kind, b.texture.platform, sizeof(VertexPosNormalColourTex), b.count);
  if (p) std::memcpy(p, b.vertices, size_t(b.count) * sizeof(VertexPosNormalColourTex));
}

// Hands a full batch over and starts the next with the vertices its kind continues from, keeping
// a strip's winding.
void FlushFullBatch() {
  Batch3D& b = B();
  VertexPosNormalColourTex keep[3];
  int kept = 0;
  int n = b.count;
  switch (b.kind) {
    case PT_LINESTRIP:
      keep[kept++] = b.vertices[n - 1];
      break;
    case PT_TRIANGLESTRIP:
      keep[kept++] = b.vertices[n - 2];
      // A strip flips its winding on every other triangle. After an odd number of vertices the
      // next triangle is a flipped one, so the doubled vertex adds an empty triangle that shifts
      // the new strip by one. With an even count, such as the limit of 1000, two vertices are
      // enough.
      if (n % 2 == 1) keep[kept++] = b.vertices[n - 2];
      keep[kept++] = b.vertices[n - 1];
      break;
    case PT_TRIANGLEFAN:
      // Every triangle of a fan uses the first vertex, so it must be carried over along with the
      // last rim vertex.
      keep[kept++] = b.vertices[0];
      keep[kept++] = b.vertices[n - 1];
      break;
    default: break;
  }
  HandOver();
  // The kept vertices go in only after the hand-over, because they overwrite the start of the
  // array being sent.
  std::copy(keep, keep + kept, b.vertices);
  b.count = kept;
}

// Turns a coordinate within a page entry into one within the whole page. With x 256, targetWidth
// 128 and a page 1024 wide, u 0.5 gives (64 + 256) / 1024 = 0.3125. Without an entry u passes
// through unchanged.
float MapU(float u) {
  const Batch3D& b = B();
  return b.texture.entry ? (float(b.texture.entry->targetWidth) * u + float(b.texture.entry->x)) / b.texture.pageWidth
                         : u;
}
float MapV(float v) {
  const Batch3D& b = B();
  return b.texture.entry
             ? (float(b.texture.entry->targetHeight) * v + float(b.texture.entry->y)) / b.texture.pageHeight
             : v;
}

void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
  Batch3D& b = B();
  if (b.limit <= 0) return;  // a kind that is never drawn
  // The batch is flushed when the next vertex arrives, not when the last slot fills, so a
  // primitive that ends exactly at the limit is handed over once, by GR_3D_PrimitiveEnd.
  if (b.count >= b.limit) FlushFullBatch();
  b.vertices[b.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

uint32_t GivenColour(uint32_t colour, float alpha) {
  // NaN is tested separately because clamp would let it through, and converting it to a byte is
  // undefined. The scaling truncates, so an alpha of 0.5 becomes 127.
  float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
  // Bit 0 of the colour is set before the red and blue bytes are swapped, so it ends up as the
  // lowest bit of red, bit 16 of the ARGB value.
  return GR_ColourToARGB(colour | 1u, uint8_t(a * 255.0f));
}

}  // namespace

// The draw colour is already held as ARGB, so no swap is needed here, and the cleared bit is the
// lowest one of blue.
uint32_t GR_3D_CurrentColour() { return GR_DrawState().colour & ~1u; }

void GR_3D_PrimitiveBegin(int kind, int32_t texture) {
  Batch3D& b = B();
  b.count = 0;
  b.kind = kind;
  // A triangle list stops at 999 vertices, which is 333 whole triangles; at 1000 a flush would
  // split one. Points and line pairs divide 1000 evenly, and strips and fans are continued by
  // FlushFullBatch. A limit of 0 makes Add ignore every vertex of an unknown kind.
  b.limit = kind == PT_TRIANGLELIST ? kBatch3DSize - 1 : (kind >= 1 && kind <= 6 ? kBatch3DSize : 0);
  b.texture = GR_3D_ResolveTexture(texture);
}

void GR_3D_PrimitiveEnd() { HandOver(); }

void GR_3D_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, GR_3D_CurrentColour(), 0, 0); }
void GR_3D_VertexColour(float x, float y, float z, uint32_t c, float a) {
  Add(x, y, z, 0, 0, 0, GivenColour(c, a), 0, 0);
}
void GR_3D_VertexTexture(float x, float y, float z, float u, float v) {
  Add(x, y, z, 0, 0, 0, GR_3D_CurrentColour(), MapU(u), MapV(v));
}
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t c, float a) {
  Add(x, y, z, 0, 0, 0, GivenColour(c, a), MapU(u), MapV(v));
}
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Add(x, y, z, nx, ny, nz, GR_3D_CurrentColour(), 0, 0);
}
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t c, float a) {
  Add(x, y, z, nx, ny, nz, GivenColour(c, a), 0, 0);
}
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  Add(x, y, z, nx, ny, nz, GR_3D_CurrentColour(), MapU(u), MapV(v));
}
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t c, float a) {
  Add(x, y, z, nx, ny, nz, GivenColour(c, a), MapU(u), MapV(v));
}

// ---- shapes ----

namespace {

constexpr float kPi = 3.1415927410125732f;

// Every shape draws with texture repeat on and puts the setting back afterwards.
class ShapeScope {
 public:
  ShapeScope() : repeat_(GR_D3D_GetRepeat()) {
    // Vertices queued earlier must be drawn before the repeat setting changes, or they would be
    // drawn with the shape's setting. The destructor flushes for the same reason, so that the
    // shape itself is drawn while repeat is still on.
    GR_D3D_Flush();
    GR_D3D_SetRepeat(true);
  }
  ~ShapeScope() {
    GR_D3D_Flush();
    GR_D3D_SetRepeat(repeat_);
  }

 private:
  bool repeat_;
};

void V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  GR_3D_VertexNormalTexture(x, y, z, nx, ny, nz, u, v);
}

// Precomputed points round an ellipse that fills the rectangle from (x1, y1) to (x2, y2). There
// are steps + 1 of them, hence arrays of 129 for at most 128 steps. The last point lies back on
// the first but has u equal to h, so the texture runs right round: with 24 steps and h 2, u[6] is
// 0.5 and u[24] is 2.
struct Ring {
  int steps;
  float cx, cy, rx, ry;
  float c[129], s[129], u[129];
  Ring(float x1, float y1, float x2, float y2, float h, int n) {
    steps = std::clamp(n, 3, 128);
    cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    for (int i = 0; i <= steps; ++i) {
      float angle = float(i) * 2.0f * kPi / float(steps);
      c[i] = std::cos(angle);
      s[i] = std::sin(angle);
      u[i] = float(i) * h / float(steps);
    }
  }
  float X(int i) const { return cx + c[i] * rx; }
  float Y(int i) const { return cy + s[i] * ry; }
};

// The closed bottom of a cylinder or cone: a fan at z1 facing down, wound the other way.
void BottomFan(const Ring& r, float z1, int32_t texture) {
  GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
  V(r.cx, r.cy, z1, 0, 0, -1, 0, 0);
  for (int i = r.steps; i >= 0; --i) V(r.X(i), r.Y(i), z1, 0, 0, -1, 0, 0);
  GR_3D_PrimitiveEnd();
}

}  // namespace

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v) {
  ShapeScope scope;
  GR_3D_PrimitiveBegin(PT_TRIANGLELIST, texture);
  // Two triangles a face; (a, b) are the face's two varying coordinates.
  const float uvA[6][2] = {{0, 0}, {0, v}, {h, v}, {h, v}, {h, 0}, {0, 0}};
  // The top face visits its corners in the opposite turn from the bottom one, so it needs its own
  // table to keep h following a and v following b.
  const float uvB[6][2] = {{0, 0}, {h, 0}, {h, v}, {h, v}, {0, v}, {0, 0}};
  struct Face {
    int axis;  // the fixed coordinate: 0 x, 1 y, 2 z
    float fixed, nx, ny, nz;
    float ab[6][2];
    const float (*uv)[2];
  };
  const Face faces[6] = {
      {2, z1, 0, 0, -1, {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y2}, {x2, y1}, {x1, y1}}, uvA},
      {2, z2, 0, 0, 1, {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}}, uvB},
      {1, y2, 0, 1, 0, {{x1, z1}, {x1, z2}, {x2, z2}, {x2, z2}, {x2, z1}, {x1, z1}}, uvA},
      {0, x2, 1, 0, 0, {{y2, z1}, {y2, z2}, {y1, z2}, {y1, z2}, {y1, z1}, {y2, z1}}, uvA},
      {1, y1, 0, -1, 0, {{x2, z1}, {x2, z2}, {x1, z2}, {x1, z2}, {x1, z1}, {x2, z1}}, uvA},
      {0, x1, -1, 0, 0, {{y1, z1}, {y1, z2}, {y2, z2}, {y2, z2}, {y2, z1}, {y1, z1}}, uvA},
  };
  for (const Face& f : faces) {
    for (int i = 0; i < 6; ++i) {
      float a = f.ab[i][0], b = f.ab[i][1];
      // On an x face (a, b) are y and z, on a y face x and z, and on a z face x and y.
      float x = f.axis == 0 ? f.fixed : a;
      float y = f.axis == 1 ? f.fixed : (f.axis == 0 ? a : b);
      float z = f.axis == 2 ? f.fixed : b;
      V(x, y, z, f.nx, f.ny, f.nz, f.uv[i][0], f.uv[i][1]);
    }
  }
  GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                        bool closed, int steps) {
  ShapeScope scope;
  Ring r(x1, y1, x2, y2, h, steps);
  if (closed) {
    GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
    // All cap vertices share one texture coordinate, so a cap shows a single texel colour rather
    // than an image.
    V(r.cx, r.cy, z2, 0, 0, 1, 0, v);
    for (int i = 0; i <= r.steps; ++i) V(r.X(i), r.Y(i), z2, 0, 0, 1, 0, v);
    GR_3D_PrimitiveEnd();
  }
  GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, texture);
  for (int i = 0; i <= r.steps; ++i) {
    V(r.X(i), r.Y(i), z2, r.c[i], r.s[i], 0, r.u[i], v);
    V(r.X(i), r.Y(i), z1, r.c[i], r.s[i], 0, r.u[i], 0);
  }
  GR_3D_PrimitiveEnd();
  if (closed) BottomFan(r, z1, texture);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                    bool closed, int steps) {
  ShapeScope scope;
  Ring r(x1, y1, x2, y2, h, steps);
  GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, texture);
  for (int i = 0; i <= r.steps; ++i) {
    // The apex is repeated for each column so that it can carry that column's u. Of the two
    // triangles a column adds to the strip, one has the apex twice and covers nothing.
    V(r.cx, r.cy, z2, 0, 0, 1, r.u[i], v);
    V(r.X(i), r.Y(i), z1, r.c[i], r.s[i], 0, r.u[i], 0);
  }
  GR_3D_PrimitiveEnd();
  if (closed) BottomFan(r, z1, texture);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h,
                         float v, int steps) {
  ShapeScope scope;
  Ring r(x1, y1, x2, y2, h, steps);
  float cz = (z1 + z2) / 2, rz = (z2 - z1) / 2;
  // The number of bands from pole to pole is half the steps, rounded up: 24 steps give 12 bands of
  // 15 degrees. Band 0 starts at z2, where the v coordinate is 0, and the last one ends at z1.
  // Each band is a strip of its own.
  int m = (r.steps + 1) / 2;
  for (int ring = 0; ring < m; ++ring) {
    float a = float(ring) * kPi / float(m), b = float(ring + 1) * kPi / float(m);
    float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    float va = float(ring) * v / float(m), vb = float(ring + 1) * v / float(m);
    GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, texture);
    for (int i = 0; i <= r.steps; ++i) {
      V(r.cx + r.c[i] * sa * r.rx, r.cy + r.s[i] * sa * r.ry, cz + ca * rz, r.c[i] * sa, r.s[i] * sa, ca, r.u[i], va);
      V(r.cx + r.c[i] * sb * r.rx, r.cy + r.s[i] * sb * r.ry, cz + cb * rz, r.c[i] * sb, r.s[i] * sb, cb, r.u[i], vb);
    }
    GR_3D_PrimitiveEnd();
  }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v) {
  ShapeScope scope;
  float length = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
  // A wall of no length has no normal and would divide by zero. The scope's destructor still
  // restores the repeat setting on this return.
  if (length == 0.0f) return;
  float nx = (y2 - y1) / length, ny = -(x2 - x1) / length;
  GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
  V(x1, y1, z1, nx, ny, 0, 0, 0);
  V(x2, y2, z1, nx, ny, 0, h, 0);
  V(x2, y2, z2, nx, ny, 0, h, v);
  V(x1, y1, z2, nx, ny, 0, 0, v);
  GR_3D_PrimitiveEnd();
}

// The x1 edge lies at z1 and the x2 edge at z2, so different heights give a slope along x. The
// normal points straight up even then.
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v) {
  ShapeScope scope;
  GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, texture);
  V(x1, y1, z1, 0, 0, 1, 0, 0);
  V(x1, y2, z1, 0, 0, 1, 0, v);
  V(x2, y2, z2, 0, 0, 1, h, v);
  V(x2, y1, z2, 0, 0, 1, h, 0);
  GR_3D_PrimitiveEnd();
}

// ---- lights ----

namespace {

ColourValue Diffuse(uint32_t bgr) {
  return {float(bgr & 0xFF) / 255.0f, float((bgr >> 8) & 0xFF) / 255.0f, float((bgr >> 16) & 0xFF) / 255.0f, 0.0f};
}

}  // namespace

void GR_3D_LightDefineAmbient(uint32_t colour) {
  IDevice* d = g_Graphics.device;
  if (!d) return;
  GR_D3D_Flush();
  Material m;
  // A white material leaves the light colours untinted. It is set again on each call, together
  // with the ambient colour.
  m.diffuse = m.ambient = m.specular = {1, 1, 1, 1};
  m.emissive = {0, 0, 0, 0};
  m.power = 1;
  d->SetMaterial(m);
  // Swaps red and blue for the device and keeps green and the top byte: 0x80FF40 becomes 0x40FF80.
  d->SetRenderState(RS_AMBIENT, (colour & 0xFF00FF00u) | (colour & 0xFF) << 16 | ((colour >> 16) & 0xFF));
}

void GR_3D_LightDefineDirection(int index, float dx, float dy, float dz, uint32_t colour) {
  IDevice* d = g_Graphics.device;
  if (!d) return;
  GR_D3D_Flush();
  Light l;
  l.type = LIGHT_DIRECTIONAL;
  l.diffuse = Diffuse(colour);
  l.direction = {dx, dy, dz};
  // The mask wraps the index instead of rejecting it, so 8 sets light 0 and -1 sets light 7.
  d->SetLight(uint32_t(index) & 7, l);
}

void GR_3D_LightDefinePoint(int index, float x, float y, float z, float range, uint32_t colour) {
  IDevice* d = g_Graphics.device;
  if (!d) return;
  GR_D3D_Flush();
  Light l;
  l.type = LIGHT_POINT;
  l.diffuse = Diffuse(colour);
  l.position = {x, y, z};
  l.range = range;
  l.attenuation0 = 1.0f;
  // The two terms make the brightness divisor 1 + distance / range: with range 200, a point 100
  // away is divided by 1.5. A range of zero or less drops the distance term rather than dividing
  // by it.
  l.attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
  d->SetLight(uint32_t(index) & 7, l);
}

void GR_3D_LightEnable(int index, bool enable) {
  IDevice* d = g_Graphics.device;
  if (!d) return;
  GR_D3D_Flush();
  d->LightEnable(uint32_t(index) & 7, enable);
}
