/*
 * Checks a picture, works out its scale and origin, and passes the draw on to the texture-page
 * functions. Some draws first test a bounding circle against the culling rectangle, which is kept
 * in the shared matrix state. A culled or empty picture returns quietly, while a draw that the
 * page function refuses is logged.
 */
#include "gfx/picture_draw.h"

#include <algorithm>
#include <cmath>

#include "core/console.h"
#include "gfx/matrices.h"
#include "gfx/surfaces.h"
#include "gfx/texture_page_draw.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr uint32_t kWhite = 0xFFFFFF;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// True when the circle of that radius around (x, y) lies wholly outside the culling rectangle
// while culling applies: under the room's own 2-D view projection only, and for the simple draw
// not while a surface is the target.
bool Culled(float x, float y, float radius, bool simpleDraw) {
  // A negative radius marks a picture that is never culled.
  if (radius < 0 || !g_Matrices.roomProjection || g_Matrices.mode3D) return false;
  if (simpleDraw && Surface_State().targetSet) return false;
  const DrawRect& v = g_Matrices.cullRect;
  // A circle that just touches an edge is still drawn. With left at 0 and x at -20, a radius of 16
  // ends at -4 and is culled, but a radius of 20 ends at 0 and is not.
  return x + radius < v.left || x - radius > v.right || y + radius < v.top || y - radius > v.bottom;
}

// The larger scale covers both axes, and its sign is dropped because mirroring does not shrink the
// picture: radius 10 at scales -3 and 2 gives 30. The negative marker is returned apart, since
// multiplying it by a scale of 0 would give a zero that no longer reads as negative.
float ScaledRadius(const Picture& p, float xscale, float yscale) {
  return p.boundingRadius < 0 ? -1 : p.boundingRadius * std::max(std::fabs(xscale), std::fabs(yscale));
}

// Pictures without a name fail without a log line.
void Report(const Picture& p, bool drawn) {
  if (!drawn && p.name != nullptr) Core_GeneralLog()->Output("Error attempting to draw sprite %s\n", p.name);
}

}  // namespace

void GR_SetCullRect(const DrawRect& rect) { g_Matrices.cullRect = rect; }
const DrawRect& GR_CullRect() { return g_Matrices.cullRect; }

void Picture_Draw(const Picture& p, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha) {
  if (p.entry == nullptr || Culled(x, y, ScaledRadius(p, xscale, yscale), false)) return;
  Report(p, TPE_DrawExt(p.entry, p.xOrigin, p.yOrigin, x, y, xscale, yscale, Radians(angle), colour, alpha));
}

void Picture_DrawSimple(const Picture& p, float x, float y) {
  if (p.entry == nullptr || Culled(x, y, p.boundingRadius, true)) return;
  // TPE_Draw is given no origin, so it is subtracted here. The scaled draws pass it on instead.
  Report(p, TPE_Draw(p.entry, x - p.xOrigin, y - p.yOrigin));
}

void Picture_DrawPos(const Picture& p, const float corners[8], float alpha) {
  if (p.entry == nullptr) return;
  Report(p, TPE_DrawPos(p.entry, corners, kWhite, alpha));
}

// The origin is scaled with the picture, so the stretched image keeps its place around (x, y).
void Picture_DrawStretched(const Picture& p, float x, float y, float w, float h, uint32_t colour, float alpha) {
  // The size tests also keep the divisions below from dividing by zero. A 32-pixel picture drawn
  // 64 wide gets a scale of 2.
  if (p.entry == nullptr || w <= 0 || h <= 0 || p.width <= 0 || p.height <= 0) return;
  Report(p, TPE_DrawExt(p.entry, p.xOrigin, p.yOrigin, x, y, w / p.width, h / p.height, 0, colour, alpha));
}

void Picture_DrawPart(const Picture& p, float left, float top, float w, float h, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha) {
  if (p.entry == nullptr) return;
  Report(p, TPE_DrawPart(p.entry, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha));
}

void Picture_DrawGeneral(const Picture& p, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, const uint32_t colours[4], float alpha) {
  if (p.entry == nullptr || Culled(x, y, ScaledRadius(p, xscale, yscale), false)) return;
  Report(p, TPE_DrawGeneral(p.entry, left, top, w, h, x, y, xscale, yscale, Radians(angle), colours, alpha));
}

void Picture_DrawTiled(const Picture& p, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                       uint32_t colour, float alpha, const DrawRect* area) {
  if (p.entry == nullptr) return;
  // Edges are turned into a corner and a size for the call, so 10 to 110 becomes 10 with a width
  // of 100.
  const DrawRect& a = area != nullptr ? *area : g_Matrices.cullRect;
  Report(p, TPE_DrawTiled(p.entry, p.xOrigin, p.yOrigin, x, y, xscale, yscale, htiled, vtiled, a.left, a.top,
                          a.right - a.left, a.bottom - a.top, colour, alpha));
}
