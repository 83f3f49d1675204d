/*
 * Draws flat 2-D shapes by reserving vertices from the vertex batcher and writing them in place,
 * at the current 2-D depth. Colours arrive with red in the low byte and are swapped to ARGB for
 * the vertices, mostly with the current draw alpha. One shared state holds the draw colour, alpha,
 * pixel offsets and circle tables that the shapes read. It also holds the user primitive, which is
 * gathered between GR_Draw_PrimitiveBegin and GR_Draw_PrimitiveEnd and copied to the batcher only
 * at the end. A shape whose reservation returns null is skipped.
 */
#include "gfx/draw_primitives.h"

#include <algorithm>
#include <cmath>

#include "core/error_report.h"
#include "core/texture_page_entry.h"
#include "gfx/d3d_types.h"
#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/texture_page_handles.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

struct UserPrimitive {
  int32_t kind = 0;
  int32_t texture = -1;
  const TexturePageEntry* entry = nullptr;
  float textureWidth = 1, textureHeight = 1;
  int32_t count = 0;
  VertexPosColourTex vertices[kPrimitiveMaxVertices];
};

struct PrimitiveState {
  DrawState draw;
  UserPrimitive user;
  // The tables are filled on construction, so circles can be drawn before any precision is set.
  PrimitiveState() { BuildCircleTables(draw); }
  static void BuildCircleTables(DrawState& d) {
    const double kTwoPi = 6.283185307179586;
    // Runs one past the last step so that entry n repeats the angle of entry 0. Loops can then
    // read i + 1 or close an outline without wrapping the index.
    for (int i = 0; i <= d.circlePrecision; ++i) {
      d.circleCos[i] = static_cast<float>(std::cos(kTwoPi * i / d.circlePrecision));
      d.circleSin[i] = static_cast<float>(std::sin(kTwoPi * i / d.circlePrecision));
    }
  }
};

PrimitiveState& P() {
  static PrimitiveState s;
  return s;
}

float Z() { return g_Matrices.depth2D; }

// Combines a script colour with the current draw alpha; a colour from GR_GetDrawColour therefore
// comes back as exactly the stored ARGB draw colour.
uint32_t Argb(uint32_t c) { return GR_ColourToARGB(c, P().draw.alpha); }

// The stride of 16 bytes covers x, y, z and colour, and the 24 of Alloc24 adds u and v. Each must
// match the struct the result is cast to, since callers write through that pointer.
VertexPosColour* Alloc16(int kind, int n) {
  return static_cast<VertexPosColour*>(GR_D3D_AllocVerts(kind, nullptr, 16, n));
}
VertexPosColourTex* Alloc24(int kind, int n) {
  return static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(kind, nullptr, 24, n));
}

void Put(VertexPosColourTex* v, float x, float y, uint32_t argb) { *v = {x, y, Z(), argb, 0, 0}; }

// Corners ordered so that the first is the top-left.
void Order(float* x1, float* y1, float* x2, float* y2) {
  if (*x1 > *x2) std::swap(*x1, *x2);
  if (*y1 > *y2) std::swap(*y1, *y2);
}

// Right and bottom edges that are whole numbers are moved inside the last pixel.
float PastWhole(float v) { return std::floor(v) == v ? v + 0.01f : v; }

// Two triangles that share the diagonal from top-left to bottom-right. The edges are used as
// given, so callers add the draw offsets themselves.
void FilledRect(float left, float top, float right, float bottom, uint32_t argb) {
  VertexPosColourTex* v = Alloc24(PT_TRIANGLELIST, 6);
  if (v == nullptr) return;
  Put(v + 0, left, top, argb);
  Put(v + 1, right, top, argb);
  Put(v + 2, right, bottom, argb);
  Put(v + 3, right, bottom, argb);
  Put(v + 4, left, bottom, argb);
  Put(v + 5, left, top, argb);
}

