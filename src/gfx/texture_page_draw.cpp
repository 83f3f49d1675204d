#include "gfx/texture_page_draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/texture_page_entry.h"
#include "gfx/draw_primitives.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/matrices.h"
#include "gfx/target_cull.h"

namespace {

// The visible part of the full-image rectangle [left, left + w) x [top, top + h) on the page,
// with where it starts inside the requested part. False when nothing of it is on the page.
struct PagePart {
  float u, v, w, h;     // on the page, in texels
  float dx, dy;         // its offset inside the requested part, in image pixels
  float sx = 1, sy = 1;  // image pixels per texel (a page part stored smaller than its target)
};

bool Clip(const TexturePageEntry* e, float left, float top, float w, float h, PagePart* out) {
  if (e == nullptr || e->width <= 0 || e->height <= 0 || e->targetWidth <= 0 || e->targetHeight <= 0) return false;
  // A part stored at its own size (the usual case) divides by exactly 1: skipped.
  const bool sameW = e->targetWidth == e->width, sameH = e->targetHeight == e->height;
  float sx = sameW ? 1.0f : float(e->targetWidth) / e->width, sy = sameH ? 1.0f : float(e->targetHeight) / e->height;
  float x0 = std::max(left, float(e->targetX)), y0 = std::max(top, float(e->targetY));
  float x1 = std::min(left + w, float(e->targetX + e->targetWidth));
  float y1 = std::min(top + h, float(e->targetY + e->targetHeight));
  if (x1 <= x0 || y1 <= y0) return false;
  out->u = e->x + (sameW ? x0 - e->targetX : (x0 - e->targetX) / sx);
  out->v = e->y + (sameH ? y0 - e->targetY : (y0 - e->targetY) / sy);
  out->w = sameW ? x1 - x0 : (x1 - x0) / sx;
  out->h = sameH ? y1 - y0 : (y1 - y0) / sy;
  out->dx = x0 - left;
  out->dy = y0 - top;
  out->sx = sx;
  out->sy = sy;
  return true;
}

// Clip of the whole image. A part stored at its own size (the usual case) is clipped in whole
// numbers: every value is a small integer, which Clip's floats hold exactly, so the answers agree.
bool ClipWhole(const TexturePageEntry* e, PagePart* out) {
  if (e->targetWidth != e->width || e->targetHeight != e->height)
    return Clip(e, 0, 0, e->boundingWidth, e->boundingHeight, out);
  if (e->width <= 0 || e->height <= 0) return false;
  const int x0 = std::max(0, int(e->targetX)), y0 = std::max(0, int(e->targetY));
  const int x1 = std::min(int(e->boundingWidth), e->targetX + e->targetWidth);
  const int y1 = std::min(int(e->boundingHeight), e->targetY + e->targetHeight);
  if (x1 <= x0 || y1 <= y0) return false;
  *out = {float(e->x + x0 - e->targetX), float(e->y + y0 - e->targetY), float(x1 - x0), float(y1 - y0),
          float(x0), float(y0)};
  return true;
}

// ClipWhole as the entry keeps it: worked out again only when a geometry field differs from the
// ones it was worked out from (the ten fields before the texture, side by side).
const TexturePageWholePart& WholePart(const TexturePageEntry* e) {
  TexturePageWholePart& c = e->whole;
  static_assert(offsetof(TexturePageEntry, boundingHeight) == 9 * sizeof(int16_t));
  if (std::memcmp(c.from, &e->x, sizeof c.from) != 0) {
    std::memcpy(c.from, &e->x, sizeof c.from);
    PagePart p;
    c.visible = ClipWhole(e, &p);
    if (c.visible) c.u = p.u, c.v = p.v, c.w = p.w, c.h = p.h, c.dx = p.dx, c.dy = p.dy, c.sx = p.sx, c.sy = p.sy;
  }
  return c;
}

// A local offset rotated by angle a (counter-clockwise on screen) from (x, y). Most draws are
// unrotated: the cosine and sine of a zero are exactly 1 and that zero, so they skip the calls.
void Place(float lx, float ly, float x, float y, float a, float* px, float* py) {
  const float c = a == 0 ? 1.0f : std::cos(a), s = a == 0 ? a : std::sin(a);
  *px = x + lx * c + ly * s;
  *py = y - lx * s + ly * c;
}

// Shaders tell the corners of a quad apart by the lowest bits of red and blue: top-left,
// top-right, bottom-right, bottom-left.
constexpr uint32_t kCornerBits[4] = {0, 0x1, 0x10000, 0x10001};

// A page part (u, v, w, h in texels) on its four corners: top-left, top-right, bottom-right,
// bottom-left; upright when they are the corners of an unrotated rectangle.
struct PageQuad {
  const TextureEntry* t;
  float u, v, w, h;
  float cx[4], cy[4];
  float z;
  bool upright;
};

// The quad of the part placed at (x, y), scaled and rotated about its top-left. False when the
// entry's page has no texture.
bool PlacePart(const TexturePageEntry* e, float u, float v, float w, float h, float x, float y, float xs, float ys,
               float a, PageQuad* q) {
  q->t = GR_Texture_GetEntry(e->texture);
  if (q->t == nullptr || q->t->texture == nullptr) return false;
  q->u = u, q->v = v, q->w = w, q->h = h;
  q->z = g_Matrices.depth2D;
  const float x1 = w * xs, y1 = h * ys;
  q->upright = std::fabs(a) < 0.001f;
  if (q->upright) {
    q->cx[0] = x + 0, q->cy[0] = y + 0;
    q->cx[1] = x + x1, q->cy[1] = y + 0;
    q->cx[2] = x + x1, q->cy[2] = y + y1;
    q->cx[3] = x + 0, q->cy[3] = y + y1;
  } else {
    const float c = std::cos(a), s = std::sin(a);
    const float lx[4] = {0, x1, x1, 0}, ly[4] = {0, 0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      q->cx[i] = x + lx[i] * c + ly[i] * s;
      q->cy[i] = y - lx[i] * s + ly[i] * c;
    }
  }
  return true;
}

bool OffTarget(const PageQuad& q) {
  return q.upright ? GR_D3D_RectOffTarget(q.cx[0], q.cy[0], q.cx[2], q.cy[2], q.z)
                   : GR_D3D_QuadOffTarget(q.cx, q.cy, q.z);
}

// The quad as one list quad (top-left, top-right, bottom-right, then bottom-right, bottom-left,
// top-left) in a vertex colour. Consecutive quads of one page join one batch.
bool WriteQuad(const PageQuad& q, uint32_t colour) {
  auto* out = static_cast<VertexPosColourTex*>(
      GR_D3D_AllocVerts(gfx::PT_TRIANGLELIST, q.t->texture, sizeof(VertexPosColourTex), 6));
  if (out == nullptr) return false;
  const float u0 = q.u * q.t->reciprocalWidth, v0 = q.v * q.t->reciprocalHeight;
  const float u1 = (q.u + q.w) * q.t->reciprocalWidth, v1 = (q.v + q.h) * q.t->reciprocalHeight;
  VertexPosColourTex c[4] = {{q.cx[0], q.cy[0], q.z, colour, u0, v0},
                             {q.cx[1], q.cy[1], q.z, colour, u1, v0},
                             {q.cx[2], q.cy[2], q.z, colour, u1, v1},
                             {q.cx[3], q.cy[3], q.z, colour, u0, v1}};
  if (GR_DrawState().cornerIds)
    for (int k = 0; k < 4; ++k) c[k].colour = (colour & ~0x10001u) | kCornerBits[k];
  out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[2], out[4] = c[3], out[5] = c[0];
  return true;
}

// The part placed, then written unless it is off the target.
bool EmitPart(const TexturePageEntry* e, float u, float v, float w, float h, float x, float y, float xs, float ys,
              float a, uint32_t colour, float alpha) {
  PageQuad q;
  if (!PlacePart(e, u, v, w, h, x, y, xs, ys, a, &q)) return false;
  return OffTarget(q) || WriteQuad(q, GR_MakeVertexColour(colour, alpha));
}

}  // namespace

