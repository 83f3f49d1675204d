/*
 * Builds fonts from a ready glyph table, a TrueType file or a sprite's frames, then measures and
 * draws zero-terminated lines of 16-bit characters with them. Construction leaves the glyph table
 * sorted, because lookup is a binary search. The drawing forms funnel into one transformed,
 * four-colour routine, which hands sprite fonts to the registered frame callbacks and writes
 * textured quads into the vertex batch for the rest. The callbacks sit in one shared record, so
 * they must be registered before a file or sprite font is constructed. Lookup can alter a TrueType
 * font's glyph page, so drawing finishes its lookups before it reserves vertices.
 */
#include "gfx/font.h"

#include <algorithm>
#include <cmath>

#include "core/console.h"
#include "core/texture_page_entry.h"
#include "gfx/d3d_types.h"
#include "gfx/draw_primitives.h"
#include "gfx/matrices.h"
#include "gfx/texture_table.h"
#include "gfx/truetype_face.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

struct FontServiceState {
  FontServices services;
};

// The record is created on first call, so registration works even during static initialisation of
// other units.
FontServiceState& S() {
  static FontServiceState s;
  return s;
}

// The tag costs at most one step of blue and one of red, which the eye does not notice. Corners
// count top-left, top-right, bottom-right, bottom-left, as in PutGlyph.
uint32_t CornerBits(uint32_t argb, int corner) {
  // Shaders tell the corners apart by the lowest bits of blue and red.
  static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
  return GR_DrawState().cornerIds ? argb | kBits[corner] : argb;
}

constexpr float kPi = 3.14159265358979f;

// The four corner colours of a glyph at pen distance [pen, pen + shift) of a line `total` wide.
void GlyphColours(bool gradient, int32_t total, int32_t pen, int32_t shift, uint32_t c1, uint32_t c2, uint32_t c3,
                  uint32_t c4, uint32_t out[4]) {
  // A line whose shifts add up to zero or less would give a useless or zero divisor below, so it
  // takes the flat colour c1.
  if (!gradient || total <= 0) {
    out[0] = out[1] = out[2] = out[3] = c1;
    return;
  }
  // With total 40, pen 10 and shift 10 the glyph spans 0.25 to 0.5 of the line. Its left corners
  // take the mix at 0.25 and its right corners the mix at 0.5, the top from c1 to c2 and the
  // bottom from c4 to c3. The next glyph starts at 0.5, so neighbours meet without a seam.
  float t0 = float(pen) / float(total), t1 = float(pen + shift) / float(total);
  out[0] = GR_MergeColour(c1, c2, t0);
  out[1] = GR_MergeColour(c1, c2, t1);
  out[2] = GR_MergeColour(c4, c3, t1);
  out[3] = GR_MergeColour(c4, c3, t0);
}

}  // namespace

// Individual callbacks may be left null; the code here tests each one before calling it.
void Font_SetServices(const FontServices& services) { S().services = services; }
const FontServices& Font_Services() { return S().services; }

// ---- construction -----------------------------------------------------------------------------

