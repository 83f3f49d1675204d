// Colours, the exact vertices of the primitives, and user primitives, read back from the batch
// that a recording device receives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/draw_primitives.h"
#include "recording_fixture.h"

using namespace gfx;

namespace {

// Gives each drawing test a clean start and a way to see its result. SetUp puts the global draw
// state back to its defaults and drops earlier records, so index 0 is the first draw the test
// itself causes. A test then calls primitives, and Drawn flushes the batch and decodes the bytes
// the device received. Tests that draw again clear the records in between.
class Primitives : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    GR_DrawState() = DrawState();
    GR_ResetCirclePrecision();
    dev().ClearRecords();
  }
  // The vertices of every draw since the last clear, as {x, y, colour}.
  struct V {
    float x, y;
    uint32_t colour;
  };
  // Decodes one draw, picked by index. The stride must match the draw's vertex format: 24 bytes
  // for the shapes and user primitives here, 16 for the lines. An index with no draw gives an
  // empty vector, so a test's size check fails instead of a read going out of bounds.
  std::vector<V> Drawn(size_t draw, uint32_t stride) {
    GR_D3D_Flush();
    std::vector<V> out;
    if (draw >= dev().draws.size()) return out;
    const auto& bytes = dev().draws[draw].vertices;
    for (size_t off = 0; off + stride <= bytes.size(); off += stride) {
      V v;
      std::memcpy(&v.x, &bytes[off], 4);
      std::memcpy(&v.y, &bytes[off + 4], 4);
      // Both formats hold the colour at byte 12, so this offset does not depend on the stride.
      std::memcpy(&v.colour, &bytes[off + 12], 4);
      out.push_back(v);
    }
    return out;
  }
};

TEST(Colours, ConversionsAndHsv) {
  EXPECT_EQ(GR_ColourToARGB(0x0000FF, 0x80), 0x80FF0000u);  // red is the low byte of a script colour
  EXPECT_EQ(GR_MakeColourRGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(GR_MergeColour(0x000000, 0x0000FF, 0.5f), 0x000080u);  // 127.5 rounds to even
  EXPECT_EQ(GR_FloatToByte(2), 255);
  EXPECT_EQ(GR_FloatToByte(-1), 0);
  HSV red = GR_ColourToHSV(0x0000FF);
  EXPECT_EQ(red.hue, 0);
  EXPECT_EQ(red.saturation, 255);
  EXPECT_EQ(red.value, 255);
  EXPECT_EQ(GR_HSVToColour(0, 255, 255), 0x0000FFu);
  EXPECT_EQ(GR_HSVToColour(0, 0, 128), 0x808080u);
  for (uint32_t c : {0x00FF00u, 0xFF0000u, 0x336699u}) {
    HSV h = GR_ColourToHSV(c);
    uint32_t back = GR_HSVToColour(h.hue, h.saturation, h.value);
    // Channels are compared one by one, each within 3, because going to HSV and back loses some
    // precision.
    for (int shift = 0; shift <= 16; shift += 8)
      EXPECT_NEAR(int((back >> shift) & 0xFF), int((c >> shift) & 0xFF), 3) << std::hex << c;
  }
}

TEST(Colours, AlphaIsKeptApartFromTheColour) {
  GR_DrawState() = DrawState();
  GR_SetDrawAlpha(0.999f);
  // 0.999 * 255 is 254.7, and the fraction is cut off, not rounded up.
  EXPECT_EQ(GR_DrawState().alpha, 254);
  GR_SetDrawColour(0x123456);
  EXPECT_EQ(GR_GetDrawColour(), 0x123456u);
  EXPECT_EQ(GR_DrawState().colour >> 24, 254u);
  GR_SetDrawAlpha(5);
  EXPECT_FLOAT_EQ(GR_GetDrawAlpha(), 1.0f);
}

TEST(Colours, CirclePrecisionIsAMultipleOfFourFrom4To64) {
  // 3 is raised to the minimum, 30 drops to the multiple of four below it, 100 is capped at 64,
  // and 24 stays.
  for (auto [asked, kept] : {std::pair{3, 4}, {30, 28}, {100, 64}, {24, 24}}) {
    GR_SetCirclePrecision(asked);
    EXPECT_EQ(GR_DrawState().circlePrecision, kept);
  }
  GR_ResetCirclePrecision();
}

TEST_F(Primitives, RectanglesCoverTheirLastPixel) {
  GR_Draw_Rectangle(10, 10, 0, 0, false);  // corners are ordered first
  std::vector<V> v = Drawn(0, 24);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(dev().draws[0].kind, PT_TRIANGLELIST);
  EXPECT_FLOAT_EQ(v[0].x, 0);
  EXPECT_FLOAT_EQ(v[0].y, 0);
  EXPECT_FLOAT_EQ(v[2].x, 11);
  EXPECT_FLOAT_EQ(v[2].y, 11);
  EXPECT_EQ(v[0].colour, 0xFF000000u);

  dev().ClearRecords();
  GR_Draw_Rectangle(0, 0, 10, 10, true);
  std::vector<V> strip = Drawn(0, 24);
  // Four sides need five strip points, the last one closing the outline.
  ASSERT_EQ(strip.size(), 5u);
  EXPECT_FLOAT_EQ(strip[0].x, 1);
  EXPECT_FLOAT_EQ(strip[2].x, 11);
  ASSERT_EQ(dev().draws.size(), 2u);  // the corner points follow the strip
  EXPECT_EQ(dev().draws[1].kind, PT_POINTLIST);

  dev().ClearRecords();
  GR_Draw_RectangleColour(0, 0, 10, 10, 1, 2, 3, 4, false);
  std::vector<V> fan = Drawn(0, 24);
  ASSERT_EQ(fan.size(), 5u);
  EXPECT_FLOAT_EQ(fan[2].x, 11.01f);
  EXPECT_FLOAT_EQ(fan[2].y, 11.01f);
}

TEST_F(Primitives, LinesThickLinesAndArrows) {
  GR_Draw_LineColour(0, 0, 10, 0, 0x0000FF, 0xFF0000);
  std::vector<V> v = Drawn(0, 16);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_FLOAT_EQ(v[0].x, 1);
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);
  EXPECT_EQ(v[1].colour, 0xFF0000FFu);

  dev().ClearRecords();
  GR_Draw_LineWidth(0, 0, 10, 0, 4);
  std::vector<V> w = Drawn(0, 16);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_FLOAT_EQ(w[0].y, 3);   // 1 + 4 / 2
  EXPECT_FLOAT_EQ(w[2].y, -1);  // 1 - 4 / 2

  dev().ClearRecords();
  // Without length there is no direction to lay the width or the arrow head along.
  GR_Draw_LineWidth(5, 5, 5, 5, 4);
  GR_Draw_Arrow(5, 5, 5, 5, 3);
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());  // zero length draws nothing
}