void EllipseArgb(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  const DrawState& d = P().draw;
  const int n = d.circlePrecision;
  float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  if (outline) {
    // With a precision of 24 the outline takes 25 points, the last closing the loop, and the
    // filled form 24 triangles of 72 vertices. The centre colour is used only when filled.
    VertexPosColourTex* v = Alloc24(PT_LINESTRIP, n + 1);
    if (v == nullptr) return;
    for (int i = 0; i <= n; ++i) Put(v + i, cx + d.circleCos[i] * rx, cy + d.circleSin[i] * ry, edge);
    return;
  }
  VertexPosColourTex* v = Alloc24(PT_TRIANGLELIST, 3 * n);
  if (v == nullptr) return;
  for (int i = 0; i < n; ++i) {
    Put(v + 3 * i, cx, cy, centre);
    Put(v + 3 * i + 1, cx + d.circleCos[i] * rx, cy + d.circleSin[i] * ry, edge);
    Put(v + 3 * i + 2, cx + d.circleCos[i + 1] * rx, cy + d.circleSin[i + 1] * ry, edge);
  }
}

void RoundRectArgb(float x1, float y1, float x2, float y2, float rw, float rh, uint32_t centre, uint32_t edge,
                   bool outline) {
  const DrawState& d = P().draw;
  const int n = d.circlePrecision;
  Order(&x1, &y1, &x2, &y2);
  x2 = PastWhole(x2);
  y2 = PastWhole(y2);
  // Limiting the corner sizes to the rectangle keeps hx and hy from going negative, which would
  // make opposite corners cross. rw and rh are full corner diameters: with a width of 100 and rw
  // 20, the arc centres lie 40 from the middle and the arcs have radius 10.
  rh = std::min(rh, std::fabs(y2 - y1));
  rw = std::min(rw, std::fabs(x2 - x1));
  float hx = std::fabs(x2 - x1) / 2 - rw / 2, hy = std::fabs(y2 - y1) / 2 - rh / 2;
  float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // One centre, four arcs of n / 4 + 1 points and one closing point: 1 + 28 + 1 = 30 when n is 24.
  // The loop below must write exactly this many, because that is all that was reserved.
  const int total = n + 6;
  VertexPosColourTex* v = Alloc24(outline ? PT_LINESTRIP : PT_TRIANGLEFAN, total);
  if (v == nullptr) return;
  int k = 0;
  Put(v + k++, cx, cy, centre);
  const float quarterX[4] = {cx + hx, cx - hx, cx - hx, cx + hx};
  const float quarterY[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
  // Neighbouring arcs both include the table entry where they meet, but around different centres;
  // the gap between those two points is the straight side. This relies on the precision being a
  // multiple of 4, so that each arc ends on an axis.
  for (int q = 0; q < 4; ++q)
    for (int i = q * n / 4; i <= (q + 1) * n / 4; ++i)
      Put(v + k++, quarterX[q] + d.circleCos[i] * rw / 2, quarterY[q] + d.circleSin[i] * rh / 2, edge);
  // Repeats the first rim point to close the shape.
  v[k++] = v[1];
  // A line strip would otherwise start with a line from the centre, so the centre vertex is moved
  // onto the first rim point, leaving a segment of no length.
  if (outline) v[0] = v[1];
}

void RectangleColourArgb(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, bool outline) {
  const DrawState& d = P().draw;
  float left = x1, right = x2 + d.offsetX, top = y1, bottom = y2 + d.offsetY;
  // Only the edges are swapped, not the colours: c1 is the colour of the top-left corner however
  // the corners were passed, and c2 to c4 follow clockwise.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  right = PastWhole(right);
  bottom = PastWhole(bottom);
  VertexPosColourTex* v = Alloc24(outline ? PT_LINESTRIP : PT_TRIANGLEFAN, 5);
  if (v == nullptr) return;
  Put(v + 0, left, top, c1);
  Put(v + 1, right, top, c2);
  Put(v + 2, right, bottom, c3);
  Put(v + 3, left, bottom, c4);
  // The fifth vertex closes the outline. In the filled fan it only adds an empty triangle.
  Put(v + 4, left, top, c1);
}

}  // namespace

DrawState& GR_DrawState() { return P().draw; }

// ---- colours ----

uint8_t GR_FloatToByte(float f) {
  if (f > 1) return 255;
  // NaN fails both comparisons, so it needs its own test before the conversion. In between, the
  // result is truncated: 0.5 gives 127.
  if (f < 0 || std::isnan(f)) return 0;
  return static_cast<uint8_t>(f * 255);
}

