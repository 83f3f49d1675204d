// The house picture is drawn in room pixels under a vertical squeeze of 1 / yScale, so what is
// drawn here lines up with the collision geometry the player feels.
#include "level_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace th_assets {

namespace {

struct Rgb {
  double r, g, b;
};

// Replaces the context's source and, through cairo_fill, empties the current path. Callers that
// draw with their own source set it after the last Fill, and must not call this with a path half
// built.
void Fill(cairo_t* cr, Rgb c, double x, double y, double w, double h, double a = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The clamp matters for factors above 1: a trim channel of 0.75 lightened by 1.4 would be 1.05 and
// is held at 1.
Rgb Shade(Rgb c, double f) { return {std::clamp(c.r * f, 0.0, 1.0), std::clamp(c.g * f, 0.0, 1.0), std::clamp(c.b * f, 0.0, 1.0)}; }

// A small fixed hash, so "random" details are the same on every build.
uint32_t Hash(uint32_t a, uint32_t b) {
  // Unsigned arithmetic wraps, so the result does not depend on the platform. The shifts carry
  // high bits down into the low ones, because callers take small remainders and several shifted
  // slices of one result. Changing a step here rearranges the stars, books and foundation stones.
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u);
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return h;
}

struct Style {
  const char* name;
  Rgb wall, trim;
};
const Style kStyles[] = {
    {"attic", {0.36, 0.30, 0.24}, {0.22, 0.17, 0.12}},   {"hall", {0.45, 0.12, 0.13}, {0.25, 0.15, 0.08}},
    {"library", {0.16, 0.30, 0.20}, {0.28, 0.18, 0.10}}, {"bedroom", {0.33, 0.25, 0.42}, {0.30, 0.22, 0.14}},
    {"kitchen", {0.55, 0.50, 0.36}, {0.35, 0.30, 0.22}}, {"study", {0.20, 0.26, 0.40}, {0.26, 0.18, 0.11}},
    {"parlour", {0.50, 0.32, 0.22}, {0.30, 0.20, 0.12}}, {"bath", {0.30, 0.45, 0.46}, {0.75, 0.75, 0.72}},
    {"cellar", {0.28, 0.27, 0.26}, {0.18, 0.17, 0.16}},  {"stairs", {0.40, 0.28, 0.20}, {0.24, 0.16, 0.10}},
};

const Style& StyleOf(const std::string& name) {
  for (const Style& s : kStyles)
    if (name == s.name) return s;
  // A name that is not in the table takes the colours of the second entry, so the hall has to stay
  // there. Furnish compares the style text itself, so such a room gets the hall's colours but not
  // its table.
  return kStyles[1];
}

// Here top is the upper edge of the pane, and the frame reaches 8 beyond it on each side. The
// layers go back to front: frame, night sky, glazing bars, sill. A pane 70 wide has a frame of 86
// and a sill of 94.
void Window(cairo_t* cr, double cx, double top, double w, double h, Rgb frame) {
  Fill(cr, frame, cx - w / 2 - 8, top - 8, w + 16, h + 16);
  cairo_pattern_t* moon = cairo_pattern_create_linear(0, top, 0, top + h);
  cairo_pattern_add_color_stop_rgb(moon, 0, 0.10, 0.14, 0.30);
  cairo_pattern_add_color_stop_rgb(moon, 1, 0.22, 0.28, 0.45);
  cairo_set_source(cr, moon);
  cairo_rectangle(cr, cx - w / 2, top, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(moon);
  Fill(cr, frame, cx - 3, top, 6, h);
  Fill(cr, frame, cx - w / 2, top + h / 2 - 3, w, 6);
  Fill(cr, {0.85, 0.85, 0.75}, cx - w / 2 - 12, top + h + 8, w + 24, 8);  // sill
}

void Painting(cairo_t* cr, double cx, double top, double w, double h, uint32_t seed) {
  Fill(cr, {0.55, 0.42, 0.12}, cx - w / 2 - 8, top - 8, w + 16, h + 16);
  Rgb bg{0.12 + (seed % 7) * 0.03, 0.10 + (seed % 5) * 0.03, 0.08 + (seed % 3) * 0.04};
  Fill(cr, bg, cx - w / 2, top, w, h);
  // A portrait: a pale face over dark shoulders.
  cairo_set_source_rgb(cr, 0.06, 0.05, 0.05);
  // With y pointing down, the angles from pi to two pi trace the upper half of the circle, and the
  // fill closes it along the lower edge of the canvas.
  cairo_arc(cr, cx, top + h, w * 0.36, M_PI, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.80, 0.70, 0.58);
  cairo_save(cr);
  cairo_translate(cr, cx, top + h * 0.45);
  cairo_scale(cr, w * 0.16, h * 0.2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Cairo transforms points as they are added to the path, so the ellipse keeps its shape when the
  // matrix is restored before the fill.
  cairo_restore(cr);
  cairo_fill(cr);
}

void Bookshelf(cairo_t* cr, double x, double floor, double w, double h, uint32_t seed) {
  Fill(cr, {0.26, 0.16, 0.09}, x, floor - h, w, h);
  // A case 220 high gets 3 shelves at a pitch of (220 - 16) / 3 = 68, which is 60 for the books
  // and 8 for the board.
  int shelves = std::max(2, int(h / 60));
  for (int s = 0; s < shelves; ++s) {
    double sy = floor - h + 8 + s * (h - 16) / shelves;
    double sh = (h - 16) / shelves - 8;
    double bx = x + 8;
    for (int k = 0; bx < x + w - 14; ++k) {
      uint32_t r = Hash(seed + s, k);
      double bw = 8 + r % 10;
      Rgb c{0.25 + (r >> 4) % 5 * 0.1, 0.1 + (r >> 8) % 4 * 0.08, 0.08 + (r >> 12) % 4 * 0.08};
      double bh = sh * (0.7 + (r >> 16) % 30 / 100.0);
      // The last book is cut off 8 before the side of the case. The loop condition leaves it more
      // than 6 wide, so no sliver is drawn.
      Fill(cr, c, bx, sy + sh - bh, std::min(bw, x + w - 8 - bx), bh);
      bx += bw + 1;
    }
    Fill(cr, {0.18, 0.11, 0.06}, x, sy + sh, w, 8);
  }
}

// The heights depend on each other: the top is 10 thick from floor - 62, so the legs begin at
// floor - 52, and the candle, 20 tall from floor - 82, stands on the top.
void Table(cairo_t* cr, double cx, double floor, double w, Rgb wood) {
  Fill(cr, wood, cx - w / 2, floor - 62, w, 10);
  Fill(cr, Shade(wood, 0.7), cx - w / 2 + 8, floor - 52, 8, 52);
  Fill(cr, Shade(wood, 0.7), cx + w / 2 - 16, floor - 52, 8, 52);
  // A candle and its glow.
  cairo_pattern_t* glow = cairo_pattern_create_radial(cx, floor - 84, 2, cx, floor - 84, 60);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.85, 0.45, 0.55);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.85, 0.45, 0);
  cairo_set_source(cr, glow);
  cairo_arc(cr, cx, floor - 84, 60, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  Fill(cr, {0.92, 0.90, 0.80}, cx - 3, floor - 82, 6, 20);
  Fill(cr, {1, 0.8, 0.3}, cx - 2, floor - 90, 4, 8);
}

void Bed(cairo_t* cr, double x, double floor, double w) {
  Fill(cr, {0.30, 0.18, 0.10}, x, floor - 110, 14, 110);
  Fill(cr, {0.30, 0.18, 0.10}, x + w - 14, floor - 70, 14, 70);
  Fill(cr, {0.55, 0.12, 0.14}, x + 10, floor - 56, w - 20, 26);
  Fill(cr, {0.88, 0.86, 0.80}, x + 16, floor - 72, 46, 16);
  Fill(cr, {0.25, 0.15, 0.09}, x + 10, floor - 30, w - 20, 12);
}

void Stove(cairo_t* cr, double x, double floor) {
  Fill(cr, {0.15, 0.15, 0.16}, x, floor - 90, 110, 90);
  Fill(cr, {0.25, 0.25, 0.27}, x - 6, floor - 96, 122, 8);
  Fill(cr, {0.9, 0.4, 0.1}, x + 30, floor - 60, 50, 30, 0.8);
  // The flue is 184 long from floor - 280, so it ends at floor - 96, the upper edge of the stove's
  // top plate.
  Fill(cr, {0.15, 0.15, 0.16}, x + 40, floor - 280, 30, 184);  // flue
}

void Bathtub(cairo_t* cr, double x, double floor) {
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.88);
  cairo_move_to(cr, x, floor - 70);
  cairo_line_to(cr, x + 180, floor - 70);
  cairo_curve_to(cr, x + 180, floor - 10, x + 160, floor - 14, x + 140, floor - 14);
  cairo_line_to(cr, x + 40, floor - 14);
  cairo_curve_to(cr, x + 20, floor - 14, x, floor - 10, x, floor - 70);
  cairo_fill(cr);
  Fill(cr, {0.6, 0.5, 0.2}, x + 30, floor - 14, 10, 14);
  Fill(cr, {0.6, 0.5, 0.2}, x + 140, floor - 14, 10, 14);
}

void Barrels(cairo_t* cr, double x, double floor) {
  for (int k = 0; k < 3; ++k) {
    double bx = x + k * 70;
    Fill(cr, {0.35, 0.22, 0.12}, bx, floor - 90, 60, 90);
    Fill(cr, {0.2, 0.2, 0.2}, bx, floor - 78, 60, 6);
    Fill(cr, {0.2, 0.2, 0.2}, bx, floor - 18, 60, 6);
  }
}

// The furniture of a room, against its back wall, drawn after the wallpaper.
void Furnish(cairo_t* cr, const LevelRoom& room, int index) {
  const Rect& r = room.inside;
  double w = r.x1 - r.x0, h = r.y1 - r.y0, floor = r.y1;
  // The seed comes from the room's place in the list, and so does the choice between window and
  // painting below. Reordering the rooms therefore changes how they look.
  uint32_t seed = Hash(uint32_t(index), 77);
  double mid = r.x0 + w / 2;
  if (h > 220 && w > 260) {
    // In a room 400 wide and 300 high, the window is centred 120 from the left wall, starts 54
    // below the ceiling and is min(140, 105) = 105 high.
    if (index % 2 == 0) Window(cr, r.x0 + w * 0.3, r.y0 + h * 0.18, 70, std::min(140.0, h * 0.35), {0.2, 0.13, 0.08});
    else Painting(cr, r.x0 + w * 0.3, r.y0 + h * 0.2, 64, std::min(90.0, h * 0.25), seed);
  }
  const std::string& s = room.style;
  if (s == "library" || s == "study") Bookshelf(cr, r.x1 - std::min(180.0, w * 0.3) - 20, floor, std::min(180.0, w * 0.3), std::min(220.0, h - 40), seed);
  if (s == "study" || s == "parlour" || s == "hall") Table(cr, mid, floor, std::min(140.0, w * 0.3), {0.40, 0.25, 0.13});
  if (s == "bedroom" && w > 300) Bed(cr, r.x1 - 230, floor, 200);
  if (s == "kitchen" && w > 300) Stove(cr, r.x1 - 150, floor);
  if (s == "bath" && w > 300) Bathtub(cr, r.x1 - 220, floor);
  if ((s == "cellar" || s == "attic") && w > 300) Barrels(cr, r.x1 - 240, floor);
  if (s == "parlour" && w > 400) Painting(cr, r.x0 + w * 0.75, r.y0 + h * 0.2, 56, std::min(80.0, h * 0.22), seed + 3);
  // A hanging lamp where nothing else hangs.
  if (s != "hall" && h > 200) {
    double lx = r.x0 + w * 0.62;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, lx - 1, r.y0, 2, 40);
    cairo_fill(cr);
    cairo_pattern_t* glow = cairo_pattern_create_radial(lx, r.y0 + 48, 2, lx, r.y0 + 48, 90);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.9, 0.6, 0.45);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.9, 0.6, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, lx, r.y0 + 48, 90, 0, 2 * M_PI);
    cairo_fill(cr);
    Fill(cr, {0.95, 0.85, 0.55}, lx - 10, r.y0 + 40, 20, 14);
  }
}

