/*
 * Checks that BMP data in memory loads into TBitmap, that unusable data leaves the bitmap empty,
 * and that CBitmap32 builds, converts and edits 32-bit images correctly. File tests go through
 * Load, which wraps a byte block in a stream, and read single pixels back with PixelOf. Image
 * tests mostly start from FromPixels, which fills a TBitmap by hand and converts it to a
 * CBitmap32. Pixel values are written as 0xAARRGGBB, while colours passed to the CBitmap32 makers
 * have red in the low byte, so 0x0000FF there comes out as 0xFFFF0000.
 */
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

#include <memory>

#include "gfx/image_fixtures.h"

using fixtures::Bytes;

namespace {

// Returns the bitmap whether or not the load worked, so a caller has to ask HasImage() before it
// reads pixels.
std::unique_ptr<TBitmap> Load(const Bytes& file) {
  auto b = std::make_unique<TBitmap>();
  BitmapStream s{file.data(), file.size(), 0};
  b->LoadFromStream(&s);
  return b;
}

// Reads one pixel through Lock, which hands back row y in `row`. Format 6 takes 3 bytes a pixel
// and the other formats 4; the lowest address goes to the low byte, so the bytes 0, 0, 255 give
// 0xFF0000. The top byte is filled only for format 7 and stays 0 otherwise.
uint32_t PixelOf(TBitmap& b, int x, int y) {
  uint8_t* row = nullptr;
  int stride = 0;
  uint8_t* base = b.Lock(y, &row, &stride);
  EXPECT_NE(base, nullptr);
  const uint8_t* p = row + x * (b.GetPixelFormat() == 6 ? 3 : 4);
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  if (b.GetPixelFormat() == 7) v |= uint32_t(p[3]) << 24;
  return v;
}

// `px` lists the rows top first and must hold exactly w * h values, since its whole length is
// copied. One copy is enough because memory bitmaps have no padding between rows.
std::unique_ptr<CBitmap32> FromPixels(int w, int h, const std::vector<uint32_t>& px) {
  TBitmap t;
  t.SetPixelFormat(7);
  t.SetWidth(w);
  t.SetHeight(h);
  uint8_t* row = nullptr;
  int stride = 0;
  uint8_t* base = t.Lock(0, &row, &stride);
  std::memcpy(base, px.data(), px.size() * 4);
  return std::unique_ptr<CBitmap32>(CBitmap32::CreateFromBitmap32(t, false, false));
}

// ---- BMP files --------------------------------------------------------------------------------

TEST(TBitmapLoad, FilesOfEachDepthReadTopRowFirst) {
  // 3 x 2 images: top row red, green, blue; bottom row white, black, gray.
  Bytes rows24 = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  Bytes rows32;
  // The fourth byte is 0x7F on purpose: the checks on `img` below still expect alpha 0xFF, so this
  // byte must not be taken as the pixel's alpha.
  for (size_t i = 0; i < rows24.size(); i += 3) rows32.insert(rows32.end(), {rows24[i], rows24[i + 1], rows24[i + 2], 0x7F});
  // Four bytes an entry in the order blue, green, red, unused; entries 0 to 5 are the six colours
  // of the picture in reading order.
  Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 0};
  Bytes rows8 = {0, 1, 2, 3, 4, 5};
  // A 24-bit row of 3 pixels is 9 bytes, which a BMP file pads to 12. The negative height stores
  // the rows top first; both orders must read back as the same picture.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"24-bit padded", fixtures::EncodeBmp(3, 2, 24, rows24)},
               {"24-bit top-down", fixtures::EncodeBmp(3, -2, 24, rows24)},
               {"32-bit", fixtures::EncodeBmp(3, 2, 32, rows32)},
               {"8-bit palette", fixtures::EncodeBmp(3, 2, 8, rows8, palette)}};
  const uint32_t expect[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Load(c.file);
    ASSERT_TRUE(b->HasImage());
    ASSERT_EQ(b->GetWidth(), 3);
    ASSERT_EQ(b->GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelOf(*b, x, y) & 0xFFFFFF, expect[y][x]) << x << "," << y;
    std::unique_ptr<CBitmap32> img(CBitmap32::CreateFromBitmap(*b, false, false));
    ASSERT_TRUE(img->IsValid());
    EXPECT_EQ(img->Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(img->Pixel(2, 1), 0xFF808080u);
  }
}

