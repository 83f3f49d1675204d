// The font table: fonts of the game data's FONT chunk, TrueType fonts rasterised onto a glyph page
// on first use, and sprite fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/font.h"
#include "gfx/font_table.h"
#include "gfx/text.h"
#include "gfx/texture_table.h"
#include "recording_fixture.h"

namespace {

constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A little-endian file image with labels resolved after the fact.
struct Bytes {
  std::vector<uint8_t> b;
  uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
  void U16(uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void U32(uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Patch(uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
  // A game-data string; the reference points at its bytes.
  uint32_t Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    uint32_t ref = Here();
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return ref;
  }
};

struct GlyphSpec {
  uint16_t c;
  int16_t x, y, w, h, shift, offset;
  std::vector<std::pair<uint16_t, int16_t>> kerning;
};

// A FONT chunk body after an 8-byte header: one record "fnt_big" (face "Face", size 14, bold,
// charset 2, antialias 1, chars 32..90, scales 2 and 3, the entry at offset 4) and an empty
// entry. The code page maps code 0x80 to U+1234.
struct FontChunk {
  Bytes f;
  uint32_t body = 0, length = 0, recordAt = 0, glyphListAt = 0;
  explicit FontChunk(const std::vector<GlyphSpec>& glyphs) {
    f.U32(0xABCD);  // where the page entry "lies"
    f.U32(0);
    uint32_t name = f.Str("fnt_big"), face = f.Str("Face");
    std::vector<uint32_t> glyphAt;
    for (const GlyphSpec& g : glyphs) {
      glyphAt.push_back(f.Here());
      f.U16(g.c);
      for (int16_t v : {g.x, g.y, g.w, g.h, g.shift, g.offset}) f.U16(uint16_t(v));
      f.U16(static_cast<uint16_t>(g.kerning.size()));
      for (auto [l, a] : g.kerning) f.U16(l), f.U16(uint16_t(a));
    }
    recordAt = f.Here();
    for (uint32_t v : {name, face, 14u, 1u, 0u, 32u | 2u << 16 | 2u << 24, 90u, 4u}) f.U32(v);
    f.F32(2);
    f.F32(3);
    f.U32(static_cast<uint32_t>(glyphs.size()));
    glyphListAt = f.Here();
    for (uint32_t at : glyphAt) f.U32(at);
    body = f.Here();
    f.U32(2);
    f.U32(recordAt);
    f.U32(0);
    for (int c = 0; c < 256; ++c) f.U16(c == 0x80 ? 0x1234 : uint16_t(c));
    length = f.Here() - body;
  }
  bool Load() {
    return Font_Load(f.b.data(), f.Here(), body, length, [](void*, uint32_t offset) -> const TexturePageEntry* {
      static TexturePageEntry entry;
      return offset == 4 ? &entry : nullptr;
    }, nullptr);
  }
};

const uint16_t* U16(const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); }

bool ReadPath(const char* name, std::vector<uint8_t>* data, std::string*) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A sprite fake for sprite fonts: sprite 3 has `frames` frames of 10 x 12, each inked over
// columns 2..8; drawn frames are recorded.
struct FakeSprites {
  static inline int32_t frames = 1;
  static inline std::vector<std::tuple<int32_t, float, float>> drawn;  // frame, x, y
  static FontServices Services() {
    FontServices s;
    s.readFile = ReadPath;
    s.spriteExists = [](int32_t sprite) { return sprite == 3; };
    s.spriteFrameCount = [](int32_t) { return frames; };
    s.spriteSize = [](int32_t, int32_t* w, int32_t* h) { *w = 10, *h = 12; };
    s.frameColumns = [](int32_t, int32_t, int32_t* l, int32_t* r) { *l = 2, *r = 8; };
    s.drawFrame = [](int32_t, int32_t frame, float x, float y, float, float, float, uint32_t, float) {
      drawn.emplace_back(frame, x, y);
    };
    return s;
  }
};

class Fonts : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    Font_Init();
    Font_SetServices(FakeSprites::Services());
    FakeSprites::frames = 1;
    FakeSprites::drawn.clear();
    GR_Text_SetFontLookup([](int32_t i) -> const CFontQV* { return Font_Data(i); });
  }
  void TearDown() override {
    GR_Text_SetFontLookup(nullptr);
    GR_Text_SetFont(-1);
    GR_Text_FreeDefaultFont();
    Font_Shutdown();
    Font_SetServices(FontServices{});
    RecordingGraphics::TearDown();
  }
};

