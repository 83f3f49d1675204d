// The props of the house (doors, chandeliers, the fire axe, the view cone) and the three
// backgrounds of the lobby and the end rooms.
#include "art_common.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace th_assets::art {

// --- view cone -----------------------------------------------------------------------------------

void DrawViewCone(const SpriteSpec& s, int, cairo_t* cr) {
  // Black, opaque ahead of the centre (which sits on the player) and transparent behind it,
  // with a soft edge so the seen area fades out rather than stopping on a line.
  ScaleTo(cr, s.width, s.height, 3072, 1920);
  // The cone's apex and the centre of every half disc below. It sits 3 units left of the true
  // middle (1536), so changing it shifts the whole shape relative to the player.
  const double ax = 1533, ay = 960;
  cairo_rectangle(cr, ax, 0, 3072 - ax, 1920);
  cairo_clip(cr);
  // Adds a triangle from the centre to the right edge without painting it, so the caller picks the
  // colour. At 58 degrees its half height at the edge is 1539 * 1.6, about 2463, far beyond the
  // 960 available, so the top and bottom of the picture cut it off. The half angle must stay under
  // 90, where the tangent blows up; the widest used here is 71.
  auto cone = [&](double halfAngleDeg) {
    double t = std::tan(halfAngleDeg * M_PI / 180);
    double reach = 3072 - ax;
    cairo_move_to(cr, ax, ay);
    cairo_line_to(cr, ax + reach, ay - reach * t);
    cairo_line_to(cr, ax + reach, ay + reach * t);
    cairo_close_path(cr);
  };
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cone(58);
  cairo_fill(cr);
  // A half disc facing ahead keeps the ground close to the player visible beyond the cone's sides.
  // The fill before it emptied the path, so no stray line joins the two shapes.
  cairo_arc(cr, ax, ay, 240, -M_PI / 2, M_PI / 2);
  cairo_fill(cr);
  // Ten faint layers, each wider than the last, build the soft edge by overlapping. Away from the
  // disc, a point just outside the solid cone lies under all ten and reaches 1 - 0.84^10, about
  // 0.82 opacity, while one in the outermost band gets a single coat of 0.16. Changing the count
  // or the alpha changes how hard the inner edge looks.
  for (int k = 1; k <= 10; ++k) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.16);
    cone(58 + k * 1.3);
    cairo_fill(cr);
    cairo_arc(cr, ax, ay, 240 + k * 22, -M_PI / 2, M_PI / 2);
    cairo_fill(cr);
  }
}

// --- doors ---------------------------------------------------------------------------------------

namespace {

// The leaf is shaded from leaf at the top to leafDark at the bottom, and leafDark also colours the
// plate behind the sign.
struct DoorLook {
  uint32_t leaf, leafDark;
};

// Draws one sign centred on (cx, cy). Kinds 0 to 2 are picked by number and any other value falls
// through to the star. Each case only builds a path; the shared code at the end fills and outlines
// it, with a line that scales with r.
void Emblem(cairo_t* cr, int kind, double cx, double cy, double r) {
  // Drops any path left by the caller, since cairo_arc would otherwise draw a line from its last
  // point to the circle.
  cairo_new_path(cr);
  switch (kind) {
    case 0:  // moon
      cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
      break;
    case 1:  // diamond
      cairo_move_to(cr, cx, cy - r * 1.15);
      cairo_line_to(cr, cx + r * 0.85, cy);
      cairo_line_to(cr, cx, cy + r * 1.15);
      cairo_line_to(cr, cx - r * 0.85, cy);
      cairo_close_path(cr);
      break;
    case 2:  // triangle
      cairo_move_to(cr, cx, cy - r * 1.1);
      cairo_line_to(cr, cx + r * 1.05, cy + r * 0.8);
      cairo_line_to(cr, cx - r * 1.05, cy + r * 0.8);
      cairo_close_path(cr);
      break;
    default:  // star
      for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, starting straight up, alternate between an outer and an
        // inner radius. With r = 50 those are 57.5 and 22.5, which gives five points.
        double a = -M_PI / 2 + i * M_PI / 5;
        double rr = i % 2 ? r * 0.45 : r * 1.15;
        if (i == 0) cairo_move_to(cr, cx + std::cos(a) * rr, cy + std::sin(a) * rr);
        else cairo_line_to(cr, cx + std::cos(a) * rr, cy + std::sin(a) * rr);
      }
      cairo_close_path(cr);
      break;
  }
  SetHex(cr, 0xfff6dc);
  cairo_fill_preserve(cr);
  SetHex(cr, 0x1a0c06);
  cairo_set_line_width(cr, r * 0.14);
  cairo_stroke(cr);
}

}  // namespace

