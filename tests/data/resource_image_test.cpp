// Sprites and backgrounds loaded from image files at run time: strips cut into frames, masks and
// boxes from alpha, background removal, the texture-size clamp, own textures freed with them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data/background.h"
#include "data/file_sandbox.h"
#include "data/resource_loaders.h"
#include "data/sprite.h"
#include "data/texture_pages.h"
#include "support/capture_console.h"

namespace {

// Test image files: "IMG", width, height (one byte each), then width x height 32-bit pixels.
bool FakeDecode(const void* data, uint32_t size, uint32_t** pixels, int* w, int* h) {
  auto* b = static_cast<const uint8_t*>(data);
  if (size < 5 || std::memcmp(b, "IMG", 3) != 0) return false;
  *w = b[3];
  *h = b[4];
  if (size != 5u + 4u * *w * *h) return false;
  *pixels = new uint32_t[static_cast<size_t>(*w) * *h];
  std::memcpy(*pixels, b + 5, 4u * *w * *h);
  return true;
}
void FakeFree(uint32_t* p) { delete[] p; }

int g_made = 0, g_freed = 0;

class ResourceImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qv_resimg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((dir_ / "data.win").c_str());
    TexturePageHooks h;
    h.decodeImage = FakeDecode;
    h.freeImage = FakeFree;
    h.createFromPixels = [](int32_t, int32_t, const uint32_t*) { return 100 + g_made++; };
    h.freeTexture = [](int32_t) { ++g_freed; };
    h.maxTextureSize = 64;
    TexturePages_SetHooks(h);
    g_made = g_freed = 0;
    Resources_ReleaseAll();
  }
  void TearDown() override {
    Resources_ReleaseAll();
    TexturePages_SetHooks(TexturePageHooks());
    LoadSave_ResetPlaces();
    std::filesystem::remove_all(dir_);
  }
  void Write(const char* name, int w, int h, const std::vector<uint32_t>& pixels) {
    std::ofstream f(dir_ / name, std::ios::binary);
    const uint8_t head[] = {'I', 'M', 'G', static_cast<uint8_t>(w), static_cast<uint8_t>(h)};
    f.write(reinterpret_cast<const char*>(head), 5);
    f.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
  }
  std::filesystem::path dir_;
};

constexpr uint32_t O = 0xFF112233u;  // opaque
constexpr uint32_t T = 0x00000000u;  // transparent

TEST_F(ResourceImageTest, StripBecomesFramesWithMasksBoxAndTextures) {
  // Two 4 x 2 frames side by side.
  Write("strip.img", 8, 2, {T, O, T, T, T, T, T, T,  //
                            T, T, T, T, T, T, O, T});
  const int32_t before = Sprite_Count();
  EXPECT_EQ(Sprite_Add("missing.img", 2, true, false, false, 0, 0), -1);
  EXPECT_EQ(Sprite_Count(), before);  // the slot is removed again
  const int32_t s = Sprite_Add("strip.img", 2, true, false, false, 1, 1);
  ASSERT_GE(s, 0);
  const CSprite* sp = Sprite_Data(s);
  EXPECT_EQ(sp->frameCount, 2);
  EXPECT_EQ(sp->width, 4);
  EXPECT_EQ(sp->height, 2);
  EXPECT_EQ(g_made, 2);
  EXPECT_EQ(sp->FrameEntry(1)->texture, 101);
  EXPECT_EQ(sp->FrameEntry(1)->targetWidth, 4);
  // The box is the union of the frames' opaque pixels: (1, 0) and (2, 1).
  EXPECT_EQ(sp->bbox.left, 1);
  EXPECT_EQ(sp->bbox.top, 0);
  EXPECT_EQ(sp->bbox.right, 2);
  EXPECT_EQ(sp->bbox.bottom, 1);
  ASSERT_EQ(sp->masks.size(), 2u);
  EXPECT_TRUE(sp->MaskSolid(sp->masks[0].data(), 1, 0));
  EXPECT_TRUE(sp->MaskSolid(sp->masks[1].data(), 2, 1));
  EXPECT_FALSE(sp->MaskSolid(sp->masks[1].data(), 1, 0));
  // A copy makes its own textures; deleting frees them.
  const int32_t copy = Sprite_Duplicate(s);
  EXPECT_EQ(g_made, 4);
  EXPECT_NE(Sprite_Data(copy)->FrameEntry(0), sp->FrameEntry(0));
  EXPECT_TRUE(Sprite_Delete(s));
  EXPECT_EQ(g_freed, 2);
  // A URL gives a slot at once; its image comes with the download.
  const int32_t url = Sprite_Add("https://example.invalid/a.png", 1, true, false, false, 0, 0);
  EXPECT_TRUE(Sprite_Exists(url));
  EXPECT_FALSE(Sprite_Replace(url, "https://example.invalid/a.png", 1, true, false, false, 0, 0));
}

TEST_F(ResourceImageTest, RemovingTheBackgroundKeysTheBottomLeftColour) {
  constexpr uint32_t M = 0x00FF00FFu;  // magenta, alpha ignored without keep-alpha
  Write("key.img", 2, 2, {O, M, M, O});
  const int32_t s = Sprite_Add("key.img", 1, true, true, false, 0, 0);
  ASSERT_GE(s, 0);
  const CSprite* sp = Sprite_Data(s);
  // Magenta pixels are transparent and take a neighbour's colour.
  EXPECT_EQ(sp->bitmaps[0].pixels[1], O & 0x00FFFFFFu);
  EXPECT_EQ(sp->bitmaps[0].pixels[0], O);
  EXPECT_EQ(sp->masks[0], (std::vector<uint8_t>{0x80, 0x40}));  // rows "#." and ".#", a bit a pixel
}

