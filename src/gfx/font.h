// Fonts: a glyph table sorted by character over a texture (a texture-page entry or a texture of
// the font's own). The built-in "debug" font is drawn by this program: its glyphs are a 5 x 9
// pixel design (tools/fontgen) doubled onto a 256 x 128 image, which text drawing falls back on
// whenever no loaded font is current.
#pragma once

#include <cstdint>
#include <vector>

struct TexturePageEntry;

struct FontGlyph {
  uint16_t character = 0;
  int16_t x = 0, y = 0;  // top-left of the glyph's box in the font's image
  int16_t w = 0, h = 0;
  int16_t shift = 0;     // pen advance
  int16_t offset = 0;    // box displacement from the pen
};

class CFontQV {
 public:
  // The built-in font over its own image; null when no texture can be made.
  static CFontQV* ConstructBuiltin();
  ~CFontQV();

  const FontGlyph* FindGlyph(uint16_t c) const;
  int32_t GetCharShift(uint16_t c) const;
  int32_t TextWidth(const uint16_t* text) const;  // unscaled; 0 for null
  int32_t GetMaxHeight() const { return maxHeight_; }

  // One line of text: colour is 0xBBGGRR, alpha 0..1. The transformed forms take their own
  // scales (the font's are not used) and an angle in degrees.
  void DrawText(float x, float y, const uint16_t* line, uint32_t colour, float alpha) const;
  void DrawTextTransformed(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha) const;
  // A gradient along the line: c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left.
  void DrawTextColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      float alpha) const;
  void DrawTextTransformedColour(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                                 uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;

  const char* Name() const { return "debug"; }
  int32_t TextureId() const { return texture_; }

 private:
  CFontQV() = default;
  // The four corners of one glyph quad (top-left, top-right, bottom-right, bottom-left).
  void PutGlyph(void* vertices, const FontGlyph& g, const float corners[4][2], const uint32_t colours[4]) const;

  std::vector<FontGlyph> glyphs_;  // sorted by character
  int32_t texture_ = -1;
  int32_t maxHeight_ = 0;
  float xscale_ = 1, yscale_ = 1;
  float half_ = 0.5f;  // half-texel offset
};

// The built-in image's glyph boxes {x, y, w, h} for characters 32..136 (tests read them).
struct FontBox {
  int16_t x, y, w, h;
};
const FontBox* Font_BuiltinBoxes();  // 105 entries
constexpr int32_t kBuiltinFontFirst = 32, kBuiltinFontLast = 136;
constexpr int32_t kBuiltinImageWidth = 256, kBuiltinImageHeight = 128;
// The built-in image as 32-bit pixels (B, G, R, A bytes; white ink, alpha coverage), rows top-down.
std::vector<uint32_t> Font_BuiltinImage();
