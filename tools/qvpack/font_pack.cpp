// Rasterises a manifest font's characters into one picture (font_pack.h).
#include "qvpack/font_pack.h"

#include <algorithm>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace qvpack {

namespace {

// Renders a range of characters from a font in memory into one RGBA picture and records each
// glyph's box. RasteriseFont renders and copies all bitmaps first, because the picture's size is
// known only once the boxes are placed in rows; it then writes their coverage into the alpha
// channel. Pixels rounds FreeType's 1/64-pixel units up, so 64 gives 1 and 65 gives 2.
int32_t Pixels(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// Glyph boxes are laid in rows this wide (and 1 pixel apart, so sampling at a box's edge never
// reads its neighbour).
constexpr int32_t kRowWidth = 1024;
constexpr int32_t kGap = 1;

struct Rendered {
  FontGlyph glyph;
  int32_t top = 0;  // first row of the bitmap inside the box
  int32_t rows = 0, width = 0, pitch = 0;
  // An own copy, packed without row padding, because FreeType reuses the glyph slot at the next
  // load.
  std::vector<uint8_t> coverage;
};

}  // namespace

bool RasteriseFont(const std::vector<uint8_t>& file, uint32_t size, uint32_t first, uint32_t last, RasterisedFont* out,
                   std::string* error) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    *error = "FreeType cannot start";
    return false;
  }
  std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)> keepLibrary(library, FT_Done_FreeType);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), 0, &face) != 0) {
    *error = "is not a TrueType or OpenType font";
    return false;
  }
  // Declared after keepLibrary so that it is destroyed first: a face must be released before its
  // library.
  std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> keepFace(face, FT_Done_Face);
  // FreeType takes the size in 1/64 points, so 12 becomes 768; a resolution of 0 means 72 dpi,
  // where a point is a pixel.
  if (size == 0 || size > 1000 || FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 0) != 0) {
    *error = "cannot be set to size " + std::to_string(size);
    return false;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    *error = "has no Unicode character map";
    return false;
  }
  out->family = face->family_name != nullptr ? face->family_name : "";
  const int32_t ascender = Pixels(face->size->metrics.ascender);
  std::vector<Rendered> rendered;
  // Characters are stored in 16 bits, hence the cap, which also ends the loop when last is the
  // largest uint32_t.
  for (uint32_t c = first; c <= last && c <= 0xFFFF; ++c) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) continue;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
      continue;
    const FT_GlyphSlot slot = face->glyph;
    Rendered r;
    r.rows = static_cast<int32_t>(slot->bitmap.rows);
    r.width = static_cast<int32_t>(slot->bitmap.width);
    r.pitch = slot->bitmap.pitch;
    // Empty rows above the bitmap: an ascender of 20 and a bitmap top of 15 give 5. Glyphs rising
    // above the ascender get 0.
    r.top = std::max(0, ascender - slot->bitmap_top);
    for (int32_t y = 0; y < r.rows; ++y)
      for (int32_t x = 0; x < r.width; ++x)
        r.coverage.push_back(slot->bitmap.buffer[static_cast<ptrdiff_t>(y) * r.pitch + x]);
    r.glyph.character = static_cast<uint16_t>(c);
    r.glyph.width = static_cast<int16_t>(r.width);
    r.glyph.height = static_cast<int16_t>(r.top + r.rows);
    r.glyph.shift = static_cast<int16_t>(std::clamp<FT_Pos>((slot->advance.x + 63) >> 6, 0, 32767));
    r.glyph.offset = static_cast<int16_t>(slot->bitmap_left);
    rendered.push_back(std::move(r));
  }
  if (rendered.empty()) {
    *error = "has none of the characters " + std::to_string(first) + " to " + std::to_string(last);
    return false;
  }
  // Rows of boxes, left to right.
  int32_t x = 0, y = 0, rowHeight = 0, width = 1;
  for (Rendered& r : rendered) {
    // A box at x 1000 that is 30 wide would end at 1030, so it starts a new row.
    if (x + r.glyph.width > kRowWidth) {
      x = 0;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    r.glyph.x = static_cast<int16_t>(x);
    r.glyph.y = static_cast<int16_t>(y);
    x += r.glyph.width + kGap;
    width = std::max(width, x);
    rowHeight = std::max<int32_t>(rowHeight, r.glyph.height);
  }
  Image& p = out->picture;
  p.width = width;
  // At least 1, as blank glyphs alone may have no height.
  p.height = std::max(1, y + rowHeight);
  p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
  // White everywhere with alpha 0, so only alpha varies and blended edges do not darken.
  for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i] = p.rgba[i + 1] = p.rgba[i + 2] = 255;
  out->glyphs.clear();
  for (const Rendered& r : rendered) {
    for (int32_t row = 0; row < r.rows; ++row)
      for (int32_t col = 0; col < r.width; ++col) {
        const size_t at = (static_cast<size_t>(r.glyph.y + r.top + row) * p.width + r.glyph.x + col) * 4;
        p.rgba[at + 3] = r.coverage[static_cast<size_t>(row) * r.width + col];
      }
    out->glyphs.push_back(r.glyph);
  }
  return true;
}

}  // namespace qvpack