TEST_F(Primitives, CirclesFollowThePrecision) {
  GR_SetCirclePrecision(8);
  GR_Draw_Circle(10, 10, 5, true);
  std::vector<V> v = Drawn(0, 24);
  // Eight segments need nine strip points to close the ring; filled, they become eight triangles,
  // 24 vertices in all.
  ASSERT_EQ(v.size(), 9u);
  EXPECT_FLOAT_EQ(v[0].x, 15);
  EXPECT_FLOAT_EQ(v[0].y, 10);
  dev().ClearRecords();
  GR_Draw_Circle(10, 10, 5, false);
  EXPECT_EQ(Drawn(0, 24).size(), 24u);
}

TEST_F(Primitives, HealthBarsPickTheirColourByAmount) {
  GR_Draw_HealthBar(0, 0, 100, 10, 50, 0x111111, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
  std::vector<V> v = Drawn(0, 24);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x00FF00u);  // exactly the middle colour
  EXPECT_FLOAT_EQ(v[1].x, 51.01f);               // half of 0..100, plus the right edge's pixel

  dev().ClearRecords();
  GR_Draw_HealthBar(0, 0, 100, 10, 0, 0x111111, 0x0000FF, 0x00FF00, 0xFF0000, 0, true, true);
  GR_D3D_Flush();
  EXPECT_EQ(dev().draws.size(), 2u);  // background and border only
}

TEST_F(Primitives, UserPrimitivesHoldAtMost1001Vertices) {
  ASSERT_TRUE(GR_Draw_PrimitiveBegin(PT_LINESTRIP, -1));
  // One vertex more than fits: the last is ignored, and the 1001 before it still go out as one
  // draw.
  for (int i = 0; i < 1002; ++i) GR_Draw_Vertex(float(i), 0);
  EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), 1001);
  GR_Draw_PrimitiveEnd();
  EXPECT_EQ(Drawn(0, 24).size(), 1001u);

  dev().ClearRecords();
  // Begin accepts even an unknown kind, so only the missing draw shows that it was refused.
  ASSERT_TRUE(GR_Draw_PrimitiveBegin(7, -1));
  GR_Draw_Vertex(0, 0);
  GR_Draw_PrimitiveEnd();
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());  // no such kind
}

}  // namespace
