// Helpers shared by the drawings: colours, rounded shapes, text in a packaged font, noise, and
// the buttons of the menus.
#include "art_common.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// The two #if lines stay nested because a preprocessor without __has_feature could not parse the
// call, even behind a defined() test on the same line. GCC signals the address sanitizer through
// __SANITIZE_ADDRESS__ instead. If both checks succeed, the second #define is identical to the
// first, which is allowed.
#define TH_ART_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TH_ART_LEAK_CHECKED 1
#endif
#ifdef TH_ART_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace th_assets::art {

namespace {

// fontconfig, behind cairo's text, loads its configuration once and keeps it for the life of the
// process without freeing it; under the leak checker, text calls pause leak tracking so that
// this is not reported as ours.
struct FontScope {
  // Scopes nest: FitFontSize and TextCentred hold one while SelectFont opens another.
  // LeakSanitizer counts disable and enable calls in pairs, so the inner scope's end does not
  // switch tracking back on early.
  FontScope() {
#ifdef TH_ART_LEAK_CHECKED
    __lsan_disable();
#endif
  }
  ~FontScope() {
#ifdef TH_ART_LEAK_CHECKED
    __lsan_enable();
#endif
  }
  // Not copyable, since a copy's destructor would call enable a second time with no disable to
  // match it.
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

}  // namespace

// Each byte is divided by 255, so 0xd9a441 becomes about (0.85, 0.64, 0.25). The colour replaces
// whatever source was set on cr, gradients included, and stays until the next one.
void SetHex(cairo_t* cr, uint32_t rgb, double alpha) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, alpha);
}

// Only adds to the current path; the caller fills or strokes it. The radius is capped at half the
// shorter side, so 14 on a 100 x 20 box becomes 10 and the ends turn into half circles.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  // Without a new sub-path, the first arc would be joined by a line to any earlier current point.
  // The straight sides need no calls, as cairo_arc draws a line from the end of the previous arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void ScaleTo(cairo_t* cr, double targetW, double targetH, double designW, double designH) {
  // Multiplies into the current transform, so a second call compounds the first. The axes scale
  // separately: a design with another aspect ratio is stretched, not letterboxed. Neither design
  // size may be 0.
  cairo_scale(cr, targetW / designW, targetH / designH);
}

// Uses up the current path like a plain fill and leaves the gradient as the source, so callers
// must set a colour before drawing on. Outside y0 to y1 the end colours continue.
void FillVertical(cairo_t* cr, double y0, uint32_t top, double y1, uint32_t bottom, double alpha) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  auto stop = [&](double at, uint32_t c) {
    cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                                      (c & 0xff) / 255.0, alpha);
  };
  stop(0, top);
  stop(1, bottom);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  // The context holds its own reference since cairo_set_source, so dropping this one does not free
  // a pattern still in use.
  cairo_pattern_destroy(p);
  cairo_new_path(cr);
}

void SelectFont(cairo_t* cr, bool bold, double size) {
  FontScope scope;
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  // With hinting and metric rounding off, text widths grow in proportion to the size. FitFontSize
  // relies on this when it measures once at 100 and scales the result.
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  cairo_set_font_size(cr, size);
}

// Measures at size 100 and scales down to the tightest limit: an advance of 800 with maxW 166
// gives 100 * 166 / 800 = 20.75. The font on cr is left at size 100, so select the returned size
// before drawing.
double FitFontSize(cairo_t* cr, const char* text, bool bold, double maxW, double maxH, double maxSize) {
  FontScope scope;
  SelectFont(cr, bold, 100.0);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  double size = maxSize;
  // Empty text has no advance; the test avoids dividing by zero and leaves only the height and
  // maxSize limits.
  if (e.x_advance > 0) size = std::min(size, 100.0 * maxW / e.x_advance);
  // Cap height of DejaVu is about 0.73 of the size; leave room for descenders.
  size = std::min(size, maxH / 0.95);
  return size;
}