// Swaps the red and blue bytes and replaces the top byte with alpha: 0x0000FF with alpha 255
// becomes 0xFFFF0000.
uint32_t GR_ColourToARGB(uint32_t c, uint8_t alpha) {
  return uint32_t{alpha} << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t GR_SetARGBAlpha(uint32_t argb, uint8_t alpha) { return uint32_t{alpha} << 24 | (argb & 0xFFFFFF); }

// Components are masked, not clamped, so 256 becomes 0 and -1 becomes 255.
uint32_t GR_MakeColourRGB(int32_t r, int32_t g, int32_t b) {
  return (uint32_t(b) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(r) & 0xFF);
}

uint32_t GR_MergeColour(uint32_t c1, uint32_t c2, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    // Rounds in the current floating-point mode, by default with ties to even, so mixing 0 and 255
    // at 0.5 gives 128. t is not clamped: from 0 to 200 at t 2 the sum is 400, and the mask below
    // leaves 144.
    double mixed = std::nearbyint(a * (1.0 - t) + b * t);
    // The cast goes through a signed integer first because converting a negative double straight
    // to an unsigned type is undefined.
    out |= (static_cast<uint32_t>(static_cast<int64_t>(mixed)) & 0xFF) << shift;
  }
  return out;
}

void GR_SetDrawColour(uint32_t c) { P().draw.colour = GR_ColourToARGB(c, P().draw.alpha); }

// The alpha is kept both on its own and in the top byte of the draw colour, and the two must
// change together: some shapes use the stored colour directly while others go through Argb. Since
// it is stored as a byte, setting 0.5 reads back as 127 / 255, about 0.498.
void GR_SetDrawAlpha(float f) {
  f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
  P().draw.alpha = static_cast<uint8_t>(f * 255);
  P().draw.colour = GR_SetARGBAlpha(P().draw.colour, P().draw.alpha);
}

uint32_t GR_GetDrawColour() {
  uint32_t argb = P().draw.colour;
  return (argb & 0xFF) << 16 | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}

float GR_GetDrawAlpha() { return static_cast<float>(P().draw.alpha) / 255.0f; }

// draw_clear and the room clear: the colour, fully opaque.
void GR_Draw_Clear(uint32_t c) { Graphics::Clear((c & 0xFFFFFFu) | 0xFF000000u, 1.0f, 0, 7); }

void GR_Draw_ClearAlpha(uint32_t c, float alpha) {
  Graphics::Clear((c & 0xFFFFFF) | uint32_t{GR_FloatToByte(alpha)} << 24, 1.0f, 0, 7);
}

HSV GR_ColourToHSV(uint32_t c) {
  double r = (c & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = ((c >> 16) & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double s = mx == 0 ? 0 : d / mx;
  double h = 0;
  // Greys have no hue and would divide by a zero d, so they keep hue 0.
  if (s != 0) {
    if (r == mx) h = 60 * (g - b) / d;
    else if (g == mx) h = 120 + 60 * (b - r) / d;
    else h = 240 + 60 * (r - g) / d;
    // A red maximum with more blue than green gives a negative angle: red 1, green 0 and blue 0.5
    // give -30, which becomes 330.
    if (h < 0) h += 360;
  }
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<int64_t>(v), int64_t{0}, int64_t{255})); };
  // Hue is scaled from 360 degrees to a byte, so pure green at 120 degrees gives 85 with full
  // saturation and value.
  return {byte(h * 255 / 360 + 0.5), byte(s * 255 + 0.5), byte(mx * 255 + 0.5)};
}