void CFontQV::SortGlyphs() {
  // Equal characters keep their given order, and Search returns the first match, so the earliest
  // duplicate wins.
  std::stable_sort(glyphs_.begin(), glyphs_.end(),
                   [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
  maxHeight_ = 0;
  for (const FontGlyph& g : glyphs_) maxHeight_ = std::max<int32_t>(maxHeight_, g.h);
}

std::unique_ptr<CFontQV> CFontQV::FromDefinition(FontDefinition definition) {
  std::unique_ptr<CFontQV> f(new CFontQV());
  // The glyphs must leave the definition before the rest of it is moved into info_, or the table
  // would end up there.
  f->glyphs_ = std::move(definition.glyphs);
  f->info_ = std::move(definition);
  f->info_.glyphs.clear();
  f->SortGlyphs();
  return f;
}

std::unique_ptr<CFontQV> CFontQV::ConstructFromFile(const char* name, int32_t size, bool bold, bool italic,
                                                    int32_t first, int32_t last) {
  std::unique_ptr<CFontQV> f(new CFontQV());
  f->info_.name = name != nullptr ? name : "";
  f->info_.size = size;
  f->info_.bold = bold;
  f->info_.italic = italic;
  f->info_.first = std::max(first, 0);
  f->info_.last = std::min(last, 255);
  std::vector<uint8_t> file;
  std::string tried;
  const FontServices& s = Font_Services();
  if (s.readFile == nullptr || !s.readFile(f->info_.name.c_str(), &file, &tried)) {
    Core_GeneralLog()->Output("FreeType :: unable to find font file %s (tried %s)\n", f->info_.name.c_str(),
                         tried.empty() ? "no place: the name leads outside the game's folders" : tried.c_str());
    return nullptr;
  }
  f->face_ = TrueTypeFace::Open(std::move(file), size, f->info_.name.c_str());
  if (!f->face_) return nullptr;
  // Glyphs refer to their kerning pairs by start index and count, so sorting the glyphs afterwards
  // does not disturb the pairs.
  f->face_->ReadGlyphs(&f->glyphs_, &f->info_.kerning);
  f->SortGlyphs();
  // If the page cannot be made, texture_ stays -1 and the font is still returned, able to measure
  // text.
  if (f->face_->InitPage(512, 512)) f->texture_ = f->face_->TextureId();
  // The face's line height replaces the tallest-glyph height that SortGlyphs worked out.
  f->maxHeight_ = f->face_->LineHeight();
  // PutGlyph does not widen the texture box of a font without a page entry, so the quad must not
  // be widened either.
  f->half_ = 0;
  return f;
}

std::unique_ptr<CFontQV> CFontQV::ConstructFromSprite(int32_t sprite, const std::vector<uint16_t>& characters,
                                                      bool proportional, int32_t separation) {
  std::unique_ptr<CFontQV> f(new CFontQV());
  const FontServices& s = Font_Services();
  // The font returned here has no glyphs and keeps sprite_ at -1, so it is not treated as a sprite
  // font when drawn.
  if (s.spriteExists == nullptr || !s.spriteExists(sprite)) return f;
  f->sprite_ = sprite;
  const int32_t frames = s.spriteFrameCount != nullptr ? std::max(0, s.spriteFrameCount(sprite)) : 0;
  int32_t width = 1, height = 1;
  if (s.spriteSize != nullptr) s.spriteSize(sprite, &width, &height);
  // With 3 frames and the characters ABCDE, only A, B and C are kept, for frames 0, 1 and 2.
  std::vector<uint16_t> kept(characters.begin(), characters.begin() + std::min<size_t>(characters.size(), size_t(frames)));
  const bool spaceGiven = std::find(characters.begin(), characters.end(), uint16_t{' '}) != characters.end();
  if (!spaceGiven) kept.push_back(' ');
  int32_t widest = -999;
  for (size_t j = 0; j < kept.size(); ++j) {
    // The full sprite width stands unless the columns of a real frame are asked for. An added
    // space can have an index equal to the frame count, hence the bound in the next test.
    int32_t left = 0, right = width;
    if (int32_t(j) < frames && proportional && s.frameColumns != nullptr)
      s.frameColumns(sprite, static_cast<int32_t>(j), &left, &right);
    FontGlyph g;
    g.character = kept[j];
    // The frame index is stored before sorting, so it stays with its character when the table is
    // reordered.
    g.w = static_cast<int16_t>(j);
    g.h = static_cast<int16_t>(std::clamp(height, -32768, 32767));
    // Inked columns [3, 11) with separation 2 give a shift of 10 and an offset of -3, which puts
    // the first inked column right at the pen.
    g.shift = static_cast<int16_t>(std::clamp(separation + right - left, -32768, 32767));
    g.offset = static_cast<int16_t>(std::clamp(-left, -32768, 32767));
    if (g.character != ' ') widest = std::max<int32_t>(widest, g.shift);
    f->glyphs_.push_back(g);
  }
  // An added space is as wide as the widest glyph (its own width when there is none).
  if (!spaceGiven && widest != -999) f->glyphs_.back().shift = static_cast<int16_t>(widest);
  // Sorting has to wait until here, because the added space is reached above as the last element.
  f->SortGlyphs();
  // Restores the sprite's real height, since the glyph heights were clamped to 16 bits.
  f->maxHeight_ = height;
  f->info_.first = f->glyphs_.front().character;
  f->info_.last = f->info_.first + static_cast<int32_t>(f->glyphs_.size());
  return f;
}

// Only a texture marked as owned is freed. A file font takes its id from the face and leaves the
// mark false.
CFontQV::~CFontQV() {
  if (ownsTexture_ && texture_ >= 0) GR_Texture_Free(texture_);
}

// ---- glyphs -----------------------------------------------------------------------------------

int32_t CFontQV::GlyphSlots() const { return face_ ? face_->SlotCount() : 0; }

namespace {
// Needs the table sorted by character. The pointer goes into the vector itself, so it holds only
// while the table is neither resized nor reordered.
FontGlyph* Search(std::vector<FontGlyph>& glyphs, uint16_t c) {
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), c,
                             [](const FontGlyph& g, uint16_t ch) { return g.character < ch; });
  return it != glyphs.end() && it->character == c ? &*it : nullptr;
}
}  // namespace

