// What a game draws most, on the OpenGL device, compared with reviewed pictures (tests/golden):
// sprite frames from a texture page (plain, scaled, rotated, tinted, blended, a part of a trimmed
// frame, tiled), text in the built-in font and in a TrueType font (one line with more distinct
// glyphs than the glyph page holds), and the 2-D primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/texture_page_entry.h"
#include "gfx/draw_primitives.h"
#include "gfx/font.h"
#include "gfx/font_table.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/render_state_cache.h"
#include "gfx/text.h"
#include "gfx/texture_page_draw.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "support/golden_image.h"

using namespace gfx;

namespace {

constexpr int kW = 1024, kH = 640;
constexpr float kPi = 3.14159265f;
// Script colours, 0xBBGGRR.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF,
                   kOrange = 0x0080FF, kGrey = 0x808080;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A 64 x 64 page, opaque magenta (any texel read from outside a frame shows), holding a 32 x 32
// frame at (16, 16): red, green, blue and yellow quarters in a white border, a black mark near its
// top-left corner. Pixels are 0xAARRGGBB words.
std::vector<uint32_t> QuartersPage() {
  std::vector<uint32_t> page(64 * 64, 0xFFFF00FF);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t c = y < 16 ? (x < 16 ? 0xFFFF0000 : 0xFF00FF00) : (x < 16 ? 0xFF0000FF : 0xFFFFFF00);
      if (x == 0 || y == 0 || x == 31 || y == 31) c = 0xFFFFFFFF;
      if (x >= 3 && x < 7 && y >= 3 && y < 7) c = 0xFF000000;
      page[size_t(y + 16) * 64 + size_t(x + 16)] = c;
    }
  return page;
}

// A white disc, opaque in the middle and fading to transparent at its rim, 32 x 32.
std::vector<uint32_t> SoftDisc() {
  std::vector<uint32_t> disc(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float d = std::hypot(x + 0.5f - 16, y + 0.5f - 16) / 16;
      const uint32_t a = d >= 1 ? 0 : uint32_t(255 * std::min(1.0f, 2 * (1 - d)));
      disc[size_t(y) * 32 + size_t(x)] = a << 24 | 0xFFFFFF;
    }
  return disc;
}

class DrawingGolden : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(GR_Startup_OpenWindow(kW, kH, 0, "Quorvex")); }
  static void TearDownTestSuite() { GR_Startup_Close(); }
  void SetUp() override {
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_SetViewport(0, 0, kW, kH);
    GR_D3D_SetView(0, 0, kW, kH, 0);
    GR_D3D_SetBlendMode(0);
    GR_SetDrawColour(kWhite);
    GR_SetDrawAlpha(1);
    Graphics::Clear(0xFF202020, 1, 0, 7);  // dark grey: black and transparent texels both show
  }
  void TearDown() override {
    GR_D3D_SetBlendMode(0);
    GR_D3D_EndFrame(true);
    GR_Text_SetFont(-1);
    GR_Text_SetHAlign(0);
    GR_Text_SetVAlign(0);
    GR_Text_SetFontLookup(nullptr);
    GR_Text_FreeDefaultFont();
    Font_Shutdown();
    Font_SetServices(FontServices{});
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
  }
  static void ExpectScreen(const char* name, int w, int h, int strayPixels) {
    GR_D3D_Flush();
    EXPECT_TRUE(qvtest::MatchesGolden(name, qvtest::ReadScreen(kW, kH, 0, 0, w, h), {8, strayPixels}));
  }
  // TrueType fonts read from the file system.
  static void UseFontFiles() {
    FontServices s;
    s.readFile = [](const char* name, std::vector<uint8_t>* data, std::string*) {
      std::ifstream in(name, std::ios::binary);
      if (!in) return false;
      data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return true;
    };
    Font_SetServices(s);
    Font_Init();
    GR_Text_SetFontLookup([](int32_t index) -> const CFontQV* { return Font_Data(index); });
  }
};

