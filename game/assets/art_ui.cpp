// Menus, buttons, help pages and the round's HUD. Each drawing is designed at the size it shows
// on screen (the rooms place these sprites scaled, some unevenly) and scaled to its sprite, so
// its text reads at the right proportions in the game.
#include "art_common.h"

#include <cmath>
#include <string>
#include <vector>

namespace th_assets::art {

namespace {

// Designs at on-screen size.
void Design(const SpriteSpec& s, cairo_t* cr, double w, double h) { ScaleTo(cr, s.width, s.height, w, h); }

// Fills the box with a vertical gradient and strokes a rim that stays inside it.
void Panel(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t top,
           uint32_t bottom, uint32_t rim, double rimWidth, double alpha = 1.0) {
  RoundedRect(cr, x, y, w, h, r);
  FillVertical(cr, y, top, y + h, bottom, alpha);
  // A stroke straddles its path, so the path is moved in by half the rim width: a 3-unit rim is
  // drawn 1.5 inside and covers exactly the outer 3 units.
  RoundedRect(cr, x + rimWidth / 2, y + rimWidth / 2, w - rimWidth, h - rimWidth, r - rimWidth / 2);
  SetHex(cr, rim, alpha);
  cairo_set_line_width(cr, rimWidth);
  cairo_stroke(cr);
}

// A knife shape along +x from (x, y), `len` long.
void KnifeShape(cairo_t* cr, double x, double y, double len, uint32_t blade, uint32_t handle) {
  // All parts are fractions of len, so the knife keeps its proportions: at 180 the handle is 61.2
  // long, the blade 118.8 and the thickness 19.8.
  double hl = len * 0.34, bl = len - hl, th = len * 0.11;
  RoundedRect(cr, x, y - th * 0.5, hl, th, th * 0.4);
  SetHex(cr, handle);
  // Filling with preserve keeps the path, so the outline below follows the same shape.
  cairo_fill_preserve(cr);
  SetHex(cr, 0x140c06);
  cairo_set_line_width(cr, len * 0.02);
  cairo_stroke(cr);
  // Two rivets, at one and two thirds of the handle.
  for (int i = 1; i <= 2; ++i) {
    cairo_arc(cr, x + hl * i / 3.0, y, th * 0.13, 0, 2 * M_PI);
    SetHex(cr, 0xd8c9a0);
    cairo_fill(cr);
  }
  double gx = x + hl;
  cairo_move_to(cr, gx, y - th * 0.55);
  cairo_line_to(cr, gx + bl * 0.78, y - th * 0.6);
  cairo_curve_to(cr, gx + bl * 0.92, y - th * 0.5, gx + bl, y - th * 0.1, gx + bl, y);
  cairo_line_to(cr, gx, y + th * 0.5);
  cairo_close_path(cr);
  SetHex(cr, blade);
  cairo_fill_preserve(cr);
  SetHex(cr, 0x20262c);
  cairo_set_line_width(cr, len * 0.018);
  cairo_stroke(cr);
  cairo_move_to(cr, gx + bl * 0.05, y - th * 0.2);
  cairo_line_to(cr, gx + bl * 0.8, y - th * 0.28);
  SetHex(cr, 0xffffff, 0.7);
  cairo_set_line_width(cr, len * 0.012);
  cairo_stroke(cr);
  // The guard is drawn last so that it covers the joint between handle and blade.
  RoundedRect(cr, gx - len * 0.02, y - th * 0.85, len * 0.04, th * 1.7, len * 0.01);
  SetHex(cr, 0x555b62);
  cairo_fill(cr);
}

// An axe lying along +x from (x, y): haft to the right, head at the right end.
void AxeShape(cairo_t* cr, double x, double y, double len, uint32_t head, uint32_t haft) {
  // The head rises above y by up to 0.38 of len, while the spike reaches only 0.12 below, so
  // callers must leave more room above than below. For DrawAxeIcon the tip is at 80 - 74.5, or
  // about 5.5 from the top.
  double th = len * 0.06;
  RoundedRect(cr, x, y - th / 2, len * 0.92, th, th / 2);
  SetHex(cr, haft);
  cairo_fill_preserve(cr);
  SetHex(cr, 0x1e1008);
  cairo_set_line_width(cr, len * 0.015);
  cairo_stroke(cr);
  // The head starts at 72 % of len and sits over the haft, which ends at 92 %.
  double hx = x + len * 0.72;
  cairo_move_to(cr, hx, y - th);
  cairo_line_to(cr, hx + len * 0.16, y - th);
  cairo_line_to(cr, hx + len * 0.2, y - len * 0.32);
  cairo_curve_to(cr, hx + len * 0.1, y - len * 0.3, hx - len * 0.02, y - len * 0.36, hx - len * 0.06, y - len * 0.38);
  cairo_curve_to(cr, hx - len * 0.01, y - len * 0.2, hx - len * 0.01, y - th * 2, hx, y - th);
  cairo_close_path(cr);
  SetHex(cr, head);
  cairo_fill_preserve(cr);
  SetHex(cr, 0x1e2226);
  cairo_set_line_width(cr, len * 0.015);
  cairo_stroke(cr);
  // The back of the head, a short spike.
  cairo_move_to(cr, hx + len * 0.02, y + th);
  cairo_line_to(cr, hx + len * 0.14, y + th);
  cairo_line_to(cr, hx + len * 0.1, y + len * 0.12);
  cairo_close_path(cr);
  SetHex(cr, head);
  cairo_fill_preserve(cr);
  SetHex(cr, 0x1e2226);
  // The stroke reuses the line width set for the head's outline.
  cairo_stroke(cr);
}

}  // namespace

// --- round HUD -----------------------------------------------------------------------------------

namespace {

// Shared layout of the two role banners: a slightly see-through panel, a large title at height 40
// and one line of text at 74. Both texts are fitted to the width, so longer wording shrinks.
void Banner(const SpriteSpec& s, cairo_t* cr, const char* title, const char* line, uint32_t rim,
            uint32_t titleColour, uint32_t bgTop, uint32_t bgBottom) {
  const double W = 238.5, H = 113.2;  // shown at half width and 0.4 height
  Design(s, cr, W, H);
  Panel(cr, 4, 6, W - 8, H - 14, 14, bgTop, bgBottom, rim, 3, 0.92);
  double size = FitFontSize(cr, title, true, W - 40, 44, 40);
  // The black copy is drawn first, shifted by 1.5, so the coloured title leaves it visible only as
  // a shadow.
  TextCentred(cr, title, W / 2 + 1.5, 40 + 1.5, true, size, 0x000000);
  TextCentred(cr, title, W / 2, 40, true, size, titleColour, 1.2, 0x000000);
  double small = FitFontSize(cr, line, false, W - 30, 14, 12);
  TextCentred(cr, line, W / 2, 74, false, small, 0xf2efe6);
}

}  // namespace

// The unnamed frame number is ignored here and in the other drawings that leave it unnamed, so all
// frames of such a sprite look alike.
void DrawTraitorBanner(const SpriteSpec& s, int, cairo_t* cr) {
  Banner(s, cr, "TRAITOR", "Kill them all before the clock runs out", 0xd22d2d, 0xff3b30, 0x2a0606,
         0x100202);
}

void DrawInnocentBanner(const SpriteSpec& s, int, cairo_t* cr) {
  // The five minutes are plain text; a change to the round's length has to be repeated here and on
  // the help page.
  Banner(s, cr, "INNOCENT", "Survive five minutes. Find the traitor.", 0x5fb6e8, 0x9fe3ff, 0x0c2136,
         0x050d16);
}

void DrawTimer(const SpriteSpec& s, int, cairo_t* cr) {
  // Only the lower half shows (centred on the top edge of the screen); the time is written
  // over it in black, so the face is light.
  ScaleTo(cr, s.width, s.height, 256, 256);
  // The rings are layered from the outside in: a dark disc of radius 124, the face of 112 over it,
  // then a gold ring covering 115 to 121, which leaves a thin dark line on each side.
  cairo_arc(cr, 128, 128, 124, 0, 2 * M_PI);
  SetHex(cr, 0x2b1a10);
  cairo_fill(cr);
  cairo_arc(cr, 128, 128, 112, 0, 2 * M_PI);
  // The inner circle sits 18 units above the centre, so the light seems to come from above.
  cairo_pattern_t* p = cairo_pattern_create_radial(128, 110, 10, 128, 128, 112);
  cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.98, 0.92);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.86, 0.80, 0.66);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this only gives up ours.
  cairo_pattern_destroy(p);
  cairo_arc(cr, 128, 128, 118, 0, 2 * M_PI);
  SetHex(cr, 0xc99a3c);
  cairo_set_line_width(cr, 6);
  cairo_stroke(cr);
  // One mark every 6 degrees. Every fifth is wider and starts further in, at 94 instead of 102;
  // all end at 108, inside the face's edge at 112.
  for (int i = 0; i < 60; ++i) {
    double a = i * 2 * M_PI / 60;
    double r0 = i % 5 == 0 ? 94 : 102;
    cairo_move_to(cr, 128 + std::cos(a) * r0, 128 + std::sin(a) * r0);
    cairo_line_to(cr, 128 + std::cos(a) * 108, 128 + std::sin(a) * 108);
    SetHex(cr, 0x3a2a1a);
    cairo_set_line_width(cr, i % 5 == 0 ? 5 : 2);
    cairo_stroke(cr);
  }
}