TEST_F(Fonts, ChunkRecordsBecomeFontsAndEmptyEntriesStayEmpty) {
  FontChunk chunk({{'b', 1, 2, 5, 9, 6, 1, {{'a', -2}}}, {'a', 10, 2, 4, 11, 5, 0, {}}});
  ASSERT_TRUE(chunk.Load());
  ASSERT_EQ(Font_Count(), 2);
  const CFontQV* f = Font_Data(0);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(Font_GetName(0), "fnt_big");
  EXPECT_STREQ(f->Name(), "Face");
  EXPECT_EQ(f->GetSize(), 14);
  EXPECT_TRUE(f->GetBold());
  EXPECT_FALSE(f->GetItalic());
  EXPECT_EQ(f->GetFirst(), 32);
  EXPECT_EQ(f->GetLast(), 90);
  EXPECT_NE(f->Entry(), nullptr);
  EXPECT_EQ(f->GetMaxHeight(), 11);
  // Sorted by character for the look-up, kerning kept with its glyph.
  ASSERT_NE(f->FindGlyph('a'), nullptr);
  EXPECT_EQ(f->FindGlyph('a')->x, 10);
  const FontGlyph* b = f->FindGlyph('b');
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->kerningCount, 1);
  EXPECT_EQ(f->Kerning()[b->kerningStart].left, 'a');
  EXPECT_EQ(f->Kerning()[b->kerningStart].amount, -2);
  EXPECT_EQ(f->TextWidth(U16(u"ab")), 11);
  // The empty entry is a valid index without a font.
  EXPECT_FALSE(Font_Exists(1));
  EXPECT_STREQ(Font_GetName(1), "<undefined>");
  EXPECT_EQ(Font_Data(1), nullptr);
  EXPECT_EQ(Font_Find("fnt_big"), 0);
  EXPECT_EQ(Font_Find("FNT_BIG"), -1);
  EXPECT_EQ(Font_CodePageChar(0x80), 0x1234);
}

TEST_F(Fonts, ChunkWithoutFontsStillGivesItsCodePage) {
  Bytes f;
  f.U32(0);
  for (int c = 0; c < 256; ++c) f.U16(c == 0x41 ? 0x391 : uint16_t(c));
  ASSERT_TRUE(Font_Load(f.b.data(), f.Here(), 0, f.Here(), nullptr, nullptr));
  EXPECT_EQ(Font_Count(), 0);
  EXPECT_EQ(Font_CodePageChar(0x41), 0x391);
  EXPECT_EQ(Font_CodePageChar(300), 300);  // outside the page: itself
}

TEST_F(Fonts, MalformedChunksAreRefusedAndLeaveNoFonts) {
  struct Case {
    const char* what;
    void (*spoil)(FontChunk&);
  };
  const Case cases[] = {
      {"count past the body", [](FontChunk& c) { c.f.Patch(c.body, 1000); }},
      {"record outside the file", [](FontChunk& c) { c.f.Patch(c.body + 4, 0xFFFFFF); }},
      {"glyph outside the file", [](FontChunk& c) { c.f.Patch(c.glyphListAt, c.f.Here() - 4); }},
      {"glyph count past the file", [](FontChunk& c) { c.f.Patch(c.recordAt + 40, 0x40000000); }},
      {"negative glyph count", [](FontChunk& c) { c.f.Patch(c.recordAt + 40, 0xFFFFFFFF); }},
      {"name without its length", [](FontChunk& c) { c.f.Patch(c.recordAt, 2); }},
      {"missing page entry", [](FontChunk& c) { c.f.Patch(c.recordAt + 28, 8); }},
      {"body shorter than a code page", [](FontChunk& c) { c.length = 100; }},
  };
  for (const Case& k : cases) {
    FontChunk chunk({{'a', 0, 0, 4, 4, 4, 0, {{'b', 1}, {'c', 2}}}});
    ASSERT_TRUE(chunk.Load()) << k.what;
    k.spoil(chunk);
    EXPECT_FALSE(chunk.Load()) << k.what;
    EXPECT_EQ(Font_Count(), 0) << k.what;
  }
}

TEST_F(Fonts, KerningPastTheFileIsRefused) {
  FontChunk chunk({{'a', 0, 0, 4, 4, 4, 0, {}}});
  // The glyph claims 60000 pairs.
  uint32_t glyphAt;
  std::memcpy(&glyphAt, &chunk.f.b[chunk.glyphListAt], 4);
  chunk.f.b[glyphAt + 14] = 0x60;
  chunk.f.b[glyphAt + 15] = 0xEA;
  EXPECT_FALSE(chunk.Load());
}

