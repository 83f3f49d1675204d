/*
 * Draws the characters of an in-memory font on demand into a texture page cut into equal cells. A
 * face is opened over file bytes it keeps, its metrics can be listed without drawing, and once the
 * page exists each use of a glyph finds or assigns its cell. Slots form a linked list by recent
 * use, newest at the head, and the tail is taken next, so on a full page the glyph unused for
 * longest loses its cell. A glyph at (-1, -1) has no cell. The faces share one FreeType library,
 * started by the first open.
 */
#include "gfx/truetype_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "gfx/platform_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

namespace {

struct TrueTypeState {
  FT_Library library = nullptr;
};

TrueTypeState& S() {
  static TrueTypeState s;
  return s;
}

constexpr int32_t kPadding = 2;
// Keeping the clear texels white means that filtering between a glyph and its surroundings changes
// only alpha and does not darken the edge.
constexpr uint32_t kClearTexel = 0x00FFFFFFu;  // white, alpha 0 (bytes B, G, R, A)

// Pixel values of FreeType's 26.6 fixed point, rounded up.
int32_t Pixels(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }
// Clamped to what the glyph fields hold. Rounding goes upwards for negative values too: 65 becomes
// 2 and -65 becomes -1.
int16_t Pixels16(FT_Pos v) { return static_cast<int16_t>(std::clamp<FT_Pos>((v + 63) >> 6, -32768, 32767)); }

}  // namespace

// May be called repeatedly. A failure leaves the library null, so the next call tries again.
bool TrueType_Init() {
  if (S().library != nullptr) return true;
  FT_Error error = FT_Init_FreeType(&S().library);
  if (error != 0) {
    Core_GeneralLog()->Output("Error while initialising FreeType %d\n", error);
    S().library = nullptr;
    return false;
  }
  return true;
}

// Faces must be destroyed before this: FreeType closes a library's remaining faces with it, and a
// later destructor would then close its face a second time.
void TrueType_Shutdown() {
  if (S().library != nullptr) FT_Done_FreeType(S().library);
  S().library = nullptr;
}

struct TrueTypeFace::Impl {
  FT_Face face = nullptr;
};

std::unique_ptr<TrueTypeFace> TrueTypeFace::Open(std::vector<uint8_t> file, int32_t size, const char* name) {
  if (!TrueType_Init()) return nullptr;
  std::unique_ptr<TrueTypeFace> t(new TrueTypeFace());
  t->impl_ = std::make_unique<Impl>();
  // FreeType reads from this buffer for as long as the face is open and makes no copy, so the
  // bytes move into the object before the face is opened.
  t->file_ = std::move(file);
  t->size_ = size;
  FT_Error e = FT_New_Memory_Face(S().library, t->file_.data(), static_cast<FT_Long>(t->file_.size()), 0,
                                  &t->impl_->face);
  if (e != 0) {
    // Null tells the destructor that there is no face to close.
    t->impl_->face = nullptr;
    Core_GeneralLog()->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, name);
    return nullptr;
  }
  // The size is in 26.6 points, so 12 is passed as 768. A zero width follows the height, and zero
  // resolutions mean 72 dpi, which makes a point one pixel.
  e = FT_Set_Char_Size(t->impl_->face, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 0);
  if (e != 0) {
    Core_GeneralLog()->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
    return nullptr;
  }
  // Later lookups pass Unicode values, so a face without such a map is refused.
  e = FT_Select_Charmap(t->impl_->face, FT_ENCODING_UNICODE);
  if (e != 0) {
    Core_GeneralLog()->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
    return nullptr;
  }
  return t;
}

TrueTypeFace::~TrueTypeFace() {
  if (texture_ >= 0) GR_Texture_Free(texture_);
  // The face is closed in the destructor's body, while the file bytes it reads still exist;
  // members are destroyed afterwards.
  if (impl_ && impl_->face != nullptr) FT_Done_Face(impl_->face);
}

int32_t TrueTypeFace::LineHeight() const { return Pixels(impl_->face->size->metrics.height); }