TEST(TBitmapLoad, EightBitExpandsToOpaque32Bit) {
  // One entry only: blue 10, green 20, red 30, which is 0x1E140A once red is on top. Index 200 has
  // no entry and must become opaque black.
  Bytes palette = {10, 20, 30, 0};
  auto b = Load(fixtures::EncodeBmp(4, 1, 8, {0, 0, 0, 200}, palette));
  ASSERT_TRUE(b->HasImage());
  EXPECT_EQ(b->GetPixelFormat(), 7);
  EXPECT_EQ(PixelOf(*b, 0, 0), 0xFF1E140Au);
  EXPECT_EQ(PixelOf(*b, 3, 0), 0xFF000000u);  // index past the file's palette
}

TEST(TBitmapLoad, HeadersThatDisagreeWithTheBlockLeaveItEmpty) {
  Bytes good = fixtures::EncodeBmp(5, 3, 24, Bytes(5 * 3 * 3, 1));
  // Damages one field in a fresh copy of the good file, so each case fails for its own reason
  // alone.
  auto with = [&](size_t at, uint32_t v) {
    Bytes b = good;
    fixtures::Put32(b, at, v);
    return b;
  };
  // Some of the numbers: pixel offset 20 lies past the 14-byte file header but still inside the
  // info header, 0xFFFFFFFB is -5 as a signed width, and a height of 3000 asks for far more rows
  // than the three stored.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"truncated pixels", Bytes(good.begin(), good.end() - 4)},
               {"offset past the end", with(10, 0x7FFFFFF0)},
               {"offset inside the header", with(10, 20)},
               {"huge width", with(18, 0x40000000)},
               {"negative width", with(18, 0xFFFFFFFB)},
               {"zero height", with(22, 0)},
               {"height past the block", with(22, 3000)},
               {"odd bit count", with(28, 7)},
               {"run-length compressed", with(30, 1)},
               {"small info header", with(14, 12)},
               {"header size past the block", with(14, 0x10000000)},
               {"no signature", Bytes{'X', 'M', 0, 0}},
               {"only the signature", Bytes{'B', 'M'}},
               {"empty", Bytes{}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Load(c.file);
    EXPECT_FALSE(b->HasImage());
    // Converting an empty bitmap still returns an object; IsValid() is what reports that it holds
    // no picture.
    std::unique_ptr<CBitmap32> img(CBitmap32::CreateFromBitmap(*b, false, false));
    EXPECT_FALSE(img->IsValid());
  }
}

TEST(TBitmapLoad, RowsOfMemoryBitmapsAreUnpadded) {
  TBitmap t;
  t.SetPixelFormat(6);
  t.SetWidth(5);
  t.SetHeight(2);
  // 5 pixels of 3 bytes, not rounded up to 16 as a row in a BMP file would be.
  EXPECT_EQ(t.GetStride(), 15);
  TBitmap copy;
  uint8_t* row = nullptr;
  int stride = 0;
  // Lock returns the start of the whole image even when asked for row 1, so index 15 is one full
  // stride further on.
  t.Lock(1, &row, &stride)[15] = 0xAB;  // row 1, first byte
  copy.Assign(t);
  ASSERT_TRUE(copy.HasImage());
  EXPECT_EQ(copy.GetWidth(), 5);
  EXPECT_EQ(PixelOf(copy, 0, 1) & 0xFF, 0xABu);
}