TEST_F(Fonts, AddedFontsAreNamedByIndexAndClampTheirRange) {
  EXPECT_EQ(Font_Add(kDejaVu, 12, false, true, -5, 300), 0);
  EXPECT_STREQ(Font_GetName(0), "__newfont0");
  const CFontQV* f = Font_Data(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFirst(), 0);
  EXPECT_EQ(f->GetLast(), 255);
  EXPECT_TRUE(f->GetItalic());
  EXPECT_STREQ(f->Name(), kDejaVu);
  // A missing file, or one that is no font, adds nothing.
  EXPECT_EQ(Font_Add("no/such/font.ttf", 12, false, false, 32, 127), -1);
  std::ofstream("not_a_font.ttf") << "plain text";
  EXPECT_EQ(Font_Add("not_a_font.ttf", 12, false, false, 32, 127), -1);
  EXPECT_FALSE(Font_Exists(1));
  EXPECT_EQ(Font_Add(kDejaVu, 12, false, false, 32, 127), 1);
  // Replacing keeps the name (and from a missing file keeps the font); deleting empties the
  // entry; out of range refuses.
  EXPECT_TRUE(Font_Replace(1, kDejaVu, 20, true, false, 32, 127));
  EXPECT_STREQ(Font_GetName(1), "__newfont1");
  EXPECT_TRUE(Font_Data(1)->GetBold());
  EXPECT_FALSE(Font_Replace(1, "no/such/font.ttf", 12, false, false, 32, 127));
  EXPECT_TRUE(Font_Data(1)->GetBold());
  EXPECT_FALSE(Font_Replace(2, kDejaVu, 20, true, false, 32, 127));
  EXPECT_TRUE(Font_Delete(1));
  EXPECT_FALSE(Font_Delete(1));
  EXPECT_FALSE(Font_Exists(1));
}

TEST_F(Fonts, TrueTypeGlyphsGoOnThePageWhenFirstUsed) {
  int32_t index = Font_Add(kDejaVu, 16, false, false, 32, 127);
  const CFontQV* f = Font_Data(index);
  ASSERT_NE(f, nullptr);
  ASSERT_GT(f->GlyphSlots(), 0);
  const TextureEntry* page = GR_Texture_Get(f->TextureId());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->width, 512);
  // Measuring leaves the page alone; a look-up rasterises into the slot made last.
  EXPECT_GT(f->GetCharShift('A'), 0);
  int32_t w = f->TextWidth(U16(u"AV"));
  EXPECT_GT(w, 0);
  const FontGlyph* a = f->FindGlyph('A');
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->x, 2);
  EXPECT_GT(a->y, 2);
  // The cell holds ink: some texel of the glyph's box is opaque.
  PlatformTexture* t = page->texture;
  int opaque = 0;
  for (int y = a->y; y < a->y + a->h; ++y)
    for (int x = a->x; x < a->x + a->w; ++x) {
      uint32_t texel;
      std::memcpy(&texel, t->cpuPixels + size_t(y) * t->RowBytes() + size_t(x) * 4, 4);
      opaque += (texel >> 24) > 200;
    }
  EXPECT_GT(opaque, 10);
}

TEST_F(Fonts, TheGlyphUsedLongestAgoGivesUpItsSlot) {
  const CFontQV* f = Font_Data(Font_Add(kDejaVu, 60, false, false, 32, 127));
  ASSERT_NE(f, nullptr);
  const int32_t slots = f->GlyphSlots();
  ASSERT_GT(slots, 4);
  std::u16string chars;
  for (char16_t c = 'A'; chars.size() < size_t(slots) + 1 && c < 0x2000; ++c)
    if (c != ' ' && f->GetCharShift(c) > 0) chars.push_back(c);
  ASSERT_EQ(chars.size(), size_t(slots) + 1);
  const FontGlyph* first = f->FindGlyph(chars[0]);
  const int16_t x = first->x, y = first->y;
  for (size_t i = 1; i < size_t(slots); ++i) f->FindGlyph(chars[i]);
  EXPECT_EQ(first->x, x);  // every glyph still has its own slot
  const FontGlyph* last = f->FindGlyph(chars[size_t(slots)]);
  EXPECT_EQ(first->x, -1);
  EXPECT_EQ(first->y, -1);
  EXPECT_EQ(last->x, x);
  EXPECT_EQ(last->y, y);
}