void TrueTypeFace::ReadGlyphs(std::vector<FontGlyph>* glyphs, std::vector<FontKerning>* kerning) const {
  FT_Face face = impl_->face;
  const FT_Pos ascender = face->size->metrics.ascender;
  FontGlyph space;
  space.character = 32;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0) {
    FT_Pos advance = face->glyph->metrics.horiAdvance;
    space.shift = static_cast<int16_t>(std::clamp<FT_Pos>((advance + 63) / 64, 0, 32767));
  }
  // Added even when the face could not load it, so the list is not left empty.
  glyphs->push_back(space);
  const bool hasKerning = FT_HAS_KERNING(face);
  // Pairs are kept between the characters of the 8-bit range only: the full square of a large
  // face costs seconds, and text drawing does not apply kerning.
  std::vector<std::pair<uint16_t, FT_UInt>> earlier;
  FT_UInt g = 0;
  // Characters come in rising order and glyph index 0 ends the walk. The left character of a
  // kerning pair is therefore one with a lower code.
  for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) {
    if (c > 0xFFFF) continue;  // characters above U+FFFF are not represented
    if (FT_Load_Glyph(face, g, FT_LOAD_DEFAULT) != 0) continue;
    FontGlyph r;
    r.character = static_cast<uint16_t>(c);
    // A glyph's pairs lie together in the shared list, kerningCount of them from this index.
    r.kerningStart = static_cast<uint32_t>(kerning->size());
    if (hasKerning && c < 256) {
      for (const auto& [left, leftGlyph] : earlier) {
        FT_Vector v{};
        if (FT_Get_Kerning(face, leftGlyph, g, FT_KERNING_DEFAULT, &v) == 0 && v.x != 0) {
          kerning->push_back({left, Pixels16(v.x)});
          ++r.kerningCount;
        }
      }
      earlier.emplace_back(static_cast<uint16_t>(c), g);
    }
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    // Marks the glyph as having no cell yet; Use tests for this.
    r.x = r.y = -1;
    r.w = Pixels16(m.width);
    // Measured from the ascender line down to the glyph's bottom, so it includes the gap above:
    // ascender 20, bearing 15 and height 18 give 23.
    r.h = Pixels16(m.height - m.horiBearingY + ascender);
    r.shift = Pixels16(m.horiAdvance);
    r.offset = Pixels16(m.horiBearingX);
    glyphs->push_back(r);
  }
}

bool TrueTypeFace::InitPage(int32_t width, int32_t height) {
  const FT_Size_Metrics& m = impl_->face->size->metrics;
  cellW_ = std::max(1, Pixels(m.max_advance));
  cellH_ = std::max(1, Pixels(m.height));
  // Rows times columns that fit inside the padding: a 256 x 256 page with 20 x 24 cells holds 9
  // rows of 11, so 99.
  auto slotsFor = [&](int32_t w, int32_t h) -> int64_t {
    return int64_t{std::max(0, (h - 2 * kPadding) / (cellH_ + kPadding))} *
           std::max(0, (w - 2 * kPadding) / (cellW_ + kPadding));
  };
  // A cell larger than the page would leave no slot at all: the page grows while the device
  // allows it.
  const int32_t limit = std::max(GR_Texture_GetMaxSize(), width);
  while (slotsFor(width, height) == 0 && width * 2 <= limit && height * 2 <= limit) {
    width *= 2;
    height *= 2;
  }
  if (slotsFor(width, height) == 0) {
    Core_GeneralLog()->Output("FreeType :: glyph cell %dx%d does not fit a texture page\n", cellW_, cellH_);
    return false;
  }
  texture_ = GR_Texture_Create(width, height, false);
  PlatformTexture* page = GR_Texture_GetPlatform(texture_);
  // Glyphs are written to the page's CPU pixels before upload, so a page without them is given
  // back.
  if (page == nullptr || page->cpuPixels == nullptr) {
    if (texture_ >= 0) GR_Texture_Free(texture_);
    texture_ = -1;
    return false;
  }
  for (int32_t row = 0; row < page->Height(); ++row) {
    auto* p = reinterpret_cast<uint32_t*>(page->cpuPixels + size_t(row) * size_t(page->RowBytes()));
    std::fill(p, p + page->Width(), kClearTexel);
  }
  GR_PlatformTexture_UpdateRegion(page, 0, 0, page->Width(), page->Height());
  pageW_ = width;
  pageH_ = height;
  columns_ = (width - 2 * kPadding) / (cellW_ + kPadding);
  const int64_t count = slotsFor(width, height);
  slots_.assign(static_cast<size_t>(count), Slot{});
  int32_t x = kPadding, y = kPadding;
  for (int32_t s = 0; s < count; ++s) {
    slots_[size_t(s)].x = static_cast<int16_t>(x);
    slots_[size_t(s)].y = static_cast<int16_t>(y);
    // Appended at the tail: the first glyph takes the slot made last.
    slots_[size_t(s)].prev = tail_;
    if (tail_ >= 0) slots_[size_t(tail_)].next = s;
    tail_ = s;
    if (head_ < 0) head_ = s;
    x += cellW_ + kPadding;
    if (x > width - cellW_) {
      x = kPadding;
      y += cellH_ + kPadding;
    }
  }
  return true;
}