// TPE_DrawExt at origin (0, 0), scale 1 and angle 0, the one draw of every plain sprite: that
// placement moves no corner, so the part goes straight to its quad, and a quad off the target
// costs nothing more.
bool TPE_Draw(const TexturePageEntry* e, float x, float y) {
  if (e == nullptr) return false;
  const TexturePageWholePart& p = WholePart(e);
  const TextureEntry* t = p.visible ? GR_Texture_GetEntry(e->texture) : nullptr;
  if (t == nullptr || t->texture == nullptr) return false;
  // PlacePart's corners, worked out as it does; the quad itself is made only when it is drawn.
  const float left = x + p.dx, top = y + p.dy, w = p.w * p.sx, h = p.h * p.sy;
  if (GR_D3D_RectOffTarget(left + 0, top + 0, left + w, top + h, g_Matrices.depth2D)) return true;
  PageQuad q;
  return PlacePart(e, p.u, p.v, p.w, p.h, left, top, p.sx, p.sy, 0, &q) &&
         WriteQuad(q, GR_MakeVertexColour(0xFFFFFF, GR_GetDrawAlpha()));
}

bool TPE_DrawExt(const TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha) {
  if (e == nullptr) return false;
  float px, py;
  Place(-xorig * xscale, -yorig * yscale, x, y, angle, &px, &py);
  return TPE_DrawPart(e, 0, 0, e->boundingWidth, e->boundingHeight, px, py, xscale, yscale, angle, colour, alpha);
}

