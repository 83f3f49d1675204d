// TrueType text on the OpenGL device: a line with more distinct glyphs than the glyph page has
// slots reads back exactly as the same glyphs drawn one at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/font_table.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/pixel_readback.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

constexpr int kW = 1024, kH = 640;

// Opens one window for the whole suite and, for each test, sets up the font table to load fonts
// from disk. A test draws between BeginFrame and EndFrame, and EndFrame hands back the frame's
// pixels, so two ways of drawing the same text can be compared.
class FontGl : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(GR_Startup_OpenWindow(kW, kH, 0, "Quorvex")); }
  static void TearDownTestSuite() { GR_Startup_Close(); }
  void SetUp() override {
    FontServices s;
    s.readFile = [](const char* name, std::vector<uint8_t>* data, std::string*) {
      std::ifstream in(name, std::ios::binary);
      if (!in) return false;
      data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return true;
    };
    Font_SetServices(s);
    Font_Init();
  }
  void TearDown() override {
    Font_Shutdown();
    Font_SetServices(FontServices{});
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
  }
  static void BeginFrame() {
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_SetView(0, 0, kW, kH, 0);
    GR_D3D_SetViewport(0, 0, kW, kH);
    GR_D3D_SetBlendMode(0);
    Graphics::Clear(0xFF000000, 1, 0, 1);
  }
  // The screen's pixels (B, G, R, A bytes) of the frame drawn so far; the frame then ends.
  static std::vector<uint8_t> EndFrame() {
    // Quads still waiting in the batch would be missing from the pixels, so they are sent first.
    GR_D3D_Flush();
    std::vector<uint8_t> out;
    // When the read gives nothing the vector stays empty, which the test refuses.
    if (uint8_t* p = GR_ReadScreenPixels(kW, kH, 0, 0, kW, kH)) {
      out.assign(p, p + size_t(kW) * kH * 4);
      GR_FreeReadPixels(p);
    }
    GR_D3D_EndFrame(true);
    return out;
  }
};

TEST_F(FontGl, ALineWiderThanTheGlyphPageReadsBackLikeItsGlyphsOneByOne) {
  const CFontQV* f = Font_Data(Font_Add("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 90, false, false, 32, 127));
  ASSERT_NE(f, nullptr);
  const int32_t slots = f->GlyphSlots();
  ASSERT_GT(slots, 0);
  std::vector<uint16_t> line;
  // Takes six more characters than there are slots, so at least six glyphs must take over a slot
  // used earlier in the same line. Characters with no advance are skipped.
  for (uint16_t c = 'A'; line.size() < size_t(slots) + 6; ++c)
    if (f->GetCharShift(c) > 0) line.push_back(c);
  line.push_back(0);
  const float scale = 0.5f, x0 = 10, y0 = 100;

  BeginFrame();
  f->DrawTextTransformed(x0, y0, line.data(), scale, scale, 0, 0xFFFFFF, 1);
  const std::vector<uint8_t> whole = EndFrame();

  BeginFrame();
  float x = x0;
  for (size_t i = 0; line[i] != 0; ++i) {
    const uint16_t one[2] = {line[i], 0};
    f->DrawTextTransformed(x, y0, one, scale, scale, 0, 0xFFFFFF, 1);
    // Each glyph is drawn before the next can overwrite its slot, which makes this frame the
    // reference.
    GR_D3D_Flush();
    // A shift of 60 at scale 0.5 moves the next glyph 30 pixels on.
    x += float(f->GetCharShift(line[i])) * scale;
  }
  const std::vector<uint8_t> single = EndFrame();

  ASSERT_EQ(whole.size(), single.size());
  ASSERT_FALSE(whole.empty());
  size_t inked = 0, different = 0;
  for (size_t i = 0; i < whole.size(); i += 4) {
    inked += whole[i + 1] > 128;
    // Blue, green and red may each differ by 2; alpha is left out.
    for (size_t k = 0; k < 3; ++k) different += std::abs(int(whole[i + k]) - int(single[i + k])) > 2;
  }
  // Two blank frames would match as well, so enough bright pixels must be there.
  EXPECT_GT(inked, 1000u);
  EXPECT_EQ(different, 0u);
}

}  // namespace