namespace {

// Drawn in the 64 x 64 space that Toggle sets up. The cone's mouth is at x = 32, the point from
// which Toggle draws the sound waves.
void SpeakerGlyph(cairo_t* cr) {
  cairo_move_to(cr, 14, 26);
  cairo_line_to(cr, 22, 26);
  cairo_line_to(cr, 32, 17);
  cairo_line_to(cr, 32, 47);
  cairo_line_to(cr, 22, 38);
  cairo_line_to(cr, 14, 38);
  cairo_close_path(cr);
  SetHex(cr, 0xffffff);
  cairo_fill(cr);
}

// Two heads, two stems and a slanted beam that spans both stems, from 27 to 47. The colour is set
// once and holds for all the fills.
void NoteGlyph(cairo_t* cr) {
  SetHex(cr, 0xffffff);
  cairo_arc(cr, 23, 42, 6, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, 41, 38, 6, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_rectangle(cr, 27, 17, 3, 25);
  cairo_fill(cr);
  cairo_rectangle(cr, 44, 13, 3, 25);
  cairo_fill(cr);
  cairo_move_to(cr, 27, 17);
  cairo_line_to(cr, 47, 13);
  cairo_line_to(cr, 47, 19);
  cairo_line_to(cr, 27, 23);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Draws the disc, then the glyph through the function pointer, then the waves or the mute bar on
// top. Frame 1 is the muted look, and any other frame is drawn as on.
void Toggle(const SpriteSpec& s, int frame, cairo_t* cr, void (*glyph)(cairo_t*), bool waves) {
  Design(s, cr, 64, 64);
  const bool muted = frame == 1;
  cairo_arc(cr, 32, 32, 30, 0, 2 * M_PI);
  SetHex(cr, 0x000000, 0.55);
  cairo_fill(cr);
  cairo_arc(cr, 32, 32, 27, 0, 2 * M_PI);
  FillVertical(cr, 5, muted ? 0x6a2a2a : 0x3c5a7a, 59, muted ? 0x2a0c0c : 0x142434);
  // The circle is laid down again as the path for the rim.
  cairo_arc(cr, 32, 32, 27, 0, 2 * M_PI);
  SetHex(cr, muted ? 0xe07a70 : 0x9cc8ee);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  glyph(cr);
  if (waves && !muted) {
    SetHex(cr, 0xffffff);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Angles are in radians from the +x axis, so both arcs open to the right, away from the
    // speaker.
    cairo_arc(cr, 32, 32, 8, -0.8, 0.8);
    cairo_stroke(cr);
    cairo_arc(cr, 32, 32, 15, -0.9, 0.9);
    cairo_stroke(cr);
  }
  if (muted) {
    // The round cap is set again here because the branch above does not run when muted.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 15, 15);
    cairo_line_to(cr, 49, 49);
    SetHex(cr, 0x000000);
    cairo_set_line_width(cr, 8);
    // Keeps the line so the red one follows the same path; 8 wide under 5 leaves a black edge of
    // 1.5 on each side.
    cairo_stroke_preserve(cr);
    SetHex(cr, 0xff4a3d);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
  }
}

}  // namespace

void DrawSoundToggle(const SpriteSpec& s, int frame, cairo_t* cr) { Toggle(s, frame, cr, SpeakerGlyph, true); }
// The note glyph has no waves, so apart from the colours only the missing bar shows that music is
// on.
void DrawMusicToggle(const SpriteSpec& s, int frame, cairo_t* cr) { Toggle(s, frame, cr, NoteGlyph, false); }

void DrawHolder(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 256, 128);
  Panel(cr, 4, 4, 248, 120, 22, 0x2b2f36, 0x0d0f12, 0xd8dde6, 5);
  RoundedRect(cr, 16, 16, 224, 96, 14);
  SetHex(cr, 0xffffff, 0.12);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void DrawAxeIcon(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 256, 121.5);
  AxeShape(cr, 30, 80, 196, 0xd7dde3, 0x9a6a3a);
}

// The knife is centred: 38 units are left at both ends of its 180, and 50.5 is half the height.
void DrawKnifeIcon(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 256, 101);
  KnifeShape(cr, 38, 50.5, 180, 0xe8eef3, 0x5a3520);
}

