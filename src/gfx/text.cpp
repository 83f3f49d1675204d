/*
 * Breaks a text into lines of 16-bit characters, then measures or draws them in the current font.
 * Measuring and drawing both split with GR_Text_SplitLines, so the same text, font and wrap width
 * give the same lines to each. The font index, alignments, built-in font and lookup live in one
 * shared TextState. The lookup has to be set before a loaded font can be chosen, since
 * GR_Text_SetFont checks the index at once.
 */
#include "gfx/text.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/text_helpers.h"
#include "gfx/draw_primitives.h"
#include "gfx/font.h"
#include "gfx/texture_table.h"

namespace {

struct TextState {
  // The texture table is made first, so that it outlives the built-in font's texture at exit.
  TextState() { Texture_State(); }
  int32_t font = -1;
  int32_t halign = 0, valign = 0;
  std::unique_ptr<CFontQV> builtin;
  bool builtinTried = false;
  FontLookup lookup = nullptr;
};

TextState& T() {
  static TextState s;
  return s;
}

// Construction is tried once: after a failure this returns null without another try until
// GR_Text_FreeDefaultFont clears the flag.
const CFontQV* Builtin() {
  TextState& t = T();
  if (!t.builtin && !t.builtinTried) {
    t.builtinTried = true;
    t.builtin.reset(CFontQV::ConstructBuiltin());
  }
  return t.builtin.get();
}

// The index is handed on unchecked, -1 included, so the lookup must answer null for anything
// outside its fonts.
const CFontQV* Loaded(int32_t index) { return T().lookup != nullptr ? T().lookup(index) : nullptr; }

bool IsSpace(uint16_t c) { return c == ' '; }

int32_t LineWidth(const CFontQV* f, const std::vector<uint16_t>& line) {
  int32_t w = 0;
  for (uint16_t c : line) w += f->GetCharShift(c);
  return w;
}

// The font's drawing calls get a bare pointer with no length, so each line needs a closing zero.
std::vector<uint16_t> Terminated(const std::vector<uint16_t>& line) {
  std::vector<uint16_t> out(line);
  out.push_back(0);
  return out;
}

}  // namespace

// The index is looked up on every call, so a font the lookup no longer knows gives way to the
// built-in one while the stored index stays.
const CFontQV* GR_Text_CurrentFont() {
  const CFontQV* f = Loaded(T().font);
  return f != nullptr ? f : Builtin();
}

void GR_Text_SetFont(int32_t font) {
  T().font = Loaded(font) != nullptr ? font : -1;
  if (T().font < 0) Builtin();
}
int32_t GR_Text_GetFont() { return T().font; }
void GR_Text_SetHAlign(int32_t a) { T().halign = a >= 0 && a <= 2 ? a : 0; }
void GR_Text_SetVAlign(int32_t a) { T().valign = a >= 0 && a <= 2 ? a : 0; }
int32_t GR_Text_GetHAlign() { return T().halign; }
int32_t GR_Text_GetVAlign() { return T().valign; }
void GR_Text_SetFontLookup(FontLookup lookup) { T().lookup = lookup; }

// Pointers to the built-in font from GR_Text_CurrentFont end here; the next use builds it anew.
void GR_Text_FreeDefaultFont() {
  T().builtin.reset();
  T().builtinTried = false;
}

TextLines GR_Text_SplitLines(const char* text, int32_t width) {
  TextLines lines;
  if (text == nullptr) return lines;
  if (width < 0) width = 10000000;
  std::string copy(text);
  // The text is edited in place, hence the copy; n is the count of characters to decode, not of
  // bytes.
  int32_t n = String_HashToNewline(copy.data());
  std::vector<uint16_t> chars;
  chars.reserve(static_cast<size_t>(n));
  const char* cursor = copy.c_str();
  for (int32_t i = 0; i < n; ++i) chars.push_back(UTF8_ReadChar(&cursor));
  const bool wrapping = width < 10000000;
  const CFontQV* font = wrapping ? GR_Text_CurrentFont() : nullptr;
  auto shift = [&](int32_t i) { return font != nullptr ? font->GetCharShift(chars[size_t(i)]) : 0; };
  auto add = [&](int32_t from, int32_t to) { lines.emplace_back(chars.begin() + from, chars.begin() + to); };
  int32_t start = 0;
  while (start < n) {
    int32_t i;
    if (!wrapping) {
      i = start;
      while (i < n && chars[size_t(i)] != 13 && chars[size_t(i)] != 10) ++i;
      add(start, i);
      start = i + 1;
      continue;
    }
    // Leading spaces stay in the line but do not count towards its width here.
    int32_t p = start;
    while (p < n && IsSpace(chars[size_t(p)])) ++p;
    int32_t sum = 0;
    i = p;
    while (i < n && sum < width && chars[size_t(i)] != 13) {
      sum += shift(i);
      ++i;
    }
    // The character that went over the width is given back: with 8-pixel characters and a width of
    // 20, sum stops at 24 after three and i returns to 2.
    if (sum > width) --i;
    if (i < n && chars[size_t(i)] == 13) {
      add(start, i);
    } else if (i == start) {
      break;  // not even one character fits
    } else {
      if (i < n && !IsSpace(chars[size_t(i)])) {
        // Inside a word: break at the last space before it, or keep a too-wide word whole.
        int32_t back = i;
        while (back > start && !IsSpace(chars[size_t(back)])) --back;
        if (back > start || IsSpace(chars[size_t(start)])) {
          // With 8-pixel characters and a width of 40, "aa bbb" stops at the last b and comes back
          // to the space, giving "aa" and then "bbb".
          i = back;
        } else {
          i = start;
          while (i < n && !IsSpace(chars[size_t(i)])) ++i;
          add(start, i);
          start = i + 1;
          continue;
        }
      }
      int32_t end = i;
      while (end > start && IsSpace(chars[size_t(end - 1)])) --end;
      if (end > start) add(start, end);
    }
    start = i + 1;
  }
  return lines;
}