TEST_F(DrawingGolden, SpriteFrames) {
  const std::vector<uint32_t> page = QuartersPage(), disc = SoftDisc();
  // The frame trimmed out of a 48 x 48 image with an 8-pixel transparent margin.
  TexturePageEntry quarters;
  quarters.x = quarters.y = 16;
  quarters.width = quarters.height = quarters.targetWidth = quarters.targetHeight = 32;
  quarters.targetX = quarters.targetY = 8;
  quarters.boundingWidth = quarters.boundingHeight = 48;
  quarters.texture = int16_t(GR_Texture_CreateFromPixels(64, 64, page.data()));
  TexturePageEntry soft;
  soft.width = soft.height = soft.targetWidth = soft.targetHeight = soft.boundingWidth = soft.boundingHeight = 32;
  soft.texture = int16_t(GR_Texture_CreateFromPixels(32, 32, disc.data()));
  ASSERT_TRUE(GR_Texture_Exists(quarters.texture) && GR_Texture_Exists(soft.texture));

  // Top row: plain at (0, 0) (frame at 8..39), scaled 2 x 1.5 about the origin (24, 24), turned a
  // quarter anticlockwise, turned 30 degrees, tinted red at half alpha over the grey.
  ASSERT_TRUE(TPE_Draw(&quarters, 0, 0));
  ASSERT_TRUE(TPE_DrawExt(&quarters, 24, 24, 100, 40, 2, 1.5f, 0, kWhite, 1));
  ASSERT_TRUE(TPE_DrawExt(&quarters, 24, 24, 190, 40, 1, 1, kPi / 2, kWhite, 1));
  ASSERT_TRUE(TPE_DrawExt(&quarters, 24, 24, 260, 40, 1, 1, kPi / 6, kWhite, 1));
  ASSERT_TRUE(TPE_DrawExt(&quarters, 24, 24, 330, 40, 1, -1, 0, kRed, 0.5f));  // flipped upside down too

  // Middle row: the soft disc over a frame, normally, tinted orange at half alpha, and added.
  ASSERT_TRUE(TPE_Draw(&quarters, 0, 80));
  ASSERT_TRUE(TPE_DrawExt(&soft, 16, 16, 24, 104, 1, 1, 0, kWhite, 1));
  ASSERT_TRUE(TPE_Draw(&quarters, 60, 80));
  ASSERT_TRUE(TPE_DrawExt(&soft, 16, 16, 84, 104, 1.5f, 1.5f, 0, kOrange, 0.5f));
  ASSERT_TRUE(TPE_Draw(&quarters, 120, 80));
  GR_D3D_SetBlendMode(1);
  ASSERT_TRUE(TPE_DrawExt(&soft, 16, 16, 144, 104, 1, 1, 0, kBlue, 1));
  GR_D3D_SetBlendMode(0);
  // A part of the full image from (4, 4), 24 x 16: four margin columns and rows, then the frame's
  // border and red quarter and the start of the green one, placed at (190, 90) and doubled.
  ASSERT_TRUE(TPE_DrawPart(&quarters, 4, 4, 24, 16, 190, 90, 2, 2, 0, kWhite, 1));

  // Bottom row: tiled across x = 0..300 from a frame placed at x 20 (so one tile starts left of
  // the area), half size; then tiled down the whole height in a column.
  ASSERT_TRUE(TPE_DrawTiled(&quarters, 0, 0, 20, 150, 0.5f, 0.5f, true, false, 0, 150, 300, 24, kWhite, 1));
  ASSERT_TRUE(TPE_DrawTiled(&quarters, 0, 0, 330, 130, 1, 1, false, true, 300, 0, 100, 240, kWhite, 1));
  ExpectScreen("sprite_frames", 400, 240, 16);
}

TEST_F(DrawingGolden, BuiltInFontText) {
  GR_Text_SetFont(-1);
  GR_SetDrawColour(kWhite);
  GR_Text_Draw(4, 4, "The quick brown fox jumps over the lazy dog. 0123456789", -1, -1);
  GR_Text_Draw(4, 24, "!\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~ \\# is a hash#and this a second line", -1, -1);
  GR_SetDrawColour(kYellow);
  GR_Text_Draw(40, 64, "Wrapped at 150 pixels: a few words that need three lines", -1, 150);
  GR_Text_DrawColour(200, 64, "Gradient left to right", -1, -1, kRed, kBlue, kBlue, kRed, 1);
  GR_Text_DrawTransformed(200, 84, "Twice the size", -1, -1, 2, 2, 0);
  GR_Text_SetHAlign(1);
  GR_SetDrawColour(kGreen);
  GR_Text_Draw(400, 124, "centred on x 400", -1, -1);
  GR_Text_SetHAlign(2);
  GR_Text_Draw(500, 144, "right-aligned at x 500", -1, -1);
  // Text angles are in degrees: a quarter turn anticlockwise, reading upwards from (10, 176).
  GR_Text_SetHAlign(0);
  GR_SetDrawColour(kWhite);
  GR_Text_DrawTransformed(10, 176, "turned", -1, -1, 1, 1, 90);
  ExpectScreen("builtin_font_text", 600, 180, 0);
}

