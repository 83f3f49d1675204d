// Splitting text into lines, measuring it and drawing it with the built-in font.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/draw_primitives.h"
#include "gfx/font.h"
#include "gfx/text.h"
#include "recording_fixture.h"

using namespace gfx;

namespace {

// Copies each line into a string, so that a whole layout can be compared at once.
std::vector<std::string> Lines(const char* text, int32_t width) {
  std::vector<std::string> out;
  for (const auto& line : GR_Text_SplitLines(text, width)) out.emplace_back(line.begin(), line.end());
  return out;
}

class Text : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    // The font, the alignments and the draw state are global and outlive a test, so each test
    // starts from known values.
    GR_Text_FreeDefaultFont();
    GR_Text_SetHAlign(0);
    GR_Text_SetVAlign(0);
    GR_DrawState() = DrawState();
  }
  void TearDown() override {
    GR_Text_FreeDefaultFont();
    RecordingGraphics::TearDown();
  }
  // Expected widths are built from the font's own advances, so most checks hold no pixel counts.
  int32_t W(char c) { return GR_Text_CurrentFont()->GetCharShift(static_cast<uint16_t>(c)); }
};

TEST_F(Text, LinesBreakAtHashesAndLineEnds) {
  // A width of -1 turns wrapping off.
  EXPECT_EQ(Lines("a#b", -1), (std::vector<std::string>{"a", "b"}));
  // The text is a, backslash, hash, b: the backslash makes the hash an ordinary character and is
  // itself dropped.
  EXPECT_EQ(Lines("a\\#b", -1), (std::vector<std::string>{"a#b"}));
  // CR and LF each end a line here, which leaves an empty line between them.
  EXPECT_EQ(Lines("a\r\nb", -1), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(Lines(nullptr, -1).empty());
  EXPECT_TRUE(Lines("", -1).empty());
}

TEST_F(Text, WrappingBreaksAtSpacesAndKeepsLongWordsWhole) {
  int32_t word = W('a') * 3 + W(' ');
  // The limit is four letters and a space; two words need six letters and a space, so each word
  // gets a line.
  EXPECT_EQ(Lines("aaa aaa aaa", word + W('a')), (std::vector<std::string>{"aaa", "aaa", "aaa"}));
  // The first word is four times the limit but has no space to break at.
  EXPECT_EQ(Lines("aaaaaaaa b", W('a') * 2), (std::vector<std::string>{"aaaaaaaa", "b"}));
  // With a wrap width only CR (and so "#") ends a line; LF is a character like any other.
  EXPECT_EQ(Lines("a\nb", 1000), (std::vector<std::string>{"a\nb"}));
  // A width below the first character stops the layout.
  EXPECT_TRUE(Lines("abc", 1).empty());
}

TEST_F(Text, MeasuresWithTheBuiltinFont) {
  const CFontQV* f = GR_Text_CurrentFont();
  ASSERT_NE(f, nullptr);
  int32_t h = f->GetMaxHeight();
  EXPECT_GT(h, 0);
  EXPECT_EQ(GR_Text_Height("", -1, -1), 0);
  EXPECT_EQ(GR_Text_Height("M", -1, -1), h);
  EXPECT_EQ(GR_Text_Height("M#M", -1, -1), 2 * h);
  // A given separation replaces the font height between lines: 20 for the first, plus the height
  // of the last.
  EXPECT_EQ(GR_Text_Height("M\rM", 20, -1), h + 20);
  // The widest line counts, here the second.
  EXPECT_EQ(GR_Text_Width("ab#abc", -1, -1), W('a') + W('b') + W('c'));
  EXPECT_EQ(W(' '), 7);
}

TEST_F(Text, AlignmentMovesTheFirstGlyph) {
  const CFontQV* f = GR_Text_CurrentFont();
  int32_t w = GR_Text_Width("MM", -1, -1), h = f->GetMaxHeight();
  auto firstCorner = [&](float* x, float* y) {
    dev().ClearRecords();
    GR_Text_Draw(100, 100, "MM", -1, -1);
    GR_D3D_Flush();
    ASSERT_EQ(dev().draws.size(), 1u);
    // The record holds raw bytes; a vertex starts with x, then y, four bytes each.
    std::memcpy(x, &dev().draws[0].vertices[0], 4);
    std::memcpy(y, &dev().draws[0].vertices[4], 4);
  };
  float x, y;
  firstCorner(&x, &y);
  EXPECT_FLOAT_EQ(x, 99.5f);  // the half-texel offset
  EXPECT_FLOAT_EQ(y, 99.5f);
  GR_Text_SetHAlign(1);
  GR_Text_SetVAlign(2);
  firstCorner(&x, &y);
  // The halving is in integers: a width of 21 would move the text by 10.
  EXPECT_FLOAT_EQ(x, 100 - w / 2 - 0.5f);
  EXPECT_FLOAT_EQ(y, 100 - h - 0.5f);
  GR_Text_SetHAlign(5);
  // An alignment out of range falls back to 0.
  EXPECT_EQ(GR_Text_GetHAlign(), 0);
}

TEST_F(Text, GlyphsWithoutABoxDrawNothing) {
  dev().ClearRecords();
  // The literal is split because b would otherwise be read as another hex digit of the escape.
  GR_Text_Draw(0, 0, "a\xE2\x82\xAC" "b", -1, -1);  // the euro sign has no glyph
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  // Two glyphs, six vertices each, 24 bytes a vertex.
  EXPECT_EQ(dev().draws[0].vertices.size(), 2u * 6 * 24);
}

TEST(BuiltinFont, BoxesFitTheImageAndInkStaysInsideThem) {
  const FontBox* boxes = Font_BuiltinBoxes();
  std::vector<uint32_t> image = Font_BuiltinImage();
  // One flag per image pixel, set for those that lie in some box. The bounds are asserted before a
  // box is marked, since marking indexes by them.
  std::vector<bool> claimed(image.size(), false);
  for (int i = 0; i <= kBuiltinFontLast - kBuiltinFontFirst; ++i) {
    const FontBox& b = boxes[i];
    ASSERT_GE(b.x, 0);
    ASSERT_LE(b.x + b.w, kBuiltinImageWidth) << i;
    ASSERT_LE(b.y + b.h, kBuiltinImageHeight) << i;
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) claimed[size_t(y) * kBuiltinImageWidth + size_t(x)] = true;
  }
  for (size_t p = 0; p < image.size(); ++p)
    if (image[p] >> 24) EXPECT_TRUE(claimed[p]) << "ink outside every box at " << p;
  // Every printable character but the space has ink.
  for (int c = 33; c < 127; ++c) {
    const FontBox& b = boxes[c - kBuiltinFontFirst];
    bool ink = false;
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) ink |= (image[size_t(y) * kBuiltinImageWidth + size_t(x)] >> 24) != 0;
    // Ink is any pixel whose top byte, the alpha, is not zero.
    EXPECT_TRUE(ink) << "character " << c;
  }
}

}  // namespace