uint32_t GR_HSVToColour(uint8_t h, uint8_t s, uint8_t v) {
  double S = s / 255.0, V = v / 255.0, R, G, B;
  if (S == 0) {
    R = G = B = V;
  } else {
    double deg = h * 360.0 / 255.0;
    // A hue byte of 255 is the full 360 degrees. Wrapping it to 0 keeps the sector below 6, the
    // number of rows in the table.
    if (deg >= 360) deg = 0;
    deg /= 60;
    int sector = static_cast<int>(deg);
    double f = deg - sector;
    double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
    // One row for each 60-degree sector, as red, green, blue. Hue 85 is 120 degrees, so sector 2
    // with f 0; at full saturation and value the row {p, V, t} is {0, 1, 0}, pure green.
    const double table[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
    R = table[sector][0];
    G = table[sector][1];
    B = table[sector][2];
  }
  auto byte = [](double c) { return static_cast<uint32_t>(std::clamp(static_cast<int64_t>(c * 255 + 0.5), int64_t{0}, int64_t{255})); };
  return byte(B) << 16 | byte(G) << 8 | byte(R);
}

// ---- primitives ----

void GR_Draw_Point(float x, float y) { GR_Draw_PointColour(x, y, GR_GetDrawColour()); }

void GR_Draw_PointColour(float x, float y, uint32_t c) {
  VertexPosColour* v = Alloc16(PT_POINTLIST, 1);
  if (v != nullptr) *v = {x + P().draw.offsetX, y + P().draw.offsetY, Z(), Argb(c)};
}

void GR_Draw_Line(float x1, float y1, float x2, float y2) {
  GR_Draw_LineColour(x1, y1, x2, y2, GR_GetDrawColour(), GR_GetDrawColour());
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  const DrawState& d = P().draw;
  VertexPosColour* v = Alloc16(PT_LINELIST, 2);
  if (v == nullptr) return;
  v[0] = {x1 + d.offsetX, y1 + d.offsetY, Z(), Argb(c1)};
  v[1] = {x2 + d.offsetX, y2 + d.offsetY, Z(), Argb(c2)};
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w) {
  GR_Draw_LineWidthColour(x1, y1, x2, y2, w, GR_GetDrawColour(), GR_GetDrawColour());
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
  const DrawState& d = P().draw;
  float ax = x1 + d.offsetX, ay = y1 + d.offsetY, bx = x2 + d.offsetX, by = y2 + d.offsetY;
  float m = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
  // A line without length has no direction to widen, and the next step would divide by zero.
  if (m == 0) return;
  // (-t, u) is half the width at right angles to the line. From (0, 0) to (10, 0) with width 4 and
  // no offsets, t is 0 and u is 2, so the corners lie at y 2 and -2.
  float t = (by - ay) * w / 2 / m, u = (bx - ax) * w / 2 / m;
  VertexPosColour* v = Alloc16(PT_TRIANGLEFAN, 4);
  if (v == nullptr) return;
  v[0] = {ax - t, ay + u, Z(), Argb(c1)};
  v[1] = {bx - t, by + u, Z(), Argb(c2)};
  v[2] = {bx + t, by - u, Z(), Argb(c2)};
  v[3] = {ax + t, ay - u, Z(), Argb(c1)};
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  uint32_t c = GR_GetDrawColour();
  GR_Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                            uint32_t c2, uint32_t c3, bool outline) {
  VertexPosColourTex* v = Alloc24(outline ? PT_LINESTRIP : PT_TRIANGLELIST, outline ? 4 : 3);
  if (v == nullptr) return;
  Put(v + 0, x1, y1, Argb(c1));
  Put(v + 1, x2, y2, Argb(c2));
  Put(v + 2, x3, y3, Argb(c3));
  // The outline returns to its first corner with a fourth vertex.
  if (outline) v[3] = v[0];
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  const DrawState& d = P().draw;
  Order(&x1, &y1, &x2, &y2);
  uint32_t argb = d.colour;
  if (!outline) {
    // The filled form shifts only its right and bottom edges by the draw offsets, whereas the
    // outline below shifts all four corners.
    FilledRect(x1, y1, x2 + d.offsetX, y2 + d.offsetY, argb);
    return;
  }
  const float xs[4] = {x1 + d.offsetX, x2 + d.offsetX, x2 + d.offsetX, x1 + d.offsetX};
  const float ys[4] = {y1 + d.offsetY, y1 + d.offsetY, y2 + d.offsetY, y2 + d.offsetY};
  if (VertexPosColourTex* v = Alloc24(PT_LINESTRIP, 5)) {
    for (int i = 0; i < 5; ++i) Put(v + i, xs[i % 4], ys[i % 4], argb);
  }
  // The strip leaves its corner pixels out; points light them.
  if (VertexPosColourTex* v = Alloc24(PT_POINTLIST, 4)) {
    for (int i = 0; i < 4; ++i) Put(v + i, xs[i], ys[i], argb);
  }
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline) {
  RectangleColourArgb(x1, y1, x2, y2, Argb(c1), Argb(c2), Argb(c3), Argb(c4), outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  EllipseArgb(x1, y1, x2, y2, P().draw.colour, P().draw.colour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  EllipseArgb(x1, y1, x2, y2, Argb(centre), Argb(edge), outline);
}

void GR_Draw_Circle(float x, float y, float r, bool outline) { GR_Draw_Ellipse(x - r, y - r, x + r, y + r, outline); }

void GR_Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline) {
  GR_Draw_EllipseColour(x - r, y - r, x + r, y + r, centre, edge, outline);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rw, float rh, bool outline) {
  RoundRectArgb(x1, y1, x2, y2, rw, rh, P().draw.colour, P().draw.colour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rw, float rh, uint32_t centre,
                             uint32_t edge, bool outline) {
  RoundRectArgb(x1, y1, x2, y2, rw, rh, Argb(centre), Argb(edge), outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  float m = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (m == 0) return;
  // The head is never longer than the line itself.
  size = std::min(size, m);
  GR_Draw_Line(x1, y1, x2, y2);
  // (l, g) points along the line with the length of the head, and a third of it, turned sideways,
  // is the half-width of the base. A line from (0, 0) to (10, 0) with size 6 gets the head (4, 2),
  // (10, 0), (4, -2).
  float l = size * (x2 - x1) / m, g = size * (y2 - y1) / m;
  VertexPosColourTex* v = Alloc24(PT_TRIANGLELIST, 3);
  if (v == nullptr) return;
  uint32_t argb = P().draw.colour;
  Put(v + 0, x2 - l - g / 3, y2 - g + l / 3, argb);
  Put(v + 1, x2, y2, argb);
  Put(v + 2, x2 - l + g / 3, y2 - g - l / 3, argb);
}

// Paints the whole button as two triangles, light at the top-left and dark at the bottom-right,
// then covers all but a 2-pixel rim with the face in the draw colour. Passing up as false swaps
// the two shades, so the button looks pressed in.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  uint32_t light = Argb(up ? 0xFFFFFF : 0x808080), dark = Argb(up ? 0x808080 : 0xFFFFFF);
  if (VertexPosColourTex* v = Alloc24(PT_TRIANGLELIST, 6)) {
    Put(v + 0, x1, y1, light);
    Put(v + 1, x2, y1, light);
    Put(v + 2, x1, y2, light);
    Put(v + 3, x2, y2, dark);
    Put(v + 4, x2, y1, dark);
    Put(v + 5, x1, y2, dark);
  }
  float fx1 = x1 + 2, fy1 = y1 + 2, fx2 = x2 - 2, fy2 = y2 - 2;
  // A button narrower than 4 pixels has its inset edges crossed: from 0 to 3 they are 2 and 1.
  // Ordering them keeps the face the right way round.
  Order(&fx1, &fy1, &fx2, &fy2);
  FilledRect(fx1, fy1, fx2 + P().draw.offsetX, fy2 + P().draw.offsetY, P().draw.colour);
}

void GR_Draw_HealthBar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t cmin,
                       uint32_t cmid, uint32_t cmax, int32_t direction, bool showBack, bool showBorder) {
  if (showBack) {
    GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
    if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
  }
  // NaN would pass through clamp, so it is turned into an empty bar first.
  amount = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 100.0f);
  if (amount <= 0) return;
  float p = amount / 100;
  // The direction picks the edge that stays put: 1 the right, 2 the top, 3 the bottom, anything
  // else the left. At amount 25 a bar from x 0 to 200 ends at 50 by default, or starts at 150 for
  // direction 1.
  switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * p; break;
    case 2: y2 = y1 + (y2 - y1) * p; break;
    case 3: y1 = y2 - (y2 - y1) * p; break;
    default: x2 = x1 + (x2 - x1) * p; break;
  }
  // The lower half of the range blends cmin to cmid and the upper half cmid to cmax: 25 is halfway
  // through the first blend and 75 halfway through the second.
  uint32_t c = amount <= 50 ? GR_InterpolateColour(cmin, cmid, amount / 50)
                            : GR_InterpolateColour(cmid, cmax, (amount - 50) / 50);
  GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
  // By now the coordinates are those of the filled part, so this border surrounds that part and
  // not the whole bar.
  if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void GR_SetCirclePrecision(int32_t n) {
  n = std::clamp(n, 4, 64);
  // Rounds down to a multiple of 4, as the rounded rectangles need whole quarters: 30 becomes 28.
  // The clamp before it keeps the result at 4 or more, so the table step never divides by zero.
  n = n / 4 * 4;
  P().draw.circlePrecision = n;
  // The tables hold angles for one precision only and must be rebuilt whenever it changes.
  PrimitiveState::BuildCircleTables(P().draw);
}

void GR_ResetCirclePrecision() { GR_SetCirclePrecision(24); }

// ---- user primitives ----

bool GR_Draw_PrimitiveBegin(int32_t kind, int32_t texture) {
  UserPrimitive& u = P().user;
  u.count = 0;
  u.kind = kind;
  u.texture = -1;
  u.entry = nullptr;
  u.textureWidth = u.textureHeight = 1;
  if (texture == -1) return true;
  // As in the 3-D layer, a plain texture id is tried before the value is read as a page handle.
  if (GR_Texture_Get(texture) != nullptr) {
    u.texture = texture;
    return true;
  }
  if (texture >= kTexturePageHandleBase) {
    if (const TexturePageEntry* e = GR_Texture_PageEntryFromHandle(texture)) {
      if (const TextureEntry* t = GR_Texture_Get(e->texture)) {
        u.entry = e;
        u.texture = e->texture;
        u.textureWidth = t->width > 0 ? t->width : 1;
        u.textureHeight = t->height > 0 ? t->height : 1;
        return true;
      }
    }
  }
  Error_ReportRuntime("Illegal texture supplied.", true);
  // Kind 0 makes GR_Draw_PrimitiveEnd draw nothing, so a script that carries on adding vertices
  // after this error does no harm to the picture.
  u.kind = 0;
  return false;
}

namespace {

void AddVertex(float x, float y, float u, float v, uint32_t argb) {
  UserPrimitive& p = P().user;
  // Vertices beyond the maximum are dropped; unlike the 3-D batch, this one is not flushed and
  // continued.
  if (p.count >= kPrimitiveMaxVertices) return;
  if (p.entry != nullptr) {
    // Maps u and v from the page entry to the whole texture. With y 512, targetHeight 64 and a
    // texture 2048 high, v 1 gives 576 / 2048 = 0.28125.
    u = (p.entry->x + u * p.entry->targetWidth) / p.textureWidth;
    v = (p.entry->y + v * p.entry->targetHeight) / p.textureHeight;
  }
  // Depth is read as each vertex is added, so a depth change halfway through affects only the
  // later vertices.
  p.vertices[p.count++] = {x, y, Z(), argb, u, v};
}

}  // namespace

void GR_Draw_Vertex(float x, float y) { AddVertex(x, y, 0, 0, P().draw.colour); }

// The alpha given here replaces the current draw alpha instead of being multiplied with it.
void GR_Draw_VertexColour(float x, float y, uint32_t c, float alpha) {
  AddVertex(x, y, 0, 0, GR_ColourToARGB(c, GR_FloatToByte(alpha)));
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) { AddVertex(x, y, u, v, P().draw.colour); }

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha) {
  AddVertex(x, y, u, v, GR_ColourToARGB(c, GR_FloatToByte(alpha)));
}

// Copies the gathered vertices to the batcher in one block, untextured when no texture was named.
// The count stays until the next begin, so GR_Draw_PrimitiveVertexCount still reports it
// afterwards.
void GR_Draw_PrimitiveEnd() {
  UserPrimitive& p = P().user;
  if (p.kind < static_cast<int32_t>(PT_POINTLIST) || p.kind > static_cast<int32_t>(PT_TRIANGLEFAN) || p.count == 0) return;
  const PlatformTexture* texture = p.texture >= 0 ? GR_Texture_GetPlatform(p.texture) : nullptr;
  auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(p.kind, texture, 24, p.count));
  if (v == nullptr) return;
  std::copy(p.vertices, p.vertices + p.count, v);
}

int32_t GR_Draw_PrimitiveVertexCount() { return P().user.count; }