TEST_F(ResourceImageTest, PreciseMaskKindHonoursTheTolerance) {
  Write("alpha.img", 3, 1, {0x10FFFFFFu, 0x80FFFFFFu, 0xFFFFFFFFu});
  const int32_t s = Sprite_Add("alpha.img", 1, true, false, false, 0, 0);
  ASSERT_GE(s, 0);
  CSprite* sp = Sprite_Data(s);
  // One row of three pixels, a bit a pixel from the top bit.
  EXPECT_EQ(sp->masks[0], (std::vector<uint8_t>{0xE0}));  // any alpha on load
  sp->CollisionMask(true, SPRITE_BBOX_FULL, SpriteBox{}, SPRITE_MASK_PRECISE, 0x80);
  EXPECT_EQ(sp->masks[0], (std::vector<uint8_t>{0x20}));  // alpha above the tolerance
  sp->CollisionMask(true, SPRITE_BBOX_FULL, SpriteBox{}, SPRITE_MASK_PRECISE, 0);
  EXPECT_EQ(sp->masks[0], (std::vector<uint8_t>{0xE0}));
}

TEST_F(ResourceImageTest, MergeAppendsResizedFrames) {
  Write("big.img", 4, 4, std::vector<uint32_t>(16, O));
  Write("small.img", 2, 2, {O, T, T, O});
  const int32_t a = Sprite_Add("big.img", 1, true, false, false, 0, 0);
  const int32_t b = Sprite_Add("small.img", 1, true, false, false, 0, 0);
  bool dst = false, src = false;
  ASSERT_TRUE(Sprite_Data(a)->Merge(*Sprite_Data(b), &dst, &src));
  EXPECT_TRUE(dst && src);
  const CSprite* sp = Sprite_Data(a);
  ASSERT_EQ(sp->frameCount, 2);
  EXPECT_EQ(sp->bitmaps[1].width, 4);
  EXPECT_EQ(sp->bitmaps[1].pixels[0], O);
  EXPECT_EQ(sp->bitmaps[1].pixels[2], T);   // from source (1, 0)
  EXPECT_EQ(sp->bitmaps[1].pixels[15], O);  // from source (1, 1)
  EXPECT_EQ(sp->FrameEntry(1)->width, 4);
  CSprite gameData;
  TexturePageEntry entry;
  gameData.entries.push_back(&entry);
  gameData.frameCount = 1;
  EXPECT_FALSE(gameData.Merge(*Sprite_Data(b), &dst, &src));
  EXPECT_FALSE(dst);
}

TEST_F(ResourceImageTest, GradientsAndAlphaFromAnotherImage) {
  // Script colours are 0xBBGGRR: red 0x0000FF to blue 0xFF0000.
  ResourceImage g = ResourceImage_Gradient(2, 1, 0x0000FF, 0xFF0000, 0);
  EXPECT_EQ(g.pixels[0], 0xFFFF0000u);  // opaque red as a texture pixel
  EXPECT_EQ(g.pixels[1], 0xFF800080u);  // the midpoint, channels rounded
  EXPECT_EQ(ResourceImage_Gradient(0, 0, 1, 2, 9).pixels, (std::vector<uint32_t>{0xFF000000u}));

  ResourceImage a = ResourceImage_Gradient(2, 1, 0xFFFFFF, 0xFFFFFF, 0);
  ResourceImage grey;
  grey.width = 1;
  grey.height = 1;
  grey.pixels = {0xFF306090u};  // (0x30 + 0x60 + 0x90) / 3 = 0x60
  ResourceImage_SetAlphaFrom(&a, grey);
  EXPECT_EQ(a.pixels[0], 0x60FFFFFFu);
  EXPECT_EQ(a.pixels[1], 0xFFFFFFFFu);  // outside the other image

  const int32_t b = Background_CreateEmpty();
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_FALSE(Background_Data(b)->SetAlphaFromBackground(*Background_Data(b)));
  EXPECT_NE(log.text.find("Both bitmaps need to be duplicated first"), std::string::npos);
}

TEST_F(ResourceImageTest, OversizedBackgroundIsClampedToRed) {
  Write("wide.img", 100, 3, std::vector<uint32_t>(300, O));
  qvtest::CaptureConsole log(&Core_GeneralLog());
  const int32_t b = Background_Add("wide.img", false, false, false);
  ASSERT_GE(b, 0);
  const CBackground* bg = Background_Data(b);
  EXPECT_EQ(bg->width, 64);
  EXPECT_EQ(bg->height, 3);
  EXPECT_EQ(bg->bitmap.pixels[0], 0xFFFF0000u);
  EXPECT_NE(log.text.find("Error creating background: image width or height exceeds maximum texture size of 64"),
            std::string::npos);
  EXPECT_EQ(Background_Add("nothing.img", false, false, false), -1);
  EXPECT_TRUE(Background_Delete(b));
  EXPECT_EQ(g_freed, 1);
}

}  // namespace