TEST(BitmapLoaderTest, HandsOutOneFrame) {
  const uint32_t px[2] = {0x11223344, 0x55667788};
  std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(px, 2, 1));
  ASSERT_NE(loader, nullptr);
  EXPECT_FALSE(loader->IsAnimated());
  EXPECT_EQ(loader->GetFrameCount(), 1);
  EXPECT_EQ(loader->GetFrame(1), nullptr);
  // The caller owns the frame it is given. Index 0 is the only valid one here; index 1 gave null
  // above.
  std::unique_ptr<TBitmap> frame(loader->GetFrame(0));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetWidth(), 2);
  EXPECT_EQ(PixelOf(*frame, 1, 0), 0x55667788u);
  std::unique_ptr<CBitmap32> img(CBitmap32::CreateFromBitmap32(*frame, false, false));
  EXPECT_EQ(img->Pixel(0, 0), 0x11223344u);
}

// ---- CBitmap32 --------------------------------------------------------------------------------

TEST(CBitmap32Passes, RemoveBackgroundKeysTheBottomLeftColourAndBleeds) {
  const uint32_t M = 0xFFFF00FF, G = 0xFF00FF00;
  // Rows are top first, so the bottom-left pixel is the third value, M. Both M pixels lose their
  // alpha and take the RGB of the green beside them, while the green pixels stay as they were.
  auto img = FromPixels(2, 2, {M, G, M, G});
  img->RemoveBackground();
  EXPECT_EQ(img->Pixel(0, 0), 0x0000FF00u);
  EXPECT_EQ(img->Pixel(0, 1), 0x0000FF00u);
  EXPECT_EQ(img->Pixel(1, 0), G);
}

TEST(CBitmap32Passes, SmoothingLowersTheNeighboursOfATransparentPixel) {
  std::vector<uint32_t> px(9, 0xFF102030);
  // Only the centre is transparent, so each of the other eight pixels, corners included, touches
  // exactly one transparent pixel and drops once from 0xFF to 0xDF. The centre stays at 0.
  px[4] = 0x00102030;
  TBitmap t;
  t.SetPixelFormat(7);
  t.SetWidth(3);
  t.SetHeight(3);
  uint8_t* row = nullptr;
  int stride = 0;
  std::memcpy(t.Lock(0, &row, &stride), px.data(), 36);
  // Background removal keys on the bottom-left colour, so go through the passes directly.
  std::unique_ptr<CBitmap32> img(CBitmap32::CreateFromBitmap32(t, false, false));
  img->SmoothEdges();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(img->GetData()[i] >> 24, i == 4 ? 0u : 0xDFu) << i;
}