// Although const, this may change the glyph's place on the page through the mutable table. Callers
// that only need widths should use GetCharShift.
const FontGlyph* CFontQV::FindGlyph(uint16_t c) const {
  FontGlyph* g = Search(glyphs_, c);
  if (g != nullptr && face_) face_->Use(g);
  return g;
}

// Measuring needs only the shifts: it does not put glyphs on the page.
int32_t CFontQV::GetCharShift(uint16_t c) const {
  // A character without a glyph counts as 0, matching the drawing code, where the pen stays put
  // for it.
  const FontGlyph* g = Search(glyphs_, c);
  return g != nullptr ? g->shift : 0;
}

int32_t CFontQV::TextWidth(const uint16_t* text) const {
  int32_t w = 0;
  for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) w += GetCharShift(*p);
  return w;
}

// ---- drawing ----------------------------------------------------------------------------------

const void* CFontQV::QuadTexture() const {
  // A page entry takes precedence over the font's own texture; PutGlyph makes the same choice and
  // the two must agree.
  if (info_.entry != nullptr) return GR_Texture_GetPlatform(info_.entry->texture);
  return GR_Texture_GetPlatform(texture_);
}

void CFontQV::PutGlyph(void* out, const FontGlyph& g, const float corners[4][2], const uint32_t colours[4]) const {
  const TexturePageEntry* e = info_.entry;
  const TextureEntry* t = GR_Texture_Get(e != nullptr ? e->texture : texture_);
  float ru = t != nullptr ? t->reciprocalWidth : 1, rv = t != nullptr ? t->reciprocalHeight : 1;
  float u0, u1, v0, v1;
  if (e != nullptr) {
    // The box grows by half_ on each side, just as DrawQuads grows the quad. With the entry at x
    // 100, a glyph at x 20 of width 8 and half_ 0.5, u runs from texel 119.5 to 128.5, 9 texels
    // for a quad 9 units wide at scale 1.
    u0 = (float(e->x + g.x) - half_) * ru;
    u1 = (float(e->x + g.x + g.w) + half_) * ru;
    v0 = (float(e->y + g.y) - half_) * rv;
    v1 = (float(e->y + g.y + g.h) + half_) * rv;
  } else {
    u0 = float(g.x) * ru, u1 = float(g.x + g.w) * ru, v0 = float(g.y) * rv, v1 = float(g.y + g.h) * rv;
  }
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  // Two triangles share the diagonal from top-left to bottom-right, and corners are repeated
  // because the batch is a plain triangle list.
  static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
  auto* v = static_cast<VertexPosColourTex*>(out);
  float z = g_Matrices.depth2D;
  for (int k = 0; k < 6; ++k) {
    int c = kOrder[k];
    v[k] = {corners[c][0], corners[c][1], z, CornerBits(colours[c], c), uv[c][0], uv[c][1]};
  }
}