// The layers depend on their order: the stripes run the full height and the wainscot then hides
// their lower ends, while the rail, the skirting and the ceiling shadow go on top of both.
void Wallpaper(cairo_t* cr, const LevelRoom& room) {
  const Rect& r = room.inside;
  const Style& st = StyleOf(room.style);
  double w = r.x1 - r.x0, h = r.y1 - r.y0;
  Fill(cr, st.wall, r.x0, r.y0, w, h);
  // Vertical stripes, then a darker wainscot and a skirting board.
  Rgb stripe = Shade(st.wall, 0.85);
  for (double x = r.x0 + 12; x < r.x1; x += 48) Fill(cr, stripe, x, r.y0, 16, h);
  double dado = std::min(90.0, h * 0.3);
  Fill(cr, st.trim, r.x0, r.y1 - dado, w, dado);
  for (double x = r.x0 + 20; x + 40 < r.x1; x += 70) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_set_line_width(cr, 3);
    cairo_rectangle(cr, x, r.y1 - dado + 14, 50, dado - 34);
    cairo_stroke(cr);
  }
  Fill(cr, Shade(st.trim, 1.4), r.x0, r.y1 - dado - 6, w, 6);  // dado rail
  Fill(cr, Shade(st.trim, 0.6), r.x0, r.y1 - 12, w, 12);       // skirting
  // Cornice shadow under the ceiling.
  cairo_pattern_t* shadow = cairo_pattern_create_linear(0, r.y0, 0, r.y0 + 40);
  cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.45);
  cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
  cairo_set_source(cr, shadow);
  cairo_rectangle(cr, r.x0, r.y0, w, 40);
  cairo_fill(cr);
  cairo_pattern_destroy(shadow);
}