TEST(CBitmap32Make, FilledGradientResizeAndBounds) {
  // Sizes below 1 are raised to 1, so 0 by -3 gives a single pixel.
  std::unique_ptr<CBitmap32> filled(CBitmap32::CreateFilled(0, -3, 0x0000FF));
  ASSERT_TRUE(filled->IsValid());
  EXPECT_EQ(filled->GetWidth(), 1);
  EXPECT_EQ(filled->GetHeight(), 1);
  EXPECT_EQ(filled->Pixel(0, 0), 0xFFFF0000u);

  // Kind 0 runs from left to right with t = x / w. The second of two pixels has t = 0.5, so the
  // gradient stops at 0x80 and never reaches the second colour.
  std::unique_ptr<CBitmap32> grad(CBitmap32::CreateGradient(2, 1, 0x000000, 0xFFFFFF, 0));
  ASSERT_TRUE(grad->IsValid());
  EXPECT_EQ(grad->Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(grad->Pixel(1, 0), 0xFF808080u);
  std::unique_ptr<CBitmap32> ellipse(CBitmap32::CreateGradient(9, 9, 0x0000FF, 0xFF0000, 3));
  EXPECT_EQ(ellipse->Pixel(0, 0), 0xFFFF0000u);   // corners stay c1
  EXPECT_NE(ellipse->Pixel(4, 4), 0xFFFF0000u);   // the centre is the innermost ring
  // A kind that does not exist gives opaque black, even with both colours white.
  std::unique_ptr<CBitmap32> black(CBitmap32::CreateGradient(3, 3, 0xFFFFFF, 0xFFFFFF, 9));
  EXPECT_EQ(black->Pixel(1, 1), 0xFF000000u);

  std::vector<uint32_t> px(16);
  // Each pixel carries its own index, so the result shows which source pixels were taken: halving
  // keeps 0, 2, 8 and 10, with no averaging.
  for (int i = 0; i < 16; ++i) px[i] = 0xFF000000u | uint32_t(i);
  auto img = FromPixels(4, 4, px);
  img->Resize(2, 2);
  ASSERT_EQ(img->GetWidth(), 2);
  EXPECT_EQ(img->Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(img->Pixel(1, 0), 0xFF000002u);
  EXPECT_EQ(img->Pixel(0, 1), 0xFF000008u);
  EXPECT_EQ(img->Pixel(1, 1), 0xFF00000Au);

  // The opaque pixels are (2, 1) and (1, 2). Right and bottom are inclusive: they name the last
  // opaque column and row, not the one after.
  auto sparse = FromPixels(3, 3, {0, 0, 0, 0, 0, 0xFF000000, 0, 0xFF000000, 0});
  OpaqueBounds b = sparse->GetOpaqueBounds();
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.top, 1);
  EXPECT_EQ(b.right, 2);
  EXPECT_EQ(b.bottom, 2);
}

TEST(CBitmap32Make, GradientKinds) {
  // c1 black, c2 white (BGR); the grey level of a pixel shows its t.
  struct Case {
    // w and h give the image size, x and y the pixel to test. For the rectangle kind the nearest
    // edge decides: (2, 2) gives 0.8 * 255 = 204 = 0xCC, while (0, 3) lies on the left edge and
    // stays at 0.
    int kind, w, h, x, y;
    uint32_t grey;
  } cases[] = {
      {1, 1, 4, 0, 2, 0x80},  // vertical: t = y / h
      {2, 5, 5, 2, 2, 0xCC},  // rectangle: the centre of a 5 x 5 is t = 2 / 2.5
      {2, 5, 5, 0, 3, 0x00},
      {4, 4, 1, 1, 0, 0x80},  // double horizontal: t = min(x, w - 1 - x) / (w / 2)
      {5, 1, 6, 0, 5, 0x00},  // double vertical
  };
  for (const Case& c : cases) {
    std::unique_ptr<CBitmap32> g(CBitmap32::CreateGradient(c.w, c.h, 0x000000, 0xFFFFFF, c.kind));
    ASSERT_TRUE(g->IsValid());
    EXPECT_EQ(g->Pixel(c.x, c.y) & 0xFF, c.grey) << "kind " << c.kind;
  }
}

TEST(CBitmap32Make, SubRectCopyAndPngOrder) {
  auto img = FromPixels(2, 2, {0xFF010203, 0xFF040506, 0x80070809, 0xFF0A0B0C});
  // The arguments are x, y, width, height, so this takes the whole bottom row. The next rectangle
  // would end at column 3 of a 2-wide image; it is refused, not clipped.
  std::unique_ptr<CBitmap32> sub(CBitmap32::CreateSubRect(*img, 0, 1, 2, 1));
  ASSERT_TRUE(sub->IsValid());
  EXPECT_EQ(sub->Pixel(0, 0), 0x80070809u);
  std::unique_ptr<CBitmap32> outside(CBitmap32::CreateSubRect(*img, 1, 1, 2, 1));
  EXPECT_FALSE(outside->IsValid());
  // The converted bitmap stores red first, the reverse of the order PixelOf expects, so the bytes
  // are read directly.
  std::unique_ptr<TBitmap> t(img->ToTBitmap());
  ASSERT_NE(t, nullptr);
  uint8_t* row = nullptr;
  int stride = 0;
  const uint8_t* p = t->Lock(1, &row, &stride);
  (void)p;
  EXPECT_EQ(row[0], 0x07);  // R, G, B, A
  EXPECT_EQ(row[3], 0x80);
  EXPECT_EQ(CBitmap32_LerpColour(0x000000, 0x0000FF, 0.5), 0x000080u);
}

}  // namespace