void DrawDoor(const SpriteSpec& s, int frame, cairo_t* cr) {
  // Four pictures; doors showing the same one lead to each other, so each has its own colour
  // and sign that read at a glance.
  static const DoorLook looks[4] = {
      {0xa82424, 0x5e1010}, {0x2456b0, 0x10285e}, {0x2a8c3c, 0x114a1c}, {0xd09a1c, 0x6e4c08}};
  // The second modulo keeps the index in 0 to 3 for negative frames too: 5 gives 1, and -1 gives
  // -1 + 4 = 3.
  const DoorLook& look = looks[((frame % 4) + 4) % 4];
  ScaleTo(cr, s.width, s.height, 512, 600);
  // Casing with an arched top.
  auto arch = [&](double inset) {
    // A larger inset moves both walls inwards and lowers the line where the arch starts. The
    // radius is half the remaining width, so the half circle meets the walls exactly: inset 66
    // gives walls at 66 and 446 and a radius of 190.
    double l = inset, r = 512 - inset, top = 170 + inset * 0.2;
    double cx = 256, rad = (r - l) / 2;
    cairo_new_path(cr);
    cairo_move_to(cr, l, 600);
    cairo_line_to(cr, l, top);
    cairo_arc(cr, cx, top, rad, M_PI, 2 * M_PI);
    cairo_line_to(cr, r, 600);
    cairo_close_path(cr);
  };
  // The four arches are painted from the outside in: dark rim, wooden casing, dark gap, then the
  // leaf. Each covers the middle of the one before, so the order matters.
  arch(0);
  SetHex(cr, 0x1e120a);
  cairo_fill(cr);
  arch(14);
  FillVertical(cr, 0, 0x6e4a2e, 600, 0x3c2616);
  arch(56);
  SetHex(cr, 0x120a06);
  cairo_fill(cr);
  arch(66);
  FillVertical(cr, 60, look.leaf, 600, look.leafDark);
  // Planks.
  for (int i = 1; i < 4; ++i) {
    // The leaf is 380 wide, so four planks of 95 put the seams at 161, 256 and 351. A change to
    // the leaf's inset of 66 must be carried into these numbers and the bands below.
    double x = 66 + i * (380.0 / 4);
    cairo_move_to(cr, x, 80);
    cairo_line_to(cr, x, 600);
  }
  SetHex(cr, 0x000000, 0.3);
  cairo_set_line_width(cr, 5);
  cairo_stroke(cr);
  // Iron bands.
  for (double y : {300.0, 520.0}) {
    cairo_rectangle(cr, 66, y, 380, 22);
    SetHex(cr, 0x2a2a2e);
    cairo_fill(cr);
    // Six rivets, from 90 to 390, sit on the middle line of the 22 high band.
    for (double x = 90; x < 440; x += 60) {
      cairo_arc(cr, x, y + 11, 6, 0, 2 * M_PI);
      SetHex(cr, 0x8a8a94);
      cairo_fill(cr);
    }
  }
  // The sign on a round plate, and the handle.
  cairo_arc(cr, 256, 190, 86, 0, 2 * M_PI);
  SetHex(cr, 0x1a0c06);
  cairo_fill(cr);
  cairo_arc(cr, 256, 190, 76, 0, 2 * M_PI);
  SetHex(cr, look.leafDark);
  cairo_fill(cr);
  // The colour and the sign come from the same frame, so frame 1 is the blue door with the
  // diamond. At r = 50 the farthest corner, on the triangle, is about 67 from the plate's centre
  // and stays inside its radius of 76.
  Emblem(cr, frame % 4, 256, 192, 50);
  cairo_arc(cr, 390, 420, 20, 0, 2 * M_PI);
  SetHex(cr, 0x1a0c06);
  cairo_fill(cr);
  cairo_arc(cr, 390, 420, 14, 0, 2 * M_PI);
  SetHex(cr, 0xe8c050);
  cairo_fill(cr);
}