// Solid masonry: stone blocks where the mask is solid, shaded by depth.
void Masonry(cairo_t* cr, const Level& level, const LevelMask& mask) {
  // Paint the whole block, then cut the inside shapes away by painting rooms over it.
  const Rect& h = level.house;
  Fill(cr, {0.30, 0.24, 0.20}, h.x0, h.y0, h.x1 - h.x0, h.y1 - h.y0);
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  for (int y = h.y0, row = 0; y < h.y1; y += 30, ++row) {
    cairo_move_to(cr, h.x0, y);
    cairo_line_to(cr, h.x1, y);
    // Joints are 80 apart and odd rows shift by 40, so a joint falls on the middle of the block in
    // the next course.
    for (int x = h.x0 + (row % 2) * 40; x < h.x1; x += 80) {
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x, y + 30);
    }
  }
  // The whole grid is one path with one stroke, so the translucent lines do not darken where they
  // cross.
  cairo_stroke(cr);
  (void)mask;
}

// The boards take the 14 rows below the floor surface, outside the room's inside. Foundations
// starts 14 below the lowest floor to leave them visible, so the two numbers belong together.
void Floorboards(cairo_t* cr, const LevelRoom& room) {
  const Rect& r = room.inside;
  Fill(cr, {0.42, 0.27, 0.14}, r.x0, r.y1, r.x1 - r.x0, 14);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_set_line_width(cr, 2);
  for (int x = r.x0 + 37; x < r.x1; x += 90) {
    cairo_move_to(cr, x, r.y1);
    cairo_line_to(cr, x, r.y1 + 14);
  }
  cairo_stroke(cr);
}