void TextCentred(cairo_t* cr, const char* text, double cx, double cy, bool bold, double size,
                 uint32_t colour, double outline, uint32_t outlineColour) {
  FontScope scope;
  SelectFont(cr, bold, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  // Centre on the advance width and on the cap height, so labels sit evenly whatever letters
  // they hold.
  double x = cx - e.x_advance / 2;
  // 0.365 is half the cap height of 0.73, which puts the baseline that far below the centre.
  double y = cy + size * 0.365;
  cairo_move_to(cr, x, y);
  cairo_text_path(cr, text);
  if (outline > 0) {
    SetHex(cr, outlineColour);
    // A stroke is centred on the glyph's edge and its inner half is covered by the fill that
    // follows, so twice the width leaves `outline` visible outside.
    cairo_set_line_width(cr, outline * 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
  }
  SetHex(cr, colour);
  cairo_fill(cr);
}

void TextAt(cairo_t* cr, const char* text, double x, double y, bool bold, double size, uint32_t colour) {
  FontScope scope;
  SelectFont(cr, bold, size);
  cairo_move_to(cr, x, y);
  cairo_text_path(cr, text);
  SetHex(cr, colour);
  cairo_fill(cr);
}

// Every step can be undone (shift-xor, or multiplication by an odd number modulo 2^32), so two
// different inputs never share a result. Overflow wraps by design. Zero maps to zero. Changing a
// constant redraws all that is built on Noise01.
uint32_t Hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Keeps no state: the same seed and index give the same value in any call order. Dividing by 2^32
// keeps even the largest hash below 1.
double Noise01(uint32_t seed, uint32_t i) {
  return Hash32(seed * 0x9e3779b9U ^ Hash32(i + 0x632be5abU)) / 4294967296.0;
}

namespace {

// ToneOf fills this by position, so the field order must match its lists.
struct Tone {
  uint32_t top, bottom, rim, text, shadow;
};

Tone ToneOf(ButtonTone t) {
  switch (t) {
    case ButtonTone::Wood: return {0x7a3b22, 0x3e1a0e, 0xd9a441, 0xfff1d6, 0x1a0905};
    case ButtonTone::Green: return {0x3fa34d, 0x1c5a26, 0xa8e6a0, 0xffffff, 0x0b2610};
    case ButtonTone::Red: return {0xb3302b, 0x5c1210, 0xf0a39a, 0xffffff, 0x2a0504};
    case ButtonTone::Blue: return {0x3b6fb6, 0x1b3764, 0xa9c8f0, 0xffffff, 0x0a1730};
    case ButtonTone::Grey: return {0x6b6f78, 0x34373d, 0xc9ccd3, 0xffffff, 0x15161a};
    // Gold reverses the usual contrast, with dark text over a light shadow.
    case ButtonTone::Gold: return {0xe0b040, 0x8a5c12, 0xfff0b0, 0x2a1600, 0xfff3c8};
  }
  // Reached only by a value outside the enumerators. Having no default case lets compilers warn
  // when a new tone is not handled.
  return {0x666666, 0x333333, 0xcccccc, 0xffffff, 0x000000};
}

}  // namespace

// The rim formula must match the one in DrawButton. For 200 x 50 the rim is 3 and the padding 14,
// leaving 166 x 27.28 for the text, with the size capped at 25.
double ButtonLabelSize(cairo_t* cr, double w, double h, const char* label) {
  const double rim = std::max(1.0, std::min(w, h) * 0.06);
  const double pad = std::min(h * 0.35, w * 0.07);
  return FitFontSize(cr, label, true, w - 2 * rim - 2 * pad, (h - 2 * rim) * 0.62, h * 0.5);
}

// Draws from (0, 0), so translate cr first to place the button elsewhere. The layers go from back
// to front: rim colour, body inset by the rim, highlight, label shadow, label.
void DrawButton(cairo_t* cr, double w, double h, const char* label, ButtonTone tone, double fontSize) {
  const Tone t = ToneOf(tone);
  const double r = std::min(w, h) * 0.28;
  const double rim = std::max(1.0, std::min(w, h) * 0.06);
  // Body: the whole sprite is solid so every pixel of the button takes clicks.
  RoundedRect(cr, 0, 0, w, h, r);
  SetHex(cr, t.rim);
  cairo_fill(cr);
  RoundedRect(cr, rim, rim, w - 2 * rim, h - 2 * rim, r - rim * 0.7);
  FillVertical(cr, rim, t.top, h - rim, t.bottom);
  // A soft highlight over the upper half.
  RoundedRect(cr, rim * 2, rim * 1.6, w - 4 * rim, (h - 2 * rim) * 0.45, r * 0.7);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, rim, 0, h * 0.5);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.35);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.04);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);

  const bool bold = true;
  double size = fontSize > 0 ? fontSize : ButtonLabelSize(cr, w, h, label);
  double shadow = std::max(0.6, size * 0.06);
  TextCentred(cr, label, w / 2 + shadow, h / 2 + shadow, bold, size, t.shadow);
  TextCentred(cr, label, w / 2, h / 2, bold, size, t.text);
}