// --- browser and lobby ---------------------------------------------------------------------------

void DrawServerTable(const SpriteSpec& s, int, cairo_t* cr) {
  // The browser shows this turned half a turn, so the drawing is symmetric under that turn.
  Design(s, cr, 640, 576);
  RoundedRect(cr, 0, 0, 640, 576, 18);
  SetHex(cr, 0x3b2414);
  cairo_fill(cr);
  RoundedRect(cr, 6, 6, 628, 564, 14);
  SetHex(cr, 0xb8863b);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  RoundedRect(cr, 16, 16, 608, 544, 8);
  // The gradient is centred on the middle of the table, so half a turn leaves the shading as it
  // was.
  cairo_pattern_t* p = cairo_pattern_create_radial(320, 288, 40, 320, 288, 420);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.99, 0.97, 0.90);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.90, 0.85, 0.72);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Rivets on the frame, the same at all four corners (clear of the text drawn over the paper).
  for (int c = 0; c < 4; ++c) {
    // The low bit of c picks the column and the next one the row. 629 and 565 are 640 and 576 less
    // 11, so half a turn maps each rivet onto the opposite one.
    double cx = c % 2 ? 629 : 11, cy = c / 2 ? 565 : 11;
    cairo_arc(cr, cx, cy, 4, 0, 2 * M_PI);
    SetHex(cr, 0xb8863b);
    cairo_fill(cr);
  }
}