void Doorway(cairo_t* cr, const Rect& o) {
  // A framed passage: the architrave around it, the shadowed passage and the threshold.
  Rgb frame{0.34, 0.21, 0.10};
  double w = o.x1 - o.x0, h = o.y1 - o.y0;
  Fill(cr, Shade(frame, 0.7), o.x0 - 16, o.y0 - 18, w + 32, h + 18);
  Fill(cr, frame, o.x0 - 12, o.y0 - 14, w + 24, h + 14);
  cairo_pattern_t* dark = cairo_pattern_create_linear(o.x0 - 4, 0, o.x1 + 4, 0);
  cairo_pattern_add_color_stop_rgb(dark, 0, 0.10, 0.07, 0.05);
  cairo_pattern_add_color_stop_rgb(dark, 0.5, 0.04, 0.03, 0.02);
  cairo_pattern_add_color_stop_rgb(dark, 1, 0.10, 0.07, 0.05);
  cairo_set_source(cr, dark);
  cairo_rectangle(cr, o.x0 - 4, o.y0, w + 8, h);
  cairo_fill(cr);
  cairo_pattern_destroy(dark);
  Fill(cr, {0.42, 0.27, 0.14}, o.x0 - 12, o.y1, w + 24, 14);  // threshold
}

// Columns and heights follow the same formulas as the stairs in RasteriseMask. Change both
// together, or the drawn steps no longer match the ones that collide.
void Steps(cairo_t* cr, const Stair& s) {
  Rgb tread{0.48, 0.30, 0.16}, riser{0.30, 0.19, 0.10}, under{0.22, 0.15, 0.10};
  for (int k = 0; k < s.steps; ++k) {
    int a = s.dir > 0 ? s.x + k * s.tread : s.x - (k + 1) * s.tread;
    int top = s.StepTop(k);
    Fill(cr, under, a, top, s.tread, s.floor - top);
    // The riser colour covers at most the upper 40 rows of a step: one 50 high shows 40 of riser
    // and 10 of the darker body, one 30 high is all riser.
    Fill(cr, riser, a, top, s.tread, std::min(40, s.floor - top));
    Fill(cr, tread, a - 2, top, s.tread + 4, 8);
  }
  // The banister: a rail along the nosings with a baluster on every step.
  cairo_set_source_rgb(cr, 0.2, 0.12, 0.06);
  cairo_set_line_width(cr, 6);
  for (int k = 0; k < s.steps; ++k) {
    double cx = s.dir > 0 ? s.x + (k + 0.5) * s.tread : s.x - (k + 0.5) * s.tread;
    cairo_move_to(cr, cx, s.StepTop(k));
    cairo_line_to(cr, cx, s.StepTop(k) - 70);
  }
  cairo_stroke(cr);
  cairo_set_line_width(cr, 8);
  double x0 = s.dir > 0 ? s.x : s.x;
  double x1 = s.dir > 0 ? s.x + s.steps * s.tread : s.x - s.steps * s.tread;
  cairo_move_to(cr, x0, s.StepTop(0) - 72);
  cairo_line_to(cr, x1, s.StepTop(s.steps - 1) - 72);
  cairo_stroke(cr);
}