// Glyph quads of one batch never share a slot between two characters, even when the line has
// more distinct glyphs than the page has slots.
TEST_F(Fonts, ALineWithMoreGlyphsThanSlotsIsDrawnInPieces) {
  const CFontQV* f = Font_Data(Font_Add(kDejaVu, 90, false, false, 32, 127));
  ASSERT_NE(f, nullptr);
  const int32_t slots = f->GlyphSlots();
  ASSERT_GT(slots, 0);
  std::u16string line;
  for (char16_t c = 'A'; line.size() < size_t(slots) + 6; ++c)
    if (f->GetCharShift(c) > 0 && c != ' ') line.push_back(c);
  dev().draws.clear();
  f->DrawText(0, 0, reinterpret_cast<const uint16_t*>(line.c_str()), 0xFFFFFF, 1);
  GR_D3D_Flush();
  size_t quads = 0;
  for (const auto& d : dev().draws) {
    const auto* v = reinterpret_cast<const VertexPosColourTex*>(d.vertices.data());
    const size_t n = d.vertices.size() / sizeof(VertexPosColourTex) / 6;
    std::map<std::pair<float, float>, char16_t> slotOwner;
    for (size_t q = 0; q < n; ++q, ++quads) {
      auto [it, fresh] = slotOwner.emplace(std::make_pair(v[6 * q].u, v[6 * q].v), line[quads]);
      EXPECT_EQ(it->second, line[quads]) << "slot reused inside one batch at quad " << quads;
    }
  }
  EXPECT_EQ(quads, line.size());
  EXPECT_GE(dev().draws.size(), 2u);
}

TEST_F(Fonts, ACellLargerThanThePageGrowsThePage) {
  const CFontQV* f = Font_Data(Font_Add(kDejaVu, 400, false, false, 32, 127));
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->GlyphSlots(), 0);
  const TextureEntry* page = GR_Texture_Get(f->TextureId());
  ASSERT_NE(page, nullptr);
  EXPECT_GT(page->width, 512);
  EXPECT_NE(f->FindGlyph('W'), nullptr);
}

TEST_F(Fonts, SpriteFontsMapFramesToCharacters) {
  FakeSprites::frames = 3;
  // Without a code page from the game data, code 128 is the euro sign of Windows-1252.
  const CFontQV* f = Font_Data(Font_AddSprite(3, 128, true, 1));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->FindGlyph(0x20AC), nullptr);
  EXPECT_EQ(f->FindGlyph(0x20AC)->w, 0);  // frame 0
  EXPECT_EQ(f->FindGlyph(0x201A)->w, 2);  // code 130, frame 2
  EXPECT_EQ(f->GetCharShift(0x20AC), 1 + 8 - 2);
  EXPECT_EQ(f->FindGlyph(0x20AC)->offset, -2);
  EXPECT_EQ(f->GetMaxHeight(), 12);
  // Replacing uses the codes themselves.
  ASSERT_TRUE(Font_ReplaceSprite(0, 3, 128, false, 0));
  EXPECT_NE(Font_Data(0)->FindGlyph(0x80), nullptr);
  EXPECT_EQ(Font_Data(0)->GetCharShift(0x80), 10);  // not proportional: the sprite's width
  // Codes past the page stand for themselves.
  EXPECT_NE(Font_Data(Font_AddSprite(3, 300, false, 0))->FindGlyph(300), nullptr);
}

TEST_F(Fonts, ASpriteFontKeepsOneCharacterPerFrameAndAddsASpace) {
  const CFontQV* f = Font_Data(Font_AddSpriteExt(3, "AB", true, 0));
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->FindGlyph('A'), nullptr);
  EXPECT_EQ(f->FindGlyph('B'), nullptr);
  ASSERT_NE(f->FindGlyph(' '), nullptr);
  EXPECT_EQ(f->GetCharShift(' '), f->GetCharShift('A'));
  // A space cut off by the frame count leaves the font without one.
  EXPECT_EQ(Font_Data(Font_AddSpriteExt(3, "A ", true, 0))->FindGlyph(' '), nullptr);
  // A sprite that does not exist gives an empty font.
  EXPECT_EQ(Font_Data(Font_AddSpriteExt(9, "A", true, 0))->GlyphCount(), 0);
}

TEST_F(Fonts, SpriteFontTextDrawsFramesAndSkipsTheSpace) {
  FakeSprites::frames = 2;
  int32_t index = Font_AddSpriteExt(3, "AB", true, 1);
  GR_Text_SetFont(index);
  GR_Text_Draw(100, 50, "A BA", -1, -1);
  // Shifts: A and B are 7, the added space too; offsets -2.
  const std::vector<std::tuple<int32_t, float, float>> expected = {
      {0, 98.0f, 50.0f}, {1, 112.0f, 50.0f}, {0, 119.0f, 50.0f}};
  EXPECT_EQ(FakeSprites::drawn, expected);
  EXPECT_EQ(GR_Text_Width("A BA", -1, -1), 28);
  EXPECT_EQ(GR_Text_Height("A", -1, -1), 12);
}

}  // namespace