// The result can exceed wrapWidth, since a word too wide for it stays in one piece.
int32_t GR_Text_Width(const char* text, int32_t, int32_t wrapWidth) {
  const CFontQV* f = GR_Text_CurrentFont();
  if (f == nullptr) return 0;
  int32_t widest = 0;
  for (const auto& line : GR_Text_SplitLines(text, wrapWidth)) widest = std::max(widest, LineWidth(f, line));
  return widest;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t wrapWidth) {
  const CFontQV* f = GR_Text_CurrentFont();
  if (f == nullptr) return 0;
  size_t lines = GR_Text_SplitLines(text, wrapWidth).size();
  if (lines == 0) return 0;
  if (separation < 0) separation = f->GetMaxHeight();
  // The last line counts at full height: three lines of height 20 with separation 30 make 20 + 30
  // * 2 = 80.
  return f->GetMaxHeight() + separation * static_cast<int32_t>(lines - 1);
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha) {
  const CFontQV* f = GR_Text_CurrentFont();
  if (f == nullptr) return;
  TextLines lines = GR_Text_SplitLines(text, wrapWidth);
  if (separation < 0) separation = f->GetMaxHeight();
  double r = angle * 3.141592653589793 / 180.0;
  float s = static_cast<float>(std::sin(r)), c = static_cast<float>(std::cos(r));
  // The step from line to line turns with the text: at 90 degrees, separation 20 and yscale 2 it
  // is 40 to the right and almost nothing down.
  float dx = s * yscale * separation, dy = c * yscale * separation;
  float count = static_cast<float>(lines.size());
  if (T().valign == 1) {
    x -= count * dx / 2;
    y -= count * dy / 2;
  } else if (T().valign == 2) {
    x -= count * dx;
    y -= count * dy;
  }
  for (const auto& line : lines) {
    if (!line.empty()) {
      float w = static_cast<float>(LineWidth(f, line));
      float h = T().halign == 1 ? -(w * xscale * 0.5f) : T().halign == 2 ? -(w * xscale) : 0;
      f->DrawTextTransformedColour(x + h * c, y - h * s, Terminated(line).data(), xscale, yscale, angle, c1, c2, c3,
                                   c4, alpha);
    }
    x += dx;
    y += dy;
  }
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                             float yscale, float angle) {
  uint32_t c = GR_GetDrawColour();
  GR_Text_DrawTransformedColour(x, y, text, separation, wrapWidth, xscale, yscale, angle, c, c, c, c,
                                GR_GetDrawAlpha());
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  const CFontQV* f = GR_Text_CurrentFont();
  if (f == nullptr) return;
  TextLines lines = GR_Text_SplitLines(text, wrapWidth);
  if (separation < 0) separation = f->GetMaxHeight();
  int32_t count = static_cast<int32_t>(lines.size());
  // Halves are whole numbers: three lines at separation 15 move up 22, not 22.5, so text placed on
  // whole pixels stays on them.
  if (T().valign == 1) y -= static_cast<float>(separation * count / 2);
  if (T().valign == 2) y -= static_cast<float>(separation * count);
  for (const auto& line : lines) {
    if (!line.empty()) {
      int32_t w = LineWidth(f, line);
      int32_t offset = T().halign == 1 ? -(w / 2) : T().halign == 2 ? -w : 0;
      f->DrawTextColour(x + offset, y, Terminated(line).data(), c1, c2, c3, c4, alpha);
    }
    y += separation;
  }
}

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth) {
  uint32_t c = GR_GetDrawColour();
  GR_Text_DrawColour(x, y, text, separation, wrapWidth, c, c, c, c, GR_GetDrawAlpha());
}