// Below the lowest floor: the foundations in rough stone.
void Foundations(cairo_t* cr, const Level& level) {
  int ground = 0;
  for (const LevelRoom& r : level.rooms) ground = std::max(ground, r.inside.y1);
  const Rect& h = level.house;
  // Nothing is drawn without rooms, or when the lowest room's floorboards already reach the bottom
  // of the house.
  if (ground <= 0 || ground + 14 >= h.y1) return;
  double top = ground + 14;
  Fill(cr, {0.20, 0.18, 0.17}, h.x0, top, h.x1 - h.x0, h.y1 - top);
  for (int k = 0; k < 160; ++k) {
    uint32_t r = Hash(k, 11);
    // The first remainder needs a house wider than 0, which RectOf has checked. For the second,
    // std::max keeps the divisor at 1 or more when the strip is only 30 rows high or less.
    double x = h.x0 + r % (h.x1 - h.x0), y = top + 6 + (r >> 11) % std::max(1, int(h.y1 - top - 30));
    double w = 30 + (r >> 5) % 40, hh = 14 + (r >> 20) % 10;
    Fill(cr, {0.27 + (r % 5) * 0.02, 0.25, 0.23}, x, y, w, hh);
  }
}

// The roof overlaps the house block by 20 rows and overhangs it by 40 on each side. Its upper edge
// is held at row 0 when the house starts less than 60 rows down.
void Roof(cairo_t* cr, const Level& level) {
  const Rect& h = level.house;
  double top = h.y0, eave = 40;
  cairo_set_source_rgb(cr, 0.16, 0.12, 0.14);
  cairo_move_to(cr, h.x0 - eave, top + 20);
  cairo_line_to(cr, h.x1 + eave, top + 20);
  cairo_line_to(cr, h.x1 - 60, std::max(0.0, top - 60));
  cairo_line_to(cr, h.x0 + 60, std::max(0.0, top - 60));
  cairo_close_path(cr);
  cairo_fill(cr);
  // Chimneys against the sky.
  for (double cx : {h.x0 + 300.0, h.x1 - 420.0}) Fill(cr, {0.26, 0.16, 0.13}, cx, 0, 70, top);
}

