// Fonts: a glyph table sorted by character over a texture. A font's glyphs lie on a texture-page
// entry (fonts of the game data), on a glyph page of its own that TrueType glyphs are rasterised
// into on first use (fonts added from files), or are the frames of a sprite (sprite fonts).
// The built-in "debug" font is drawn by this program: its glyphs are a 5 x 9 pixel design
// (tools/fontgen) doubled onto a 256 x 128 image, which text drawing falls back on whenever no
// loaded font is current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TexturePageEntry;
class TrueTypeFace;

struct FontGlyph {
  uint16_t character = 0;
  int16_t x = 0, y = 0;  // top-left of the glyph's box in the font's image; -1, -1: not on the page
  int16_t w = 0, h = 0;  // a sprite font keeps the frame index in w
  int16_t shift = 0;     // pen advance
  int16_t offset = 0;    // box displacement from the pen
  uint16_t kerningCount = 0;
  uint32_t kerningStart = 0;  // into the font's kerning pairs
};

struct FontKerning {
  uint16_t left = 0;  // the character before
  int16_t amount = 0;
};

// What a font is made from, as the game data or a loader describes it.
struct FontDefinition {
  std::string name;  // face name, file name or "debug"
  int32_t size = 12;
  bool bold = false, italic = false;
  uint32_t charset = 0, antialias = 3;
  int32_t first = 32, last = 128;
  const TexturePageEntry* entry = nullptr;  // the glyph image of a game-data font
  float xscale = 1, yscale = 1;
  std::vector<FontGlyph> glyphs;  // any order; sorted by the font
  std::vector<FontKerning> kerning;
};

// What fonts need of the areas above them: TrueType files through the file sandbox, and sprites
// for sprite fonts. Registered by the composition root; without them file fonts have no glyphs
// and sprite fonts draw nothing.
struct FontServices {
  // The whole file: from the save area when it is there, else from the game folder. When it
  // cannot be read, `tried` names the paths looked at (for the log).
  bool (*readFile)(const char* name, std::vector<uint8_t>* data, std::string* tried) = nullptr;
  bool (*spriteExists)(int32_t sprite) = nullptr;
  int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
  void (*spriteSize)(int32_t sprite, int32_t* width, int32_t* height) = nullptr;
  // The frame's inked columns [left, right) (its texture-page target, else the whole frame).
  void (*frameColumns)(int32_t sprite, int32_t frame, int32_t* left, int32_t* right) = nullptr;
  // Angles in degrees, colours 0xBBGGRR.
  void (*drawFrame)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha) = nullptr;
  void (*drawFrameGeneral)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                           const uint32_t colours[4], float alpha) = nullptr;
};
void Font_SetServices(const FontServices& services);
const FontServices& Font_Services();

class CFontQV {
 public:
  // The built-in font over its own image; null when no texture can be made.
  static CFontQV* ConstructBuiltin();
  static std::unique_ptr<CFontQV> FromDefinition(FontDefinition definition);
  // A TrueType file: first is raised to 0, last lowered to 255. A file that cannot be read or
  // opened as a font is logged and gives null.
  static std::unique_ptr<CFontQV> ConstructFromFile(const char* name, int32_t size, bool bold, bool italic,
                                                    int32_t first, int32_t last);
  // The characters name frames 0, 1, ... of the sprite (extra characters dropped); a space is
  // added when none was given. A sprite that does not exist gives an empty font.
  static std::unique_ptr<CFontQV> ConstructFromSprite(int32_t sprite, const std::vector<uint16_t>& characters,
                                                      bool proportional, int32_t separation);
  ~CFontQV();
  CFontQV(const CFontQV&) = delete;
  CFontQV& operator=(const CFontQV&) = delete;

  // A TrueType glyph that is not on the glyph page is rasterised onto it first.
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

  const char* Name() const { return info_.name.c_str(); }
  int32_t GetSize() const { return info_.size; }
  bool GetBold() const { return info_.bold; }
  bool GetItalic() const { return info_.italic; }
  int32_t GetFirst() const { return info_.first; }
  int32_t GetLast() const { return info_.last; }
  int32_t SpriteIndex() const { return sprite_; }
  int32_t TextureId() const { return texture_; }
  const TexturePageEntry* Entry() const { return info_.entry; }
  int32_t GlyphCount() const { return static_cast<int32_t>(glyphs_.size()); }
  const std::vector<FontKerning>& Kerning() const { return info_.kerning; }
  // Glyph slots of the TrueType page (0 for other fonts).
  int32_t GlyphSlots() const;

 private:
  CFontQV() = default;
  void SortGlyphs();
  // The texture the glyph quads sample, null when the font has none.
  const void* QuadTexture() const;
  // Writes one glyph quad: corners top-left, top-right, bottom-right, bottom-left.
  void PutGlyph(void* vertices, const FontGlyph& g, const float corners[4][2], const uint32_t colours[4]) const;
  // Draws characters [from, to) of the line with glyphs already looked up; the pen moves.
  void DrawQuads(int from, int to, const FontGlyph* const* glyphs, float* x, float* y, int32_t* pen, float xscale,
                 float yscale, float angle, bool gradient, int32_t total, uint32_t c1, uint32_t c2, uint32_t c3,
                 uint32_t c4, uint8_t alpha) const;
  void DrawSpriteGlyphs(float x, float y, const uint16_t* line, float xscale, float yscale, float angle, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;

  FontDefinition info_;  // glyphs moved out into glyphs_
  mutable std::vector<FontGlyph> glyphs_;  // sorted by character; page places change on lookup
  int32_t sprite_ = -1;
  int32_t texture_ = -1;  // a texture of the font's own (built-in image, TrueType page)
  bool ownsTexture_ = false;
  int32_t maxHeight_ = 0;
  float half_ = 0.5f;  // half-texel offset
  std::unique_ptr<TrueTypeFace> face_;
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