void CFontQV::DrawText(float x, float y, const uint16_t* line, uint32_t colour, float alpha) const {
  // Four equal colours switch the gradient off later, so the line need not be measured first.
  DrawTextTransformedColour(x, y, line, info_.xscale, info_.yscale, 0, colour, colour, colour, colour, alpha);
}

void CFontQV::DrawTextTransformed(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha) const {
  DrawTextTransformedColour(x, y, line, xscale, yscale, angle, colour, colour, colour, colour, alpha);
}

void CFontQV::DrawTextColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) const {
  DrawTextTransformedColour(x, y, line, info_.xscale, info_.yscale, 0, c1, c2, c3, c4, alpha);
}

// Sprite fonts: each glyph but the space is its frame, placed along the line's direction.
void CFontQV::DrawSpriteGlyphs(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
  const FontServices& s = Font_Services();
  const bool gradient = !(c1 == c2 && c2 == c3 && c3 == c4);
  const int32_t total = gradient ? TextWidth(line) : 0;
  // At 90 degrees cs is 0 and sn is 1, so the pen advances towards smaller y.
  const float r = angle * kPi / 180.0f, cs = std::cos(r), sn = std::sin(r);
  int32_t pen = 0;
  for (const uint16_t* p = line; p != nullptr && *p != 0; ++p) {
    const FontGlyph* g = FindGlyph(*p);
    if (g == nullptr) continue;
    if (g->character != ' ') {
      float gx = x + g->offset * xscale * cs, gy = y - g->offset * xscale * sn;
      if (!gradient) {
        if (s.drawFrame != nullptr) s.drawFrame(sprite_, g->w, gx, gy, xscale, yscale, angle, c1, alpha);
      } else if (s.drawFrameGeneral != nullptr) {
        uint32_t colours[4];
        // Both pen and total are in unscaled units, so the gradient does not depend on the scale
        // or angle.
        GlyphColours(true, total, pen, g->shift, c1, c2, c3, c4, colours);
        s.drawFrameGeneral(sprite_, g->w, gx, gy, xscale, yscale, angle, colours, alpha);
      }
    }
    // The advance also applies to the space and to frames that no callback drew, so later glyphs
    // keep their places.
    x += g->shift * xscale * cs;
    y -= g->shift * xscale * sn;
    pen += g->shift;
  }
}