// cairo_paint covers the whole surface, so this has to be the first layer. Stars are scattered
// over the full room area, and the later layers hide those that fall behind the house.
void Sky(cairo_t* cr, const Level& level) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, level.roomHeight);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.03, 0.04, 0.10);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.08, 0.08, 0.16);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  for (int k = 0; k < 120; ++k) {
    uint32_t r = Hash(k, 5);
    Fill(cr, {0.9, 0.9, 1.0}, r % level.roomWidth, (r >> 12) % level.roomHeight, 3, 3, 0.6);
  }
}

// Paints back to front. Floorboards come before the wallpaper, so a room lying directly below
// covers them instead of being striped by them. Doorways wait until every wall is papered because
// their frames reach 16 over the neighbouring walls, and furniture and stairs then stand in front.
// The drawing uses room pixels: at a YScale of 1.5, room row 4500 lands on picture row 3000. The
// scale is still set on cr after the return.
void House(cairo_t* cr, const Level& level, const LevelMask& mask) {
  cairo_scale(cr, 1, 1 / level.YScale());
  Sky(cr, level);
  Masonry(cr, level, mask);
  for (size_t i = 0; i < level.rooms.size(); ++i) Floorboards(cr, level.rooms[i]);
  for (size_t i = 0; i < level.rooms.size(); ++i) Wallpaper(cr, level.rooms[i]);
  for (const Rect& o : level.openings) Doorway(cr, o);
  for (size_t i = 0; i < level.rooms.size(); ++i) Furnish(cr, level.rooms[i], int(i));
  for (const Stair& s : level.stairs) Steps(cr, s);
  Foundations(cr, level);
  Roof(cr, level);
}

}  // namespace

// Draws the named sprite on cr and returns true, or returns false for a name the level does not
// supply. For the mask, cr must target an image surface with 4-byte pixels that is at least as
// large as the mask, since the pixels are written directly, one per mask cell and without smoothed
// edges.
bool Level_DrawSprite(const Level& level, const LevelMask& mask, const std::string& name, cairo_t* cr) {
  if (name == "sprHouse") {
    House(cr, level, mask);
    return true;
  }
  if (name == "sprHouseMask") {
    cairo_surface_t* target = cairo_get_target(cr);
    // Finishes pending cairo drawing before the memory is touched; the mark_dirty call after the
    // loop tells cairo that the pixels changed behind its back.
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    int stride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < mask.height; ++y) {
      // The stride is in bytes and can be larger than the row's pixels, so it is added to the byte
      // pointer before the cast.
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
      for (int x = 0; x < mask.width; ++x) row[x] = mask.At(x, y) ? 0xFF202020u : 0;
    }
    cairo_surface_mark_dirty(target);
    return true;
  }
  if (name.rfind("sprRm", 0) == 0) {
    // Reads the number after the five letters of the prefix, counting from 1: "sprRm12" is the
    // twelfth room. Without digits strtoul gives 0, which the next check refuses.
    size_t n = std::strtoul(name.c_str() + 5, nullptr, 10);
    if (n < 1 || n > level.rooms.size()) return false;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return true;
  }
  return false;
}

}  // namespace th_assets