// The button's size repeats the design size so that it fills the whole sprite; the two must change
// together, here and in the other buttons.
void DrawRefreshButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 128, 32);
  DrawButton(cr, 128, 32, "Refresh", ButtonTone::Blue);
}
void DrawDirectConnectButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 128, 32);
  DrawButton(cr, 128, 32, "Direct Connect", ButtonTone::Wood);
}
void DrawUnreadyButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 128, 32);
  DrawButton(cr, 128, 32, "Unready", ButtonTone::Red);
}
void DrawStartGameButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 128, 32);
  DrawButton(cr, 128, 32, "Start Game", ButtonTone::Gold);
}
void DrawShowIpButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 128, 32);
  DrawButton(cr, 128, 32, "Show IP", ButtonTone::Grey);
}
void DrawReadyUpButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 128, 32);
  DrawButton(cr, 128, 32, "Ready Up", ButtonTone::Green);
}

void DrawInfoPanel(const SpriteSpec& s, int, cairo_t* cr) {
  const double W = 320.6, H = 96.8;
  Design(s, cr, W, H);
  Panel(cr, 1, 1, W - 2, H - 2, 10, 0x2b1a10, 0x140a05, 0xd9a441, 2.5);
  TextCentred(cr, "You are hosting", W / 2, 20, true, 16, 0xffd479);
  const char* lines[] = {"Friends join with Browse Servers.", "Everyone clicks Ready Up,",
                         "then press Start Game."};
  // The three lines sit at 44, 61 and 78, within the panel's height of 96.8.
  for (int i = 0; i < 3; ++i) TextCentred(cr, lines[i], W / 2, 44 + i * 17, false, 12.5, 0xf3e9d8);
}

// --- main menu -----------------------------------------------------------------------------------

namespace {

// The two menu buttons share one label size, that of the longer label.
double MenuLabelSize(cairo_t* cr) { return ButtonLabelSize(cr, 201, 80, "Browse Servers"); }

}  // namespace

void DrawStartServerButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 201, 80);
  // The label size is worked out after Design has set the scale and replaces the size this shorter
  // label would get by itself.
  DrawButton(cr, 201, 80, "Start Server", ButtonTone::Red, MenuLabelSize(cr));
}

void DrawBrowseServersButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 201, 80);
  DrawButton(cr, 201, 80, "Browse Servers", ButtonTone::Wood, MenuLabelSize(cr));
}

void DrawHelpButton(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 156, 52.75);
  DrawButton(cr, 156, 52.75, "Help", ButtonTone::Blue);
}

void DrawHelpNext(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 192.6, 64.7);
  // U+25B6 is a right-pointing triangle, and the Back button uses its left-pointing twin U+25C0;
  // the font in use has to supply both.
  DrawButton(cr, 192.6, 64.7, "Next  \u25B6", ButtonTone::Wood);
}

void DrawHelpBack(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 224.7, 64.7);
  DrawButton(cr, 224.7, 64.7, "\u25C0  Back", ButtonTone::Wood);
}

void DrawHelpMainMenu(const SpriteSpec& s, int, cairo_t* cr) {
  Design(s, cr, 224.3, 32.4);
  DrawButton(cr, 224.3, 32.4, "Main Menu", ButtonTone::Red);
}

// Layers the title from back to front: shadow, red letters, drips, the second line and a knife at
// each side. The drip positions are fixed numbers, so they do not follow the letters if the title
// or its fitted size changes.
void DrawLogo(const SpriteSpec& s, int, cairo_t* cr) {
  const double W = 320.6, H = 96;
  Design(s, cr, W, H);
  // Title in two lines with a knife under the second.
  double big = FitFontSize(cr, "TRAITOR", true, W - 20, 50, 56);
  TextCentred(cr, "TRAITOR", W / 2 + 2.5, 30 + 2.5, true, big, 0x000000);
  TextCentred(cr, "TRAITOR", W / 2, 30, true, big, 0xd01818, 1.6, 0x2a0000);
  // Drips running from the red letters.
  const double drips[][3] = {{58, 3.2, 13}, {104, 2.2, 7}, {139, 3.8, 18}, {201, 2.6, 9}, {247, 3.4, 15}};
  // Each row is centre, tip radius and length. The first, {58, 3.2, 13}, is 5.12 wide on each side
  // at y = 44, narrows to 3.2 at y = 57 and ends at 60.2.
  for (const auto& d : drips) {
    double x = d[0], r = d[1], len = d[2], top = 44;
    cairo_move_to(cr, x - r * 1.6, top);
    cairo_curve_to(cr, x - r, top + len * 0.4, x - r, top + len * 0.7, x - r, top + len);
    // y points down, so going backwards from pi to 0 passes through the bottom and gives the round
    // tip.
    cairo_arc_negative(cr, x, top + len, r, M_PI, 0);
    cairo_curve_to(cr, x + r, top + len * 0.7, x + r, top + len * 0.4, x + r * 1.6, top);
    cairo_close_path(cr);
    SetHex(cr, 0xc01414);
    cairo_fill(cr);
  }
  double small = FitFontSize(cr, "H O U S E", true, W * 0.6, 26, 26);
  TextCentred(cr, "H O U S E", W / 2 + 1.5, 75 + 1.5, true, small, 0x000000);
  TextCentred(cr, "H O U S E", W / 2, 75, true, small, 0xf1e6cf, 1.0, 0x2b1a10);
  KnifeShape(cr, 10, 75, 52, 0xdfe6ea, 0x4a2a18);
  cairo_save(cr);
  // Moving to the right edge before flipping x mirrors the left knife: one runs from 10 to 62, the
  // other from W - 10 to W - 62, so both point inwards. The restore ends the flip.
  cairo_translate(cr, W - 10, 75);
  cairo_scale(cr, -1, 1);
  KnifeShape(cr, 0, 0, 52, 0xdfe6ea, 0x4a2a18);
  cairo_restore(cr);
}

