// Texture pages made all at once on the OpenGL device: whether their decoding began before the
// device opened, began for other pages, or begins when they are asked for, every page reads back
// as the same page made alone the plain way, damaged and foreign pages included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/graphics_startup.h"
#include "gfx/pixel_readback.h"
#include "gfx/texture_table.h"
#include "image_fixtures.h"

namespace {

using fixtures::Bytes;

Bytes RgbaPng(int w, int h, uint32_t seed) {
  fixtures::PngSpec s;
  s.width = w;
  s.height = h;
  s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (int i = 0; i < w * h * 4; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s.rows.push_back(uint8_t(seed >> 24));
  }
  return fixtures::EncodePng(s);
}

// More pages than decode at once, so later ones take the staging areas of earlier ones (of the
// same size, and of another size); one cut short, one that is no image at all.
std::vector<Bytes> Pages() {
  std::vector<Bytes> pages = {RgbaPng(8, 8, 1), RgbaPng(5, 3, 2), RgbaPng(16, 4, 3), RgbaPng(8, 8, 4),
                              RgbaPng(8, 8, 5), RgbaPng(3, 7, 6), RgbaPng(8, 8, 7), {}};
  pages[6].resize(pages[6].size() / 2);
  pages[7] = Bytes(64, 0x5A);
  return pages;
}

std::vector<TexturePageImage> Images(std::vector<Bytes>& pages) {
  std::vector<TexturePageImage> images;
  for (Bytes& p : pages) images.push_back({p.data(), uint32_t(p.size()), true});
  return images;
}

// What a texture reads back as: its size and pixels, or "none" when it cannot be read.
std::string Contents(int id) {
  const TextureEntry* e = GR_Texture_GetEntry(id);
  if (e == nullptr) return "none";
  const int w = e->width, h = e->height;
  std::vector<uint32_t> px(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  if (w <= 0 || h <= 0 || !GR_ReadTextureIdPixels(id, 0, 0, w, h, px.data())) return "none";
  std::string out = std::to_string(w) + "x" + std::to_string(h) + ":";
  for (uint32_t p : px) out += std::to_string(p) + ",";
  return out;
}

TEST(TexturePageLoadGl, PagesReadBackAsEachMadeAloneHoweverTheirDecodingBegan) {
  std::vector<Bytes> pages = Pages(), others = {RgbaPng(8, 8, 9), RgbaPng(4, 4, 10)};
  const std::vector<TexturePageImage> images = Images(pages), otherImages = Images(others);
  const int32_t n = int32_t(images.size());

  // Begun before the device opens, as the runner's start does.
  GR_Texture_StartChunks(images.data(), n);
  ASSERT_TRUE(GR_Startup_OpenWindow(1024, 640, 0, "Quorvex"));
  std::vector<int32_t> early(images.size(), -1);
  GR_Texture_CreateFromChunks(images.data(), n, early.data());

  std::vector<std::string> plain;
  for (const TexturePageImage& page : images) {
    Bytes copy(page.data, page.data + page.size);
    plain.push_back(Contents(GR_Texture_CreateFromChunk(copy.data(), uint32_t(copy.size()), 0, true)));
  }
  ASSERT_NE(plain[0], "none");

  // Begun for other pages, and not begun at all.
  std::vector<int32_t> switched(images.size(), -1), late(images.size(), -1);
  GR_Texture_StartChunks(otherImages.data(), int32_t(otherImages.size()));
  GR_Texture_CreateFromChunks(images.data(), n, switched.data());
  GR_Texture_CreateFromChunks(images.data(), n, late.data());

  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_EQ(Contents(early[i]), plain[i]);
    EXPECT_EQ(Contents(switched[i]), plain[i]);
    EXPECT_EQ(Contents(late[i]), plain[i]);
  }
  GR_Texture_FreeAll();
  Texture_State() = TextureTableState();
  GR_Startup_Close();
}

}  // namespace
