/*
 * Turns draw requests on sprites, backgrounds and paths into calls of the hooks held in one shared
 * table. A sprite draw picks the frame's entry, in some cases tests its bounding circle against
 * the view, then calls the matching hook and logs an error when that hook returns false.
 * Background draws use their one entry, pass a zero origin where the hook takes one, and ignore
 * the hook's result. Angles arrive in degrees and leave in radians. Hooks are read at the moment
 * of each draw, so a later registration takes effect at once.
 */
#include "data/resource_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/console.h"
#include "data/background.h"
#include "data/path.h"
#include "data/sprite.h"

namespace {

struct DrawState {
  ResourceDrawHooks hooks;
};

// Built on the first call, so hooks can be registered from start-up code whatever the order in
// which static objects are constructed.
DrawState& S() {
  static DrawState state;
  return state;
}

constexpr float kPi = 3.1415927f;
constexpr uint32_t kWhite = 0xFFFFFF;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Without a viewRect hook the view is the all-zero rectangle.
DrawRect ViewRect() { return S().hooks.viewRect != nullptr ? S().hooks.viewRect() : DrawRect{}; }

// True when the circle of that radius around (x, y) lies wholly outside the view while culling
// applies.
bool Culled(float x, float y, float radius, bool simpleDraw) {
  // Without a cullingApplies hook nothing is culled. The comparisons are strict, so a circle that
  // only touches the view still draws: left 100, x 84 and radius 16 give 100 < 100, which is
  // false. Each edge is tested separately, so a circle just off a corner may be kept although it
  // misses the view.
  const ResourceDrawHooks& h = S().hooks;
  if (h.cullingApplies == nullptr || !h.cullingApplies(simpleDraw)) return false;
  const DrawRect v = ViewRect();
  return x + radius < v.left || x - radius > v.right || y + radius < v.top || y - radius > v.bottom;
}

}  // namespace

// Replaces the whole set, so a hook left null in the argument is unregistered even if it was set
// before.
void Resource_SetDrawHooks(const ResourceDrawHooks& hooks) { S().hooks = hooks; }
const ResourceDrawHooks& Resource_DrawHooks() { return S().hooks; }

// ---- sprites ----------------------------------------------------------------------------------

namespace {

// The entry of the frame, or null (nothing to draw) for a sprite without frames.
const TexturePageEntry* FrameToDraw(const CSprite& s, int32_t frame) {
  return s.frameCount > 0 ? s.FrameEntry(frame) : nullptr;
}

// Without a registered routine nothing is drawn and nothing is logged (a runner without graphics).
void Report(const CSprite& s, bool drawn) {
  if (!drawn) g_GeneralLog->Output("Error attempting to draw sprite %s\n", s.name.c_str());
}

}  // namespace

void CSprite::Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  if (e == nullptr) return;
  // The larger scale keeps the circle around the whole picture, and fabs is needed because scales
  // may be negative: radius 10 with scales -3 and 2 gives 30.
  const float radius = static_cast<float>(boundingRadius) * std::max(std::fabs(xscale), std::fabs(yscale));
  if (Culled(x, y, radius, false)) return;
  const auto f = S().hooks.drawExt;
  Report(*this, f == nullptr || f(e, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y, xscale, yscale,
                                  Radians(angle), colour, alpha));
}

void CSprite::DrawSimple(int32_t frame, float x, float y) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  if (e == nullptr || Culled(x, y, static_cast<float>(boundingRadius), true)) return;
  const auto f = S().hooks.draw;
  // This hook takes no origin, so it is subtracted here: x 100 with an origin of 16 is passed as
  // 84.
  Report(*this, f == nullptr || f(e, x - static_cast<float>(xOrigin), y - static_cast<float>(yOrigin)));
}

// The corners are final positions, so origin, scale and view culling play no part.
void CSprite::DrawPos(int32_t frame, const float corners[8], float alpha) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  if (e == nullptr) return;
  const auto f = S().hooks.drawPos;
  Report(*this, f == nullptr || f(e, corners, kWhite, alpha));
}

// The origin is scaled with the picture, so the stretched image keeps its place around (x, y).
void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  // The size tests also keep the divisions below from dividing by zero. A sprite 32 wide stretched
  // to w = 96 gets an xscale of 3.
  if (e == nullptr || w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
  const auto f = S().hooks.drawExt;
  Report(*this, f == nullptr || f(e, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y,
                                  w / static_cast<float>(width), h / static_cast<float>(height), 0, colour, alpha));
}