// --- chandelier ----------------------------------------------------------------------------------

namespace {

// (x, y) is the middle of the candle's foot. The wax rises 44 above it and the flame's tip reaches
// 84, so a lit candle needs almost twice the room of an unlit one.
void Candle(cairo_t* cr, double x, double y, bool lit) {
  cairo_rectangle(cr, x - 9, y - 44, 18, 44);
  SetHex(cr, 0xf4ecd6);
  cairo_fill_preserve(cr);
  SetHex(cr, 0x3a2a10);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  if (!lit) return;
  cairo_move_to(cr, x, y - 84);
  cairo_curve_to(cr, x + 14, y - 64, x + 10, y - 48, x, y - 48);
  cairo_curve_to(cr, x - 10, y - 48, x - 14, y - 64, x, y - 84);
  SetHex(cr, 0xffb020);
  cairo_fill(cr);
  // The paler core is a smaller drop inside the flame and has to be painted after it.
  cairo_move_to(cr, x, y - 72);
  cairo_curve_to(cr, x + 6, y - 60, x + 4, y - 52, x, y - 52);
  cairo_curve_to(cr, x - 4, y - 52, x - 6, y - 60, x, y - 72);
  SetHex(cr, 0xfff4b0);
  cairo_fill(cr);
}

void Chain(cairo_t* cr, double x, double y0, double y1) {
  SetHex(cr, 0x8a6a2a);
  cairo_set_line_width(cr, 6);
  // Links are 24 high but only 22 apart, so neighbours overlap and the chain looks joined. The
  // last link may run past y1: from 0 to 52 links start at 0, 22 and 44, and the last ends at 66.
  // The body drawn afterwards covers that overrun.
  for (double y = y0; y < y1; y += 22) {
    cairo_save(cr);
    cairo_translate(cr, x, y + 10);
    cairo_scale(cr, 0.55, 1);
    cairo_arc(cr, 0, 0, 12, 0, 2 * M_PI);
    // The squash is undone before the stroke, so the link becomes an oval while its line keeps an
    // even width of 6.
    cairo_restore(cr);
    cairo_stroke(cr);
  }
}

// The chandelier's body centred on (cx, cy): a ring with five arms and candles, crystals below.
void ChandelierBody(cairo_t* cr, double cx, double cy, double tilt, bool lit) {
  // Everything below is in coordinates local to the body, with tilt in radians about its centre.
  // The stem's top is at -80, which is why callers end their chain at y - 80.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, tilt);
  const uint32_t gold = 0xd4a33a, dark = 0x4a3210;
  // Arms.
  for (int i = 0; i < 5; ++i) {
    double x = -180 + i * 90;
    cairo_move_to(cr, 0, 20);
    cairo_curve_to(cr, x * 0.4, 60, x, 50, x, -10);
    // The same curve is stroked twice, 16 wide in dark and then 9 wide in gold, which leaves a
    // dark outline of 3.5 on each side.
    SetHex(cr, dark);
    cairo_set_line_width(cr, 16);
    cairo_stroke_preserve(cr);
    SetHex(cr, gold);
    cairo_set_line_width(cr, 9);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, x, -10);
    cairo_scale(cr, 1, 0.4);
    cairo_arc(cr, 0, 0, 22, 0, 2 * M_PI);
    cairo_restore(cr);
    SetHex(cr, gold);
    cairo_fill_preserve(cr);
    SetHex(cr, dark);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    Candle(cr, x, -14, lit);
  }
  // Central stem and bowl.
  cairo_rectangle(cr, -10, -80, 20, 100);
  SetHex(cr, gold);
  cairo_fill_preserve(cr);
  SetHex(cr, dark);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, 0, 30);
  cairo_scale(cr, 1.6, 1);
  cairo_arc(cr, 0, 0, 34, 0, M_PI);
  cairo_restore(cr);
  // The arc is only the lower half of the oval; closing it draws the bowl's flat rim, so the
  // outline goes all the way round.
  cairo_close_path(cr);
  SetHex(cr, gold);
  cairo_fill_preserve(cr);
  SetHex(cr, dark);
  cairo_stroke(cr);
  // Crystals.
  for (int i = 0; i < 7; ++i) {
    double x = -150 + i * 50, y = 45 + (i % 2) * 14;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 8, y + 20);
    cairo_line_to(cr, x, y + 40);
    cairo_line_to(cr, x - 8, y + 20);
    cairo_close_path(cr);
    SetHex(cr, 0xd8f0ff, 0.9);
    cairo_fill_preserve(cr);
    SetHex(cr, 0x4a6a80);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace

void DrawChandelier(const SpriteSpec& s, int frame, cairo_t* cr) {
  // Frame 0 hangs from the ceiling; the later frames fall, and the last lies smashed on the
  // floor at the bottom of the sprite.
  ScaleTo(cr, s.width, s.height, 512, 512);
  // The floor of 1 prevents a division by zero for a sprite with a single frame, which then shows
  // only the hanging picture.
  const int last = std::max(1, s.frames - 1);
  const double t = double(frame) / last;
  const double hangY = 132, floorY = 436;
  if (frame == 0) {
    Chain(cr, 256, 0, hangY - 80);
    ChandelierBody(cr, 256, hangY, 0, true);
    return;
  }
  Chain(cr, 256, 0, 44);  // the snapped end left on the ceiling
  if (frame < last) {
    // Squaring t makes the fall speed up as under gravity. With five frames, frame 2 has t = 0.5
    // and y = 132 + 264 * 0.25 = 198, and frame 3 has y = 280.5. The candles go out once t reaches
    // 0.6.
    double y = hangY + (floorY - 40 - hangY) * t * t;
    Chain(cr, 256, y - 130, y - 80);
    ChandelierBody(cr, 256, y, 0.12 * std::sin(t * 9), t < 0.6);
    // Motion streaks above the falling body.
    for (int i = 0; i < 4; ++i) {
      double x = 120 + i * 90;
      cairo_move_to(cr, x, y - 110 - 30 * t);
      cairo_line_to(cr, x, y - 60);
      SetHex(cr, 0xffffff, 0.35);
      cairo_set_line_width(cr, 4);
      cairo_stroke(cr);
    }
    return;
  }
  // Smashed: the body tipped on the floor, candles and shards scattered.
  ChandelierBody(cr, 256, floorY, 0.22, false);
  for (int i = 0; i < 14; ++i) {
    double x = 40 + 430 * Noise01(31, i), y = floorY + 30 + 45 * Noise01(32, i);
    double r = 6 + 8 * Noise01(33, i);
    cairo_move_to(cr, x, y - r);
    cairo_line_to(cr, x + r * 0.7, y);
    cairo_line_to(cr, x, y + r * 0.6);
    cairo_line_to(cr, x - r * 0.8, y);
    cairo_close_path(cr);
    SetHex(cr, 0xd8f0ff, 0.95);
    cairo_fill_preserve(cr);
    SetHex(cr, 0x4a6a80);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  // A puff of dust.
  for (int i = 0; i < 6; ++i) {
    cairo_arc(cr, 90 + i * 66, floorY + 40 - 20 * Noise01(34, i), 26 + 14 * Noise01(35, i), 0, 2 * M_PI);
    SetHex(cr, 0xb0a898, 0.35);
    cairo_fill(cr);
  }
}

// --- fire axe ------------------------------------------------------------------------------------

void DrawFireAxe(const SpriteSpec& s, int frame, cairo_t* cr) {
  // Frame 0: the axe in its red wall case; frame 1: the case broken open and empty.
  ScaleTo(cr, s.width, s.height, 512, 512);
  // Any frame other than 1 shows the axe in place.
  const bool taken = frame == 1;
  RoundedRect(cr, 86, 30, 340, 452, 24);
  SetHex(cr, 0x2a0604);
  cairo_fill(cr);
  RoundedRect(cr, 100, 44, 312, 424, 16);
  FillVertical(cr, 44, 0xd62a20, 468, 0x8a100a);
  // Label plate.
  RoundedRect(cr, 130, 62, 252, 62, 10);
  SetHex(cr, 0xfff4e8);
  cairo_fill(cr);
  TextCentred(cr, "FIRE AXE", 256, 94, true, 40, 0xb0140c);
  // Back of the case.
  cairo_rectangle(cr, 130, 140, 252, 310);
  SetHex(cr, 0x3a0a08);
  cairo_fill(cr);
  // Hooks.
  for (double y : {200.0, 390.0}) {
    cairo_rectangle(cr, 236, y, 40, 14);
    SetHex(cr, 0x9a9aa4);
    cairo_fill(cr);
  }
  if (!taken) {
    cairo_save(cr);
    cairo_translate(cr, 256, 300);
    // After this quarter turn local x points up the case and local y points right. The haft's -150
    // to 130 therefore runs from 450 up to 170 on the canvas, the blade's negative y puts it on
    // the left, and the small spike falls on the right.
    cairo_rotate(cr, -M_PI / 2);
    // Haft along the case, head at the top.
    cairo_rectangle(cr, -150, -12, 280, 24);
    SetHex(cr, 0x9a6a3a);
    cairo_fill_preserve(cr);
    SetHex(cr, 0x2a1808);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    cairo_move_to(cr, 80, -14);
    cairo_line_to(cr, 130, -14);
    cairo_line_to(cr, 150, -100);
    cairo_curve_to(cr, 110, -96, 80, -104, 66, -112);
    cairo_close_path(cr);
    SetHex(cr, 0xe0e4e8);
    cairo_fill_preserve(cr);
    SetHex(cr, 0x20242a);
    cairo_stroke(cr);
    cairo_move_to(cr, 88, 14);
    cairo_line_to(cr, 126, 14);
    cairo_line_to(cr, 112, 52);
    cairo_close_path(cr);
    SetHex(cr, 0xe0e4e8);
    cairo_fill_preserve(cr);
    SetHex(cr, 0x20242a);
    cairo_stroke(cr);
    // The glass is drawn upright over the axe, so the turn has to be undone first.
    cairo_restore(cr);
    // Glass with a shine.
    cairo_rectangle(cr, 130, 140, 252, 310);
    SetHex(cr, 0xcfe8ff, 0.18);
    cairo_fill(cr);
    cairo_move_to(cr, 150, 430);
    cairo_line_to(cr, 260, 160);
    cairo_line_to(cr, 300, 160);
    cairo_line_to(cr, 190, 430);
    cairo_close_path(cr);
    SetHex(cr, 0xffffff, 0.25);
    cairo_fill(cr);
  } else {
    // Shards left in the frame.
    for (int i = 0; i < 10; ++i) {
      // The shards take the four sides in turn: i % 4 of 0 is the top, 1 the left, 2 the bottom
      // and 3 the right. The noise value only places a shard along its side.
      double edge = Noise01(41, i);
      bool vertical = i % 2;
      double x = vertical ? (i % 4 == 1 ? 130 : 382) : 130 + 252 * edge;
      double y = vertical ? 140 + 310 * edge : (i % 4 == 0 ? 140 : 450);
      // The direction has 1 pointing into the case and 0.3 sideways, so the shards lean. On the
      // left side (dx, dy) is (1, 0.3), and the base runs from (x - 3.6, y - 12) to (x + 3.6, y +
      // 12), nearly along the frame.
      double dx = vertical ? (x < 256 ? 1 : -1) : 0.3, dy = vertical ? 0.3 : (y < 300 ? 1 : -1);
      double len = 25 + 30 * Noise01(42, i);
      cairo_move_to(cr, x - 12 * dy, y - 12 * dx);
      cairo_line_to(cr, x + dx * len, y + dy * len);
      cairo_line_to(cr, x + 12 * dy, y + 12 * dx);
      cairo_close_path(cr);
      SetHex(cr, 0xcfe8ff, 0.6);
      cairo_fill(cr);
    }
    // A pale mark where the axe hung.
    cairo_move_to(cr, 256, 160);
    cairo_line_to(cr, 256, 440);
    SetHex(cr, 0x000000, 0.35);
    cairo_set_line_width(cr, 28);
    cairo_stroke(cr);
  }
  // The frame comes last in both states. Its line reaches 4 to each side of the edge, enough to
  // hide the 3.6 by which the shard bases stick out.
  RoundedRect(cr, 130, 140, 252, 310, 2);
  SetHex(cr, 0x2a0604);
  cairo_set_line_width(cr, 8);
  cairo_stroke(cr);
}

// --- backgrounds ---------------------------------------------------------------------------------

namespace {

void Vignette(cairo_t* cr, double w, double h, double strength) {
  cairo_pattern_t* v = cairo_pattern_create_radial(w / 2, h / 2, h * 0.3, w / 2, h / 2, w * 0.7);
  cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0, strength);
  cairo_set_source(cr, v);
  cairo_paint(cr);
  // The context holds its own reference to the pattern, so this only gives up ours.
  cairo_pattern_destroy(v);
}

// Only adds two crossed leaf shapes to the path; the caller fills them. Both run the same way
// round, so under cairo's default winding rule the crossing stays filled.
void Fleur(cairo_t* cr, double x, double y, double r) {
  cairo_move_to(cr, x, y - r);
  cairo_curve_to(cr, x + r * 0.6, y - r * 0.4, x + r * 0.6, y + r * 0.2, x, y + r);
  cairo_curve_to(cr, x - r * 0.6, y + r * 0.2, x - r * 0.6, y - r * 0.4, x, y - r);
  cairo_close_path(cr);
  cairo_move_to(cr, x - r, y);
  cairo_curve_to(cr, x - r * 0.4, y - r * 0.3, x + r * 0.4, y - r * 0.3, x + r, y);
  cairo_curve_to(cr, x + r * 0.4, y + r * 0.3, x - r * 0.4, y + r * 0.3, x - r, y);
  cairo_close_path(cr);
}

void EndScreen(int width, int height, cairo_t* cr, uint32_t top, uint32_t bottom, const char* title,
               uint32_t titleColour, const char* line, uint32_t windowColour) {
  // Designed as it shows: stretched over the 1024 x 640 end room.
  const double W = 1024, H = 640;
  ScaleTo(cr, width, height, W, H);
  cairo_rectangle(cr, 0, 0, W, H);
  FillVertical(cr, 0, top, H, bottom);
  Stars(cr, W, 300, 120, 77);
  // The ground, house and trees share one colour, so they merge into a single silhouette against
  // the sky.
  cairo_move_to(cr, 0, 560);
  cairo_curve_to(cr, 300, 520, 700, 520, W, 556);
  cairo_line_to(cr, W, H);
  cairo_line_to(cr, 0, H);
  cairo_close_path(cr);
  SetHex(cr, 0x07050a);
  cairo_fill(cr);
  HouseSilhouette(cr, 512, 536, 0.8, 0x07050a, windowColour, 0.9);
  BareTree(cr, 120, 566, 300, 0x07050a, 5);
  BareTree(cr, 900, 560, 260, 0x07050a, 6);
  Vignette(cr, W, H, 0.6);
  double size = FitFontSize(cr, title, true, W - 120, 90, 76);
  // The shadow uses the same size as the title and goes first, offset by 4, so that it shows only
  // at the lower right of the letters.
  TextCentred(cr, title, W / 2 + 4, 120 + 4, true, size, 0x000000);
  TextCentred(cr, title, W / 2, 120, true, size, titleColour, 2.5, 0x000000);
  TextCentred(cr, line, W / 2, 190, false, 28, 0xf3e9d8, 1.5, 0x000000);
  TextCentred(cr, "Click anywhere to play again", W / 2, 610, true, 22, 0xf3e9d8, 1.5, 0x000000);
}

}  // namespace