// Paints from far to near: sky, stars, moon, hill, house, trees and bats, with the side fades over
// everything. Moving a step changes what covers what.
void DrawMenuBackdrop(const SpriteSpec& s, int, cairo_t* cr) {
  // Designed as it shows in the menu (768 x 800 from 128, -128; rows 128 to 768 are on screen).
  const double W = 768.4, H = 800.4;
  Design(s, cr, W, H);
  cairo_rectangle(cr, 0, 0, W, H);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, H);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.02, 0.02, 0.07);
  cairo_pattern_add_color_stop_rgb(sky, 0.45, 0.10, 0.08, 0.22);
  cairo_pattern_add_color_stop_rgb(sky, 0.75, 0.22, 0.10, 0.20);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.05, 0.02, 0.04);
  cairo_set_source(cr, sky);
  cairo_fill(cr);
  cairo_pattern_destroy(sky);
  Stars(cr, W, 560, 160, 11);
  // The moon with a glow.
  cairo_pattern_t* glow = cairo_pattern_create_radial(130, 225, 30, 130, 225, 170);
  // Both stops have the same colour and only the opacity falls, so the glow does not turn grey at
  // its edge.
  cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.95, 0.8, 0.35);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.95, 0.8, 0);
  cairo_set_source(cr, glow);
  // Painting the whole area is harmless: beyond radius 170 the gradient continues with its last
  // stop, which is fully transparent.
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_arc(cr, 130, 225, 52, 0, 2 * M_PI);
  SetHex(cr, 0xf5ecd0);
  cairo_fill(cr);
  for (int i = 0; i < 5; ++i) {
    cairo_arc(cr, 110 + 40 * Noise01(3, i), 210 + 40 * Noise01(4, i), 5 + 7 * Noise01(5, i), 0, 2 * M_PI);
    SetHex(cr, 0xd9cca8, 0.7);
    cairo_fill(cr);
  }
  // Hills and the house.
  cairo_move_to(cr, 0, 590);
  // The hill's top edge is one curve; the path then runs down the sides to the bottom of the
  // picture, so no sky shows beneath.
  cairo_curve_to(cr, 200, 540, 560, 520, W, 580);
  cairo_line_to(cr, W, H);
  cairo_line_to(cr, 0, H);
  cairo_close_path(cr);
  // The house and the trees below are given this same colour, so they merge with the hill into one
  // silhouette.
  SetHex(cr, 0x0a0609);
  cairo_fill(cr);
  HouseSilhouette(cr, 340, 556, 0.95, 0x0a0609, 0xffc95a, 0.95);
  BareTree(cr, 40, 600, 330, 0x0a0609, 21);
  BareTree(cr, 700, 590, 290, 0x0a0609, 22);
  // Bats.
  for (int i = 0; i < 4; ++i) {
    // The bats start 90 units apart, and the noise, keyed by i, shifts each one from that even
    // spacing.
    double x = 250 + i * 90 + 30 * Noise01(9, i), y = 200 + 60 * Noise01(10, i);
    cairo_move_to(cr, x, y);
    // Four curves trace one bat: out along the left wing, back under the body to y + 4, out under
    // the right wing and back over it to the start.
    cairo_curve_to(cr, x - 8, y - 8, x - 16, y - 4, x - 20, y + 2);
    cairo_curve_to(cr, x - 14, y, x - 8, y + 2, x, y + 4);
    cairo_curve_to(cr, x + 8, y + 2, x + 14, y, x + 20, y + 2);
    cairo_curve_to(cr, x + 16, y - 4, x + 8, y - 8, x, y);
    SetHex(cr, 0x050305);
    cairo_fill(cr);
  }
  // Fade the sides into the black of the room.
  for (int side = 0; side < 2; ++side) {
    // The gradient runs inwards from the outer edge, from solid black to clear over 90 units; for
    // the right side it goes from W to W - 90.
    cairo_pattern_t* f = cairo_pattern_create_linear(side ? W : 0, 0, side ? W - 90 : 90, 0);
    cairo_pattern_add_color_stop_rgba(f, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(f, 1, 0, 0, 0, 0);
    cairo_set_source(cr, f);
    cairo_rectangle(cr, side ? W - 90 : 0, 0, 90, H);
    cairo_fill(cr);
    cairo_pattern_destroy(f);
  }
}

// --- help pages ----------------------------------------------------------------------------------