// No origin is applied: x and y reach the hook as given, with angle 0 and no culling test.
void CSprite::DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  if (e == nullptr) return;
  const auto f = S().hooks.drawPart;
  Report(*this, f == nullptr || f(e, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha));
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, const uint32_t colours[4], float alpha) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  if (e == nullptr) return;
  const float radius = static_cast<float>(boundingRadius) * std::max(std::fabs(xscale), std::fabs(yscale));
  if (Culled(x, y, radius, false)) return;
  const auto f = S().hooks.drawGeneral;
  Report(*this, f == nullptr || f(e, left, top, w, h, x, y, xscale, yscale, Radians(angle), colours, alpha));
}

// There is no culling by bounding radius, because repeated tiles can reach the view from an (x, y)
// far outside it. A null area stands for the current view.
void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                        uint32_t colour, float alpha, const DrawRect* area) const {
  const TexturePageEntry* e = FrameToDraw(*this, frame);
  if (e == nullptr) return;
  const auto f = S().hooks.drawTiled;
  Report(*this, f == nullptr || f(e, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y, xscale, yscale,
                                  htiled, vtiled, area != nullptr ? *area : ViewRect(), colour, alpha));
}

// ---- backgrounds ------------------------------------------------------------------------------

void CBackground::DrawSimple(float x, float y) const {
  if (const TexturePageEntry* e = Entry(); e != nullptr && S().hooks.draw != nullptr) S().hooks.draw(e, x, y);
}

void CBackground::Draw(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const {
  if (const TexturePageEntry* e = Entry(); e != nullptr && S().hooks.drawExt != nullptr)
    S().hooks.drawExt(e, 0, 0, x, y, xscale, yscale, Radians(angle), colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const {
  const TexturePageEntry* e = Entry();
  // The scale is found as for sprites, but the origin is 0, 0, so the picture is placed from its
  // own corner.
  if (e == nullptr || w <= 0 || h <= 0 || width <= 0 || height <= 0 || S().hooks.drawExt == nullptr) return;
  S().hooks.drawExt(e, 0, 0, x, y, w / static_cast<float>(width), h / static_cast<float>(height), 0, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           uint32_t colour, float alpha) const {
  if (const TexturePageEntry* e = Entry(); e != nullptr && S().hooks.drawPart != nullptr)
    S().hooks.drawPart(e, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, const uint32_t colours[4], float alpha) const {
  if (const TexturePageEntry* e = Entry(); e != nullptr && S().hooks.drawGeneral != nullptr)
    S().hooks.drawGeneral(e, left, top, w, h, x, y, xscale, yscale, Radians(angle), colours, alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, uint32_t colour,
                            float alpha, const DrawRect* area) const {
  if (const TexturePageEntry* e = Entry(); e != nullptr && S().hooks.drawTiled != nullptr)
    S().hooks.drawTiled(e, 0, 0, x, y, xscale, yscale, htiled, vtiled, area != nullptr ? *area : ViewRect(), colour,
                        alpha);
}

// ---- paths ------------------------------------------------------------------------------------

void CPath::Draw(float x, float y, bool absolute) const {
  // A relative draw moves the path so that its start lands on (x, y): a start at (30, 40) drawn at
  // (100, 100) shifts each point by (70, 60). An absolute draw adds x and y to the path's own
  // coordinates.
  float dx = x, dy = y;
  if (!absolute) {
    float sx, sy, speed;
    GetPosition(0, &sx, &sy, &speed);
    dx = x - sx;
    dy = y - sy;
  }
  const double steps = std::nearbyint(static_cast<double>(GetLength()) / 4);  // halves to even
  // Written as a negated test so that a NaN length is turned away too. Length 2 gives 0.5, which
  // rounds to 0 and draws nothing; length 10 gives 2.5, which rounds to 2 steps.
  if (!(steps >= 1) || S().hooks.lineStrip == nullptr) return;
  // The cap keeps the cast within int32_t and bounds the buffer for a huge length.
  const int32_t k = static_cast<int32_t>(std::min(steps, 1e6));
  std::vector<float> points;
  points.reserve(2 * (static_cast<size_t>(k) + 1));
  // Both ends are included, so k steps make k + 1 points: k = 2 samples the fractions 0, 0.5 and
  // 1.
  for (int32_t i = 0; i <= k; ++i) {
    float px, py, speed;
    GetPosition(static_cast<float>(i) / static_cast<float>(k), &px, &py, &speed);
    points.push_back(px + dx);
    points.push_back(py + dy);
  }
  // The buffer is destroyed when this method returns, so the hook must use or copy the points
  // during the call.
  S().hooks.lineStrip(points.data(), k + 1);
}
