// Packing images onto texture pages: every image comes back whole from its trimmed rectangle and
// target offsets, stored rectangles never touch, identical pictures share a place, and pages are
// the smallest powers of two that hold what is on them.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvpack/image_pack.h"
#include "qvpack/model.h"

namespace {

using qvpack::Image;

// A w x h image, transparent but for the pixels that `paint` colours.
template <typename F>
Image Paint(int w, int h, F paint) {
  Image im;
  im.width = w;
  im.height = h;
  im.rgba.assign(size_t(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) paint(x, y, &im.rgba[(size_t(y) * w + x) * 4]);
  return im;
}

Image Blob(int w, int h, int x0, int y0, int x1, int y1, uint8_t seed) {
  return Paint(w, h, [=](int x, int y, uint8_t* p) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return;
    p[0] = uint8_t(x * 7 + seed);
    p[1] = uint8_t(y * 13);
    p[2] = seed;
    p[3] = uint8_t(128 + (x + y) % 128);
  });
}

struct Packed {
  qvpack::GameData data;
  std::vector<int32_t> entries;
  std::vector<Image> pages;
};

Packed Pack(const std::vector<Image>& images, int maxSize, bool trim = true) {
  Packed p;
  std::string error;
  p.entries = qvpack::PackImages(images, maxSize, &p.data, &error, trim);
  EXPECT_EQ(error, "");
  for (const qvpack::TexturePage& page : p.data.texturePages) {
    Image im;
    // Decoded the way qvpack reads its inputs, through a file.
    const std::string path = "page.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(page.png.data(), 1, page.png.size(), f);
    std::fclose(f);
    EXPECT_TRUE(qvpack::LoadPng(path, &im, &error)) << error;
    p.pages.push_back(im);
  }
  return p;
}

// The whole image an entry shows: its rectangle placed at its target offsets.
Image Rebuild(const Packed& p, int32_t entry) {
  const qvpack::TexturePageEntry& e = p.data.texturePageEntries.at(size_t(entry));
  const Image& page = p.pages.at(size_t(e.page));
  Image im = Paint(e.boundingWidth, e.boundingHeight, [](int, int, uint8_t*) {});
  for (int y = 0; y < e.height; ++y)
    for (int x = 0; x < e.width; ++x)
      std::memcpy(&im.rgba[(size_t(e.targetY + y) * im.width + e.targetX + x) * 4],
                  &page.rgba[(size_t(e.y + y) * page.width + e.x + x) * 4], 4);
  return im;
}

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

TEST(QvpackPages, TrimmedImagesComeBackWholeAndNeverTouch) {
  std::vector<Image> images = {
      Blob(64, 64, 20, 10, 30, 50, 1),   // in the middle: a pixel of margin each side
      Blob(64, 64, 0, 0, 63, 63, 2),     // fills its canvas: nothing to trim
      Blob(40, 90, 0, 80, 5, 89, 3),     // touches two edges
      Blob(16, 16, 99, 99, 99, 99, 4),   // empty
      Blob(300, 20, 10, 2, 290, 17, 5),  // wide
      Blob(64, 64, 20, 10, 30, 50, 1),   // the first again
  };
  for (bool trim : {true, false}) {
    SCOPED_TRACE(trim ? "trimmed" : "whole");
    Packed p = Pack(images, 512, trim);
    ASSERT_EQ(p.entries.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      Image back = Rebuild(p, p.entries[i]);
      EXPECT_EQ(back.width, images[i].width);
      EXPECT_EQ(back.height, images[i].height);
      EXPECT_TRUE(back.rgba == images[i].rgba) << "image " << i;
    }
    // The stored rectangle of each place, grown by the gutter, overlaps no other and stays on
    // its page; the gutters are zero.
    const auto& es = p.data.texturePageEntries;
    for (size_t i = 0; i < es.size(); ++i) {
      const Image& page = p.pages[size_t(es[i].page)];
      EXPECT_TRUE(IsPowerOfTwo(page.width) && IsPowerOfTwo(page.height));
      EXPECT_GE(es[i].x, 1);
      EXPECT_GE(es[i].y, 1);
      EXPECT_LE(es[i].x + es[i].width, page.width - 1);
      EXPECT_LE(es[i].y + es[i].height, page.height - 1);
      for (int x = es[i].x - 1; x <= es[i].x + es[i].width; ++x)
        for (int y : {es[i].y - 1, es[i].y + es[i].height}) EXPECT_EQ(page.rgba[(size_t(y) * page.width + x) * 4 + 3], 0);
      for (size_t j = 0; j < i; ++j) {
        if (es[i].page != es[j].page || (es[i].x == es[j].x && es[i].y == es[j].y)) continue;
        bool apart = es[i].x + es[i].width + 1 <= es[j].x || es[j].x + es[j].width + 1 <= es[i].x ||
                     es[i].y + es[i].height + 1 <= es[j].y || es[j].y + es[j].height + 1 <= es[i].y;
        EXPECT_TRUE(apart) << "entries " << j << " and " << i;
      }
    }
    // The repeated image shares the first one's place.
    EXPECT_EQ(es[size_t(p.entries[5])].x, es[size_t(p.entries[0])].x);
    EXPECT_EQ(es[size_t(p.entries[5])].y, es[size_t(p.entries[0])].y);
  }
  // Trimmed: the blob in the middle keeps itself and one pixel around; the empty image one pixel.
  Packed p = Pack(images, 512);
  const qvpack::TexturePageEntry& middle = p.data.texturePageEntries[size_t(p.entries[0])];
  EXPECT_EQ(middle.targetX, 19);
  EXPECT_EQ(middle.targetY, 9);
  EXPECT_EQ(middle.width, 13);
  EXPECT_EQ(middle.height, 43);
  EXPECT_EQ(middle.boundingWidth, 64);
  const qvpack::TexturePageEntry& empty = p.data.texturePageEntries[size_t(p.entries[3])];
  EXPECT_EQ(empty.width * empty.height, 1);
}

// The page size follows what is stored: trimmed frames that would need a page of 1024 x 512
// whole fit a much smaller one, and more than fits one page opens another.
TEST(QvpackPages, PagesAreAsSmallAsTheirContent) {
  std::vector<Image> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Blob(256, 256, 100, 40 + i, 140, 200, uint8_t(i)));
  Packed whole = Pack(frames, 4096, false);
  Packed trimmed = Pack(frames, 4096);
  int64_t wholePixels = 0, trimmedPixels = 0;
  for (const Image& pg : whole.pages) wholePixels += int64_t(pg.width) * pg.height;
  for (const Image& pg : trimmed.pages) trimmedPixels += int64_t(pg.width) * pg.height;
  EXPECT_GE(wholePixels, 8 * 258 * 258);
  EXPECT_LE(trimmedPixels, 512 * 256);  // eight rectangles of about 43 x 163

  std::vector<Image> many(5, Blob(100, 100, 0, 0, 99, 99, 9));
  for (int i = 0; i < 5; ++i) many[size_t(i)].rgba[0] = uint8_t(i + 1);  // five different pictures
  Packed paged = Pack(many, 128);
  EXPECT_EQ(paged.pages.size(), 5u);

  std::string error;
  qvpack::GameData g;
  EXPECT_TRUE(qvpack::PackImages({Blob(200, 10, 0, 0, 199, 9, 1)}, 128, &g, &error).empty());
  EXPECT_EQ(error, "an image of 200 x 10 does not fit a page of 128");
}

}  // namespace