void DrawLobbyBackground(int width, int height, cairo_t* cr) {
  // Stretched over the 1024 x 640 browser and lobby: a wall of dark damask with wainscoting
  // and a portrait of the house on the right, where the room leaves the wall free.
  const double W = 1024, H = 640;
  ScaleTo(cr, width, height, W, H);
  cairo_rectangle(cr, 0, 0, W, H);
  FillVertical(cr, 0, 0x4a1e22, H, 0x2a0e12);
  for (int col = 0; col < 17; ++col)
    for (int row = 0; row < 9; ++row) {
      // Odd rows shift by half the 64 spacing to stagger the pattern. The lowest row, at y = 500,
      // is partly covered by the wainscot painted later.
      double x = col * 64 + (row % 2) * 32, y = 20 + row * 60;
      Fleur(cr, x, y, 14);
    }
  SetHex(cr, 0x000000, 0.22);
  cairo_fill(cr);
  for (int col = 0; col < 33; ++col) {
    cairo_rectangle(cr, col * 32, 0, 3, H);
  }
  SetHex(cr, 0xffffff, 0.03);
  cairo_fill(cr);
  // Wainscot.
  cairo_rectangle(cr, 0, 500, W, 140);
  FillVertical(cr, 500, 0x4a2c18, H, 0x24140a);
  // The rail spans 494 to 506 and hides the join between wall and panelling at 500.
  cairo_rectangle(cr, 0, 494, W, 12);
  SetHex(cr, 0x7a5230);
  cairo_fill(cr);
  for (int i = 0; i < 8; ++i) {
    RoundedRect(cr, 20 + i * 128, 522, 100, 100, 6);
    SetHex(cr, 0x000000, 0.25);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
  }
  // The portrait.
  RoundedRect(cr, 730, 70, 240, 200, 6);
  FillVertical(cr, 70, 0xe0b050, 270, 0x8a5a18);
  cairo_rectangle(cr, 748, 88, 204, 164);
  FillVertical(cr, 88, 0x1a1438, 252, 0x4a2036);
  // The clip keeps the moon and the house inside the picture, and the restore lifts it again
  // before the sconces are drawn.
  cairo_save(cr);
  cairo_rectangle(cr, 748, 88, 204, 164);
  cairo_clip(cr);
  cairo_arc(cr, 790, 120, 14, 0, 2 * M_PI);
  SetHex(cr, 0xf5ecd0);
  cairo_fill(cr);
  HouseSilhouette(cr, 850, 246, 0.32, 0x0a0609, 0xffc95a, 0.95);
  cairo_restore(cr);
  // Candle sconces either side of the portrait.
  for (double x : {700.0, 1000.0}) {
    cairo_rectangle(cr, x - 6, 190, 12, 40);
    SetHex(cr, 0xf4ecd6);
    cairo_fill(cr);
    // The glow fades to nothing at radius 60, the same radius as the circle filled with it, so no
    // rim shows. The flame is painted afterwards to stay crisp.
    cairo_pattern_t* g = cairo_pattern_create_radial(x, 170, 2, x, 170, 60);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.8, 0.3, 0.6);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.6, 0.2, 0);
    cairo_set_source(cr, g);
    cairo_arc(cr, x, 170, 60, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_move_to(cr, x, 160);
    cairo_curve_to(cr, x + 8, 176, x + 6, 188, x, 188);
    cairo_curve_to(cr, x - 6, 188, x - 8, 176, x, 160);
    SetHex(cr, 0xffd060);
    cairo_fill(cr);
  }
  TextCentred(cr, "TRAITOR HOUSE", 850, 300, true, 22, 0xe8c878, 1.2, 0x1a0808);
  Vignette(cr, W, H, 0.5);
}

// Both end screens differ only in colours and words, so a change to the layout belongs in
// EndScreen and affects both.
void DrawTraitorWinBackground(int width, int height, cairo_t* cr) {
  EndScreen(width, height, cr, 0x3a0404, 0x120102, "THE TRAITOR WINS", 0xff2a1a,
            "No innocent is left alive in the house.", 0xff3020);
}

void DrawTraitorLoseBackground(int width, int height, cairo_t* cr) {
  EndScreen(width, height, cr, 0x1a2c5a, 0xd08a5a, "THE INNOCENTS WIN", 0x9fe3ff,
            "The traitor has been stopped.", 0xffd070);
}

}  // namespace th_assets::art