// A house silhouette on a hill, the shared motif of the menu and the end screens.
void HouseSilhouette(cairo_t* cr, double cx, double ground, double scale, uint32_t body,
                     uint32_t window, double windowAlpha) {
  // All coordinates below are design units with the ground at y = 0 and the tower's tip at -420,
  // so a scale of 0.5 gives a house 210 high.
  cairo_save(cr);
  cairo_translate(cr, cx, ground);
  cairo_scale(cr, scale, scale);
  // Main block, wings, roofs and a tower.
  cairo_rectangle(cr, -150, -220, 300, 220);
  cairo_rectangle(cr, -250, -140, 110, 140);
  cairo_rectangle(cr, 140, -160, 120, 160);
  cairo_move_to(cr, -175, -220);
  cairo_line_to(cr, 0, -330);
  cairo_line_to(cr, 175, -220);
  cairo_move_to(cr, -265, -140);
  cairo_line_to(cr, -195, -200);
  cairo_line_to(cr, -125, -140);
  cairo_move_to(cr, 125, -160);
  cairo_line_to(cr, 200, -230);
  cairo_line_to(cr, 275, -160);
  cairo_rectangle(cr, 70, -330, 60, 120);
  cairo_move_to(cr, 60, -330);
  cairo_line_to(cr, 100, -420);
  cairo_line_to(cr, 140, -330);
  cairo_rectangle(cr, -110, -300, 24, 60);
  // The parts overlap and are filled as one path. All run clockwise, so their windings add up; a
  // part drawn the other way could cut a hole where it overlaps another.
  SetHex(cr, body);
  cairo_fill(cr);
  // Windows, some lit.
  struct W {
    double x, y, w, h;
    bool lit;
  } wins[] = {{-120, -190, 40, 56, true}, {-40, -190, 40, 56, false}, {40, -190, 40, 56, true},
              {-120, -100, 40, 56, false}, {40, -100, 40, 56, true},  {-225, -110, 34, 46, true},
              {165, -130, 34, 46, false},  {210, -130, 34, 46, true}, {88, -300, 24, 36, true},
              {-18, -290, 36, 40, true}};
  for (const W& w : wins) {
    cairo_rectangle(cr, w.x, w.y, w.w, w.h);
    SetHex(cr, w.lit ? window : 0x0c0c14, w.lit ? windowAlpha : 1.0);
    cairo_fill(cr);
    cairo_move_to(cr, w.x + w.w / 2, w.y);
    cairo_line_to(cr, w.x + w.w / 2, w.y + w.h);
    cairo_move_to(cr, w.x, w.y + w.h / 2);
    cairo_line_to(cr, w.x + w.w, w.y + w.h / 2);
    SetHex(cr, body);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
  }
  // Door.
  cairo_move_to(cr, -22, 0);
  cairo_line_to(cr, -22, -60);
  cairo_arc(cr, 0, -60, 22, M_PI, 2 * M_PI);
  cairo_line_to(cr, 22, 0);
  cairo_close_path(cr);
  SetHex(cr, window, windowAlpha * 0.6);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Angles are in radians with y pointing down, so -pi/2 grows upwards. Depths 0 to 4 give 1 + 2 + 4
// + 8 + 16 = 31 strokes. For h = 200 the trunk is 90 long and 12 wide.
void BareTree(cairo_t* cr, double x, double ground, double h, uint32_t colour, uint32_t seed) {
  // A trunk with branches that split twice.
  struct B {
    double x, y, a, len, w;
    int depth;
  };
  std::vector<B> stack{{x, ground, -M_PI / 2, h * 0.45, h * 0.06, 0}};
  SetHex(cr, colour);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  uint32_t n = 0;
  while (!stack.empty()) {
    // A copy, because the pop and the pushes below would invalidate a reference into the vector.
    B b = stack.back();
    stack.pop_back();
    double ex = b.x + std::cos(b.a) * b.len, ey = b.y + std::sin(b.a) * b.len;
    cairo_move_to(cr, b.x, b.y);
    cairo_line_to(cr, ex, ey);
    cairo_set_line_width(cr, b.w);
    cairo_stroke(cr);
    if (b.depth < 4) {
      for (int k = 0; k < 2; ++k) {
        // Each branch turns 0.35 to 0.7 radians to its side. n advances twice per branch, so
        // changing the visiting order or adding a draw reshapes the trees of every seed.
        double spread = 0.35 + 0.35 * Noise01(seed, n++);
        stack.push_back({ex, ey, b.a + (k ? spread : -spread), b.len * (0.62 + 0.15 * Noise01(seed, n++)),
                         b.w * 0.62, b.depth + 1});
      }
    }
  }
}

void Stars(cairo_t* cr, double w, double h, int count, uint32_t seed) {
  for (int i = 0; i < count; ++i) {
    // Star i owns indices 3i to 3i + 2, and its brightness comes from the next seed. Raising count
    // therefore adds stars without moving the earlier ones.
    double x = Noise01(seed, i * 3) * w, y = Noise01(seed, i * 3 + 1) * h;
    double r = 0.6 + 1.4 * Noise01(seed, i * 3 + 2);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    SetHex(cr, 0xffffff, 0.35 + 0.5 * Noise01(seed + 1, i));
    cairo_fill(cr);
  }
}


}  // namespace th_assets::art