bool TPE_DrawPart(const TexturePageEntry* e, float left, float top, float w, float h, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha) {
  PagePart p;
  if (!Clip(e, left, top, w, h, &p)) return false;
  float px, py;
  Place(p.dx * xscale, p.dy * yscale, x, y, angle, &px, &py);
  return EmitPart(e, p.u, p.v, p.w, p.h, px, py, xscale * p.sx, yscale * p.sy, angle, colour, alpha);
}

bool TPE_DrawGeneral(const TexturePageEntry* e, float left, float top, float w, float h, float x, float y,
                     float xscale, float yscale, float angle, const uint32_t colours[4], float alpha) {
  PagePart p;
  if (!Clip(e, left, top, w, h, &p)) return false;
  float px, py;
  Place(p.dx * xscale, p.dy * yscale, x, y, angle, &px, &py);
  return GR_Texture_DrawGeneral(e->texture, p.u, p.v, p.w, p.h, px, py, xscale * p.sx, yscale * p.sy, angle,
                                colours[0], colours[1], colours[2], colours[3], alpha);
}

namespace {

// The first tile position along one axis: on the grid through `start`, one step before the
// tile that reaches into the area [area, area + size).
float FirstTile(float start, float step, float area, float size) {
  start = std::fmod(start, step);
  if (start > 0) start -= step;
  // Whole steps first: the area may lie far from the origin.
  const float jump = std::floor((area - start) / step) - 1;
  if (jump > 0) start += jump * step;
  while (area > start + step) start += step;
  // Far below the origin: back in whole steps, then one at a time.
  const float back = std::floor((start - (area + size)) / step);
  if (back > 0) start -= back * step;
  while (start >= area + size) start -= step;
  return start - step;
}

}  // namespace

bool TPE_DrawTiled(const TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                   bool htiled, bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour,
                   float alpha) {
  if (e == nullptr || e->width <= 0 || e->height <= 0) return false;
  for (float v : {x, y, xscale, yscale, areaX, areaY, areaW, areaH})
    if (!std::isfinite(v) || std::fabs(v) > 1e9f) return true;  // nothing sensible to tile
  const float sx = float(int(e->boundingWidth * xscale)), sy = float(int(e->boundingHeight * yscale));
  if (sx <= 0 || sy <= 0) return true;
  float x0 = float(int(x) + int((e->targetX - xorig) * xscale));
  float y0 = float(int(y) + int((e->targetY - yorig) * yscale));
  if (htiled) x0 = FirstTile(x0, sx, areaX, areaW);
  if (vtiled) y0 = FirstTile(y0, sy, areaY, areaH);
  const float scaleX = xscale * e->targetWidth / e->width, scaleY = yscale * e->targetHeight / e->height;
  bool ok = true;
  for (float cx = x0; cx < areaX + areaW; cx += sx) {
    for (float cy = y0; cy < areaY + areaH; cy += sy) {
      ok = EmitPart(e, e->x, e->y, e->width, e->height, cx, cy, scaleX, scaleY, 0, colour, alpha) && ok;
      if (!vtiled) break;
    }
    if (!htiled) break;
  }
  return ok;
}

bool TPE_DrawPos(const TexturePageEntry* e, const float corners[8], uint32_t colour, float alpha) {
  PageQuad q;
  if (e == nullptr || !PlacePart(e, e->x, e->y, e->width, e->height, 0, 0, 1, 1, 0, &q)) return false;
  for (int i = 0; i < 4; ++i) q.cx[i] = corners[2 * i], q.cy[i] = corners[2 * i + 1];
  q.upright = false;
  return OffTarget(q) || WriteQuad(q, GR_MakeVertexColour(colour, alpha));
}
