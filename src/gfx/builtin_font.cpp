// The built-in "debug" font: its glyph design, the image made from it and the font over it.
#include "gfx/font.h"

#include <algorithm>

#include "gfx/texture_table.h"

namespace {

// One row of nine 5-bit masks per character from 32 to 126 (bit 4 is the leftmost column).
constexpr uint8_t kGlyphRows[][9] = {
#include "gfx/builtin_font_glyphs.inc"
};
constexpr int kDesignedGlyphs = sizeof kGlyphRows / sizeof kGlyphRows[0];
static_assert(kDesignedGlyphs == 127 - 32);

constexpr int kGlyphCount = kBuiltinFontLast - kBuiltinFontFirst + 1;  // 105
constexpr int kScale = 2;            // each design pixel is 2 x 2 image pixels
constexpr int kCellW = 12, kCellH = 18;  // room for 5 columns doubled and a gap of 2
constexpr int kSpaceWidth = 7;
// Characters past the design (127 on) draw as a hollow box.
constexpr uint8_t kBoxRows[9] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00, 0x00};

const uint8_t* RowsOf(int c) { return c - 32 < kDesignedGlyphs ? kGlyphRows[c - 32] : kBoxRows; }

// The inked columns of a design, as [first, last]; {0, -1} when blank.
void InkColumns(const uint8_t* rows, int* first, int* last) {
  uint8_t all = 0;
  for (int r = 0; r < 9; ++r) all |= rows[r];
  *first = 0;
  *last = -1;
  for (int col = 0; col < 5; ++col) {
    if (all & (0x10 >> col)) {
      if (*last < 0) *first = col;
      *last = col;
    }
  }
}

struct BuiltinTables {
  FontBox boxes[kGlyphCount];
  BuiltinTables() {
    for (int i = 0; i < kGlyphCount; ++i) {
      int c = kBuiltinFontFirst + i, first, last;
      InkColumns(RowsOf(c), &first, &last);
      int16_t w = c == 32 ? kSpaceWidth : static_cast<int16_t>((last - first + 1) * kScale + 2);
      boxes[i] = {static_cast<int16_t>((i % 21) * kCellW), static_cast<int16_t>((i / 21) * kCellH), w, kCellH};
    }
  }
};

const BuiltinTables& Tables() {
  static BuiltinTables t;
  return t;
}

}  // namespace

const FontBox* Font_BuiltinBoxes() { return Tables().boxes; }

std::vector<uint32_t> Font_BuiltinImage() {
  std::vector<uint32_t> pixels(size_t{kBuiltinImageWidth} * kBuiltinImageHeight, 0x00FFFFFFu);
  for (int i = 0; i < kGlyphCount; ++i) {
    int c = kBuiltinFontFirst + i, first, last;
    const uint8_t* rows = RowsOf(c);
    InkColumns(rows, &first, &last);
    const FontBox& b = Tables().boxes[i];
    for (int r = 0; r < 9; ++r)
      for (int col = first; col <= last; ++col) {
        if (!(rows[r] & (0x10 >> col))) continue;
        for (int dy = 0; dy < kScale; ++dy)
          for (int dx = 0; dx < kScale; ++dx) {
            int px = b.x + (col - first) * kScale + dx, py = b.y + r * kScale + dy;
            pixels[size_t(py) * kBuiltinImageWidth + size_t(px)] = 0xFFFFFFFFu;
          }
      }
  }
  return pixels;
}


CFontQV* CFontQV::ConstructBuiltin() {
  std::vector<uint32_t> image = Font_BuiltinImage();
  int32_t texture = GR_Texture_CreateFromPixels(kBuiltinImageWidth, kBuiltinImageHeight, image.data());
  if (texture < 0) return nullptr;
  FontDefinition d;
  d.name = "debug";
  d.size = 10;
  d.first = kBuiltinFontFirst;
  d.last = kBuiltinFontLast;
  for (int i = 0; i < kGlyphCount; ++i) {
    const FontBox& b = Tables().boxes[i];
    FontGlyph g;
    g.character = static_cast<uint16_t>(kBuiltinFontFirst + i);
    g.x = b.x, g.y = b.y, g.w = b.w, g.h = b.h, g.shift = b.w;
    d.glyphs.push_back(g);
  }
  CFontQV* f = FromDefinition(std::move(d)).release();
  f->texture_ = texture;
  f->ownsTexture_ = true;
  return f;
}
