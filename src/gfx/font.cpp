#include "gfx/font.h"

#include <algorithm>
#include <cmath>

#include "gfx/draw_primitives.h"
#include "gfx/d3d_types.h"
#include "gfx/matrices.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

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

uint32_t CornerBits(uint32_t argb, int corner) {
  // Shaders tell the corners apart by the lowest bits of blue and red.
  static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
  return GR_DrawState().cornerIds ? argb | kBits[corner] : argb;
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
  auto* f = new CFontQV();
  f->texture_ = texture;
  for (int i = 0; i < kGlyphCount; ++i) {
    const FontBox& b = Tables().boxes[i];
    f->glyphs_.push_back({static_cast<uint16_t>(kBuiltinFontFirst + i), b.x, b.y, b.w, b.h, b.w, 0});
    f->maxHeight_ = std::max<int32_t>(f->maxHeight_, b.h);
  }
  return f;
}

CFontQV::~CFontQV() {
  if (texture_ >= 0) GR_Texture_Free(texture_);
}

const FontGlyph* CFontQV::FindGlyph(uint16_t c) const {
  auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), c,
                             [](const FontGlyph& g, uint16_t ch) { return g.character < ch; });
  return it != glyphs_.end() && it->character == c ? &*it : nullptr;
}

int32_t CFontQV::GetCharShift(uint16_t c) const {
  const FontGlyph* g = FindGlyph(c);
  return g != nullptr ? g->shift : 0;
}

int32_t CFontQV::TextWidth(const uint16_t* text) const {
  int32_t w = 0;
  for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) w += GetCharShift(*p);
  return w;
}

void CFontQV::PutGlyph(void* out, const FontGlyph& g, const float corners[4][2], const uint32_t colours[4]) const {
  const TextureEntry* t = GR_Texture_Get(texture_);
  float ru = t != nullptr ? t->reciprocalWidth : 1, rv = t != nullptr ? t->reciprocalHeight : 1;
  float u0 = g.x * ru, u1 = (g.x + g.w) * ru, v0 = g.y * rv, v1 = (g.y + g.h) * rv;
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
  auto* v = static_cast<VertexPosColourTex*>(out);
  float z = g_Matrices.depth2D;
  for (int k = 0; k < 6; ++k) {
    int c = kOrder[k];
    v[k] = {corners[c][0], corners[c][1], z, CornerBits(colours[c], c), uv[c][0], uv[c][1]};
  }
}

void CFontQV::DrawText(float x, float y, const uint16_t* line, uint32_t colour, float alpha) const {
  DrawTextTransformedColour(x, y, line, xscale_, yscale_, 0, colour, colour, colour, colour, alpha);
}

void CFontQV::DrawTextTransformed(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha) const {
  DrawTextTransformedColour(x, y, line, xscale, yscale, angle, colour, colour, colour, colour, alpha);
}

void CFontQV::DrawTextColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) const {
  DrawTextTransformedColour(x, y, line, xscale_, yscale_, 0, c1, c2, c3, c4, alpha);
}

// Every form ends here: one vertex allocation for the whole line, glyphs without a box skipped
// (their vertices given back), the colours merged along the line by each glyph's pen position.
void CFontQV::DrawTextTransformedColour(float x, float y, const uint16_t* line, float xscale, float yscale,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float alpha) const {
  int n = 0;
  for (const uint16_t* p = line; p != nullptr && *p != 0; ++p) ++n;
  const PlatformTexture* texture = GR_Texture_GetPlatform(texture_);
  if (n == 0 || texture == nullptr) return;
  auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, texture, 24, 6 * n));
  if (v == nullptr) return;
  const uint8_t a = GR_FloatToByte(alpha);
  const bool gradient = !(c1 == c2 && c2 == c3 && c3 == c4);
  const int32_t total = gradient ? TextWidth(line) : 0;
  const bool rotated = std::fabs(angle) >= 0.001f;
  const float r = angle * 3.14159265358979f / 180.0f, cs = std::cos(r), sn = std::sin(r);
  int drawn = 0;
  int32_t pen = 0;
  for (int i = 0; i < n; ++i) {
    const FontGlyph* g = FindGlyph(line[i]);
    if (g == nullptr) continue;
    uint32_t colours[4];
    if (gradient && total > 0) {
      float t0 = float(pen) / total, t1 = float(pen + g->shift) / total;
      colours[0] = GR_ColourToARGB(GR_MergeColour(c1, c2, t0), a);
      colours[1] = GR_ColourToARGB(GR_MergeColour(c1, c2, t1), a);
      colours[2] = GR_ColourToARGB(GR_MergeColour(c4, c3, t1), a);
      colours[3] = GR_ColourToARGB(GR_MergeColour(c4, c3, t0), a);
    } else {
      colours[0] = colours[1] = colours[2] = colours[3] = GR_ColourToARGB(c1, a);
    }
    float corners[4][2];
    if (!rotated) {
      float left = x + g->offset * xscale - half_, top = y - half_;
      float right = x + g->offset * xscale + g->w * xscale + half_, bottom = y + g->h * yscale + half_;
      corners[0][0] = corners[3][0] = left;
      corners[1][0] = corners[2][0] = right;
      corners[0][1] = corners[1][1] = top;
      corners[2][1] = corners[3][1] = bottom;
      x += g->shift * xscale;
    } else {
      float px = x + xscale * cs * g->offset, py = y - xscale * sn * g->offset;
      float wx = g->w * xscale * cs, wy = -g->w * xscale * sn;
      float hx = g->h * yscale * sn, hy = g->h * yscale * cs;
      const float raw[4][2] = {{px, py}, {px + wx, py + wy}, {px + wx + hx, py + wy + hy}, {px + hx, py + hy}};
      for (int c = 0; c < 4; ++c) {
        float d = c < 2 ? -half_ : half_;
        corners[c][0] = raw[c][0] + d;
        corners[c][1] = raw[c][1] + d;
      }
      x += g->shift * xscale * cs;
      y -= g->shift * xscale * sn;
    }
    pen += g->shift;
    PutGlyph(v + 6 * drawn, *g, corners, colours);
    ++drawn;
  }
  if (drawn < n) GR_D3D_ReturnVerts(6 * (n - drawn));
}