void CFontQV::DrawQuads(int from, int to, const FontGlyph* const* glyphs, float* x, float* y, int32_t* pen,
                        float xscale, float yscale, float angle, bool gradient, int32_t total, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, uint8_t a) const {
  const int n = to - from;
  auto* texture = static_cast<const PlatformTexture*>(QuadTexture());
  // Reserves six vertices for every character of the piece, the most it can need; characters
  // without a glyph leave some of them over.
  auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, texture, 24, 6 * n));
  if (v == nullptr) return;
  const bool rotated = std::fabs(angle) >= 0.001f;
  const float r = angle * kPi / 180.0f, cs = std::cos(r), sn = std::sin(r);
  int drawn = 0;
  for (int i = from; i < to; ++i) {
    const FontGlyph* g = glyphs[i];
    if (g == nullptr) continue;  // no glyph: nothing drawn, the pen stays
    uint32_t merged[4], colours[4];
    GlyphColours(gradient, total, *pen, g->shift, c1, c2, c3, c4, merged);
    // Merging is done on script colours, and only the result is converted to vertex order with the
    // alpha added.
    for (int k = 0; k < 4; ++k) colours[k] = GR_ColourToARGB(merged[k], a);
    float corners[4][2];
    if (!rotated) {
      // With x 100, offset 1, width 8, xscale 2 and half_ 0.5, the quad runs from 101.5 to 118.5.
      // The half-texel margin is not scaled.
      float left = *x + g->offset * xscale - half_, top = *y - half_;
      float right = *x + g->offset * xscale + g->w * xscale + half_, bottom = *y + g->h * yscale + half_;
      corners[0][0] = corners[3][0] = left;
      corners[1][0] = corners[2][0] = right;
      corners[0][1] = corners[1][1] = top;
      corners[2][1] = corners[3][1] = bottom;
      *x += g->shift * xscale;
    } else {
      // The glyph's width runs along (cs, -sn) and its height along (sn, cs). At 90 degrees the
      // width therefore points to smaller y and the height to larger x.
      float px = *x + xscale * cs * g->offset, py = *y - xscale * sn * g->offset;
      float wx = g->w * xscale * cs, wy = -g->w * xscale * sn;
      float hx = g->h * yscale * sn, hy = g->h * yscale * cs;
      const float raw[4][2] = {{px, py}, {px + wx, py + wy}, {px + wx + hx, py + wy + hy}, {px + hx, py + hy}};
      for (int c = 0; c < 4; ++c) {
        float d = c < 2 ? -half_ : half_;
        corners[c][0] = raw[c][0] + d;
        corners[c][1] = raw[c][1] + d;
      }
      *x += g->shift * xscale * cs;
      *y -= g->shift * xscale * sn;
    }
    *pen += g->shift;
    // Indexed by quads written, not by i, so skipped characters leave no gaps between quads.
    PutGlyph(v + 6 * drawn, *g, corners, colours);
    ++drawn;
  }
  // Quads are written contiguously; the unused tail goes back once.
  if (drawn < n) GR_D3D_ReturnVerts(6 * (n - drawn));
}

// Every form ends here. The glyphs of a piece of the line are looked up before its vertices are
// allocated, so a glyph page never changes under quads being written; a line with more distinct
// glyphs than the page has slots is drawn in pieces that each fit.
void CFontQV::DrawTextTransformedColour(float x, float y, const uint16_t* line, float xscale, float yscale,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float alpha) const {
  // Must come before the texture test below, because a sprite font has no texture of its own and
  // would be dropped there.
  if (sprite_ >= 0) return DrawSpriteGlyphs(x, y, line, xscale, yscale, angle, c1, c2, c3, c4, alpha);
  int n = 0;
  for (const uint16_t* p = line; p != nullptr && *p != 0; ++p) ++n;
  if (n == 0 || QuadTexture() == nullptr) return;
  const uint8_t a = GR_FloatToByte(alpha);
  const bool gradient = !(c1 == c2 && c2 == c3 && c3 == c4);
  const int32_t total = gradient ? TextWidth(line) : 0;
  const size_t slots = static_cast<size_t>(GlyphSlots());
  std::vector<const FontGlyph*> glyphs(static_cast<size_t>(n), nullptr);
  std::vector<uint16_t> distinct;
  int32_t pen = 0;
  // With 2 slots the line ABCA is drawn as AB and then CA. An empty distinct list always accepts
  // the first character, so each pass advances and the loop ends. Fonts with no slots take the
  // whole line in one piece.
  for (int i = 0; i < n;) {
    const int from = i;
    distinct.clear();
    for (; i < n; ++i) {
      // A repeated character shares its slot, so only new ones count towards the limit.
      if (slots > 0 && std::find(distinct.begin(), distinct.end(), line[i]) == distinct.end()) {
        if (distinct.size() == slots) break;
        distinct.push_back(line[i]);
      }
      glyphs[size_t(i)] = FindGlyph(line[i]);
    }
    if (QuadTexture() == nullptr) return;
    // x, y and pen are passed by address so that the next piece continues where this one stopped,
    // in both position and gradient.
    DrawQuads(from, i, glyphs.data(), &x, &y, &pen, xscale, yscale, angle, gradient, total, c1, c2, c3, c4, a);
  }
}