void TrueTypeFace::Unlink(int32_t s) {
  Slot& slot = slots_[size_t(s)];
  if (slot.prev >= 0) slots_[size_t(slot.prev)].next = slot.next;
  else head_ = slot.next;
  if (slot.next >= 0) slots_[size_t(slot.next)].prev = slot.prev;
  else tail_ = slot.prev;
  // Leaves the slot detached, as PushHead expects to find it.
  slot.prev = slot.next = -1;
}

void TrueTypeFace::PushHead(int32_t s) {
  Slot& slot = slots_[size_t(s)];
  slot.prev = -1;
  slot.next = head_;
  if (head_ >= 0) slots_[size_t(head_)].prev = s;
  head_ = s;
  // The list was empty, as happens on a page with a single slot, so the slot is the tail as well.
  if (tail_ < 0) tail_ = s;
}

int32_t TrueTypeFace::SlotAt(int32_t x, int32_t y) const {
  if (x < kPadding || y < kPadding || columns_ <= 0) return -1;
  int32_t col = (x - kPadding) / (cellW_ + kPadding), row = (y - kPadding) / (cellH_ + kPadding);
  int64_t s = int64_t{row} * columns_ + col;
  return s < int64_t(slots_.size()) ? static_cast<int32_t>(s) : -1;
}

// Slots keep the glyph's address and write through it when they take its cell away, so a glyph
// must not move or be destroyed while this face can still reuse its cell.
void TrueTypeFace::Use(FontGlyph* glyph) {
  if (slots_.empty() || glyph == nullptr) return;
  if (glyph->x != -1 || glyph->y != -1) {
    int32_t s = SlotAt(glyph->x, glyph->y);
    // The order changes only if the cell still belongs to this very glyph.
    if (s >= 0 && slots_[size_t(s)].glyph == glyph && s != head_) {
      Unlink(s);
      PushHead(s);
    }
    return;
  }
  const int32_t s = tail_;
  Slot& slot = slots_[size_t(s)];
  if (slot.glyph != nullptr) {
    // Quads still waiting in the batch may sample the old glyph: draw them first.
    const PlatformTexture* page = GR_Texture_GetPlatform(texture_);
    if (page != nullptr && g_Batcher.texture == page) GR_D3D_Flush();
    // The glyph that loses its cell is marked as having none, so its next use draws it again.
    slot.glyph->x = slot.glyph->y = -1;
  }
  Unlink(s);
  PushHead(s);
  slot.glyph = glyph;
  glyph->x = slot.x;
  glyph->y = slot.y;
  Rasterise(slot, glyph->character);
}

void TrueTypeFace::Rasterise(const Slot& slot, uint16_t character) {
  PlatformTexture* page = GR_Texture_GetPlatform(texture_);
  if (page == nullptr || page->cpuPixels == nullptr) return;
  const int32_t rowBytes = page->RowBytes();
  const int32_t cellRight = std::min(slot.x + cellW_, page->Width());
  const int32_t cellBottom = std::min(slot.y + cellH_, page->Height());
  auto texel = [&](int32_t x, int32_t y) {
    return reinterpret_cast<uint32_t*>(page->cpuPixels + size_t(y) * size_t(rowBytes)) + x;
  };
  // The whole cell is cleared because the previous glyph may have been larger than the new one.
  for (int32_t y = slot.y; y < cellBottom; ++y) std::fill(texel(slot.x, y), texel(cellRight, y), kClearTexel);
  FT_Face face = impl_->face;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, character), FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap& b = face->glyph->bitmap;
    // Leaves the same gap above the glyph that ReadGlyphs counts in its height: ascender 20 and
    // bearing 15 start it 5 rows down.
    const int32_t top = slot.y + Pixels(face->size->metrics.ascender - face->glyph->metrics.horiBearingY);
    for (int32_t r = 0; r < static_cast<int32_t>(b.rows); ++r) {
      const int32_t y = top + r;
      if (y < slot.y || y >= cellBottom) continue;
      // Rows are pitch bytes apart, which can differ from the bitmap's width.
      const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
      for (int32_t c = 0; c < static_cast<int32_t>(b.width); ++c) {
        // Drawn from the cell's left edge; the horizontal bearing is kept in the glyph's offset
        // instead. Coverage fills the empty alpha bits, so 128 gives 0x80FFFFFF.
        const int32_t x = slot.x + c;
        if (x >= cellRight) break;
        *texel(x, y) = kClearTexel | uint32_t{src[c]} << 24;
      }
    }
  }
  // Sent even when the glyph could not be rendered, so that the cell's old contents are replaced
  // by clear texels.
  GR_PlatformTexture_UpdateRegion(page, slot.x, slot.y, cellW_, cellH_);
}