namespace {

// The height is fixed at 34 and the caller gives the width; the label is fitted to that width less
// 10, so it keeps clear of the rim.
void KeyCap(cairo_t* cr, double x, double y, double w, const char* label) {
  RoundedRect(cr, x, y, w, 34, 6);
  FillVertical(cr, y, 0xf4f0e6, y + 34, 0xc9c0ad);
  RoundedRect(cr, x, y, w, 34, 6);
  SetHex(cr, 0x2a1a10);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  double size = FitFontSize(cr, label, true, w - 10, 20, 16);
  TextCentred(cr, label, x + w / 2, y + 17, true, size, 0x2a1a10);
}

// Must be called before anything else on a page, because its first fill covers the full 832 x 640.
void HelpFrame(cairo_t* cr, const char* title) {
  const double W = 832, H = 640;
  cairo_rectangle(cr, 0, 0, W, H);
  SetHex(cr, 0x0d0709);
  cairo_fill(cr);
  // The panel ends at y = 562, which leaves the bottom 78 units of the page plain.
  Panel(cr, 12, 12, W - 24, 550, 20, 0x2e1c12, 0x170d08, 0xd9a441, 4);
  TextCentred(cr, title, W / 2 + 2, 56 + 2, true, 36, 0x000000);
  TextCentred(cr, title, W / 2, 56, true, 36, 0xffd479);
  cairo_move_to(cr, 120, 86);
  cairo_line_to(cr, W - 120, 86);
  SetHex(cr, 0xd9a441, 0.7);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void HelpPageStory(cairo_t* cr) {
  HelpFrame(cr, "How to play");
  // Fixed text that reads nothing from the game, so a change to the rules must be repeated here.
  // An empty string stands for a gap.
  const char* lines[] = {
      "Up to ten players meet in a dark old house.",
      "One of them, chosen at random, is secretly the TRAITOR.",
      "",
      "INNOCENTS win by staying alive for five minutes,",
      "or by killing the traitor first.",
      "The TRAITOR wins when no innocent is left alive.",
      "",
      "You only see the room you stand in, and only ahead of you.",
      "Doors with the same picture lead to each other.",
      "The traitor can drop chandeliers on the players below,",
      "and anyone can take the fire axe from its case.",
  };
  double y = 130;
  for (const char* l : lines) {
    if (*l) TextCentred(cr, l, 416, y, false, 20, 0xf3e9d8);
    // A text line moves down 34 and a gap 18: nine lines and two gaps put the last line at 438,
    // well above the page number at 540.
    y += *l ? 34 : 18;
  }
  TextCentred(cr, "Page 1 of 2", 416, 540, false, 14, 0xb8a078);
}

void HelpPageControls(cairo_t* cr) {
  HelpFrame(cr, "Controls");
  // A row shows one or two keys; a null second key is skipped and its width is not used.
  struct Row {
    const char* keys[2];
    double widths[2];
    const char* what;
  } rows[] = {
      {{"A", "D"}, {40, 40}, "Walk left and right"},
      {{"W", nullptr}, {40, 0}, "Jump"},
      {{"S", nullptr}, {40, 0}, "Crouch"},
      {{"Shift", nullptr}, {80, 0}, "Run (traitor only)"},
      {{"Space", nullptr}, {110, 0}, "Use a door, take the axe, drop a chandelier"},
      {{"Left click", nullptr}, {130, 0}, "Attack with the weapon in hand"},
      {{"Wheel", nullptr}, {90, 0}, "Switch between knife and axe"},
  };
  // Seven rows of 52 put the last key at 424 to 458, just above the note at 490. An eighth row
  // would run into that note.
  double y = 112;
  for (const Row& r : rows) {
    double x = 70;
    for (int k = 0; k < 2; ++k) {
      if (!r.keys[k]) continue;
      KeyCap(cr, x, y, r.widths[k], r.keys[k]);
      // Keys are 10 apart: A covers 70 to 110 and D 120 to 160. The widest row ends at 200, short
      // of the descriptions at 250.
      x += r.widths[k] + 10;
    }
    TextAt(cr, r.what, 250, y + 24, false, 20, 0xf3e9d8);
    y += 52;
  }
  TextCentred(cr, "A hit from behind hurts twice as much. Dead players can look around with W A S D.",
              416, 490, false, 14.5, 0xd8c8a8);
  TextCentred(cr, "Page 2 of 2", 416, 540, false, 14, 0xb8a078);
}

}  // namespace

void DrawHelpScreen(const SpriteSpec& s, int frame, cairo_t* cr) {
  // Shown at 832 x 640; frame 1 is the first page and frame 0 the second.
  Design(s, cr, 832, 640);
  // Any frame other than 1 shows the controls page.
  if (frame == 1) HelpPageStory(cr);
  else HelpPageControls(cr);
}

}  // namespace th_assets::art