TEST_F(DrawingGolden, TrueTypeText) {
  UseFontFiles();
  const int32_t small = Font_Add(kDejaVu, 14, false, false, 32, 127);
  const int32_t big = Font_Add(kDejaVu, 90, false, false, 32, 127);
  ASSERT_GE(small, 0);
  ASSERT_GE(big, 0);
  GR_Text_SetFont(small);
  GR_SetDrawColour(kWhite);
  GR_Text_Draw(4, 4, "Sphinx of black quartz, judge my vow. 0123456789 (\\#)", -1, -1);
  GR_Text_DrawColour(4, 26, "Gradient: yellow to green, top to bottom", -1, -1, kYellow, kYellow, kGreen, kGreen, 1);

  // Every capital letter in one line, more distinct glyphs than the 90-pixel page has slots.
  std::string letters;
  for (char c = 'A'; c <= 'Z'; ++c) letters += c;
  ASSERT_GT(letters.size(), size_t(Font_Data(big)->GlyphSlots()));
  GR_Text_SetFont(big);
  GR_Text_DrawTransformed(4, 50, letters.c_str(), -1, -1, 0.3f, 0.3f, 0);
  ExpectScreen("truetype_text", 520, 90, 20);
}

TEST_F(DrawingGolden, Primitives) {
  // Rectangles: filled, outlined, four-cornered gradient.
  GR_SetDrawColour(kRed);
  GR_Draw_Rectangle(10, 10, 59, 39, false);
  GR_SetDrawColour(kWhite);
  GR_Draw_Rectangle(70, 10, 119, 39, true);
  GR_Draw_RectangleColour(130, 10, 179, 39, kRed, kGreen, kBlue, kYellow, false);
  // A three-coloured triangle and a rounded rectangle beside them.
  GR_Draw_TriangleColour(190, 39, 210, 10, 230, 39, kRed, kGreen, kBlue, false);
  GR_SetDrawColour(kBlue);
  GR_Draw_RoundRect(240, 10, 289, 39, 12, 12, false);
  GR_SetDrawColour(kWhite);
  GR_Draw_RoundRect(240, 10, 289, 39, 12, 12, true);
  // Circles: filled, outlined, centre-to-edge colours, a coarse one of 8 segments; an ellipse.
  GR_SetDrawColour(kGreen);
  GR_Draw_Circle(30, 80, 20, false);
  GR_SetDrawColour(kWhite);
  GR_Draw_Circle(80, 80, 20, true);
  GR_Draw_CircleColour(130, 80, 20, kWhite, kBlue, false);
  GR_SetCirclePrecision(8);
  GR_SetDrawColour(kYellow);
  GR_Draw_Circle(180, 80, 20, false);
  GR_ResetCirclePrecision();
  GR_SetDrawColour(kOrange);
  GR_Draw_Ellipse(210, 65, 269, 95, true);
  // Lines: thin horizontal, vertical and diagonal, a thick one with two colours, an arrow.
  GR_SetDrawColour(kWhite);
  GR_Draw_Line(10, 120, 100, 120);
  GR_Draw_Line(10, 125, 10, 160);
  GR_Draw_Line(20, 130, 100, 160);
  GR_Draw_LineWidthColour(120, 120, 220, 160, 6, kRed, kYellow);
  GR_Draw_Arrow(230, 140, 290, 140, 12);
  // Health bars: 70% left to right with back and border, 30% bottom to top without either.
  GR_Draw_HealthBar(10, 180, 109, 195, 70, kGrey, kRed, kYellow, kGreen, 0, true, true);
  GR_Draw_HealthBar(120, 170, 135, 229, 30, kGrey, kRed, kYellow, kGreen, 3, false, false);
  // A raised button: a silver face (the draw colour) in light top and left edges, dark ones below
  // and right.
  GR_SetDrawColour(0xC0C0C0);
  GR_Draw_Button(10, 205, 69, 229, true);
  GR_SetDrawColour(kWhite);
  // User primitives: a colour fan (a hexagon, white centre) and a line strip.
  ASSERT_TRUE(GR_Draw_PrimitiveBegin(6, -1));
  GR_Draw_VertexColour(200, 205, kWhite, 1);
  for (int i = 0; i <= 6; ++i) {
    const float a = float(i) * kPi / 3;
    GR_Draw_VertexColour(200 + 25 * std::cos(a), 205 + 25 * std::sin(a), i % 2 ? kBlue : kRed, 1);
  }
  GR_Draw_PrimitiveEnd();
  ASSERT_TRUE(GR_Draw_PrimitiveBegin(3, -1));
  for (int i = 0; i < 6; ++i) GR_Draw_VertexColour(240 + 10 * float(i), i % 2 ? 185 : 225, kGreen, 1);
  GR_Draw_PrimitiveEnd();
  ExpectScreen("primitives", 300, 240, 24);
}

}  // namespace
