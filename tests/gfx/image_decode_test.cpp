/*
 * Builds small PNG, JPEG and GIF files in memory, decodes them and compares the returned 32-bit
 * pixels, alpha in the top byte, with values worked out by hand. A test usually encodes a spec or
 * pixel array, hands the bytes to one decoder and keeps the result in a Decoded, which frees it
 * when the scope ends. The pointer is asserted non-null before pixels are read, because a failed
 * decode returns null and sets the width to -1. Broken inputs are mostly valid files that were cut
 * short or altered. The last test goes through the common entry point, which chooses a decoder
 * from the leading bytes and has its own release function.
 */
#include "gfx/image_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/image_file_decode.h"
#include "gfx/image_fixtures.h"
#include "support/capture_console.h"

using fixtures::Bytes;

namespace {

// Owns one decoder result. The destructor also runs when an ASSERT leaves the test early, and with
// null pixels after a failed decode. It must not be copied, since both copies would free the same
// block.
struct Decoded {
  uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  ~Decoded() { QV_FREE(pixels); }
  // Pixels are row-major without padding, so in an image 4 wide (2, 1) is element 6. Neither
  // coordinate is checked.
  uint32_t at(int x, int y) const { return pixels[y * w + x]; }
};

// Overwrites d->pixels without freeing what was there, so each call needs a fresh Decoded.
void Png(const Bytes& file, Decoded* d) { d->pixels = PNG_Decode(file.data(), uint32_t(file.size()), &d->w, &d->h, false); }

// ---- PNG --------------------------------------------------------------------------------------

struct PngCase {
  const char* name;
  fixtures::PngSpec spec;
  std::vector<uint32_t> expected;  // row-major 0xAARRGGBB
};

// Each block starts from the default spec, a 1 x 1 8-bit RGB image, and sets only what its case
// needs. The expected list must have width x height entries, because the test loops over that list
// and not over the image.
std::vector<PngCase> PngCases() {
  std::vector<PngCase> cases;
  {
    fixtures::PngSpec s;  // 16-bit RGB: one 4-byte pixel each, high bytes kept
    s.width = 2;
    s.depth = 16;
    s.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x01};
    // The first pixel's samples are 0x1234, 0x5678 and 0x9ABC; their high bytes give 12 56 9A.
    // With no alpha in the file the top byte is FF.
    cases.push_back({"rgb16", s, {0xFF12569A, 0xFFFF0080}});
  }
  {
    fixtures::PngSpec s;  // 16-bit RGBA
    s.depth = 16;
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.rows = {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0};
    // The file stores R, G, B, A, while the result has alpha on top: 10 20 30 40 becomes
    // 0x40102030.
    cases.push_back({"rgba16", s, {0x40102030}});
  }
  {
    fixtures::PngSpec s;  // 1-bit gray, opaque
    s.width = 8;
    s.depth = 1;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    // 0xA0 is 1010 0000 and the highest bit is the leftmost pixel, so pixels 0 and 2 are white.
    s.rows = {0xA0};
    cases.push_back({"gray1", s,
                     {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}});
  }
  {
    fixtures::PngSpec s;  // 2-bit gray
    s.width = 4;
    s.depth = 2;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.rows = {0x1B};  // 0, 1, 2, 3
    // Two-bit grays are scaled to the full range by a factor of 85: 1 becomes 0x55 and 2 becomes
    // 0xAA.
    cases.push_back({"gray2", s, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}});
  }
  {
    fixtures::PngSpec s;  // 4-bit palette without transparency: opaque
    s.width = 2;
    s.depth = 4;
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{255, 0, 0}, {0, 0, 255}};
    // The high nibble is the left pixel: index 1 (blue) comes first, then index 0 (red).
    s.rows = {0x10};
    cases.push_back({"palette4", s, {0xFF0000FF, 0xFFFF0000}});
  }
  {
    fixtures::PngSpec s;  // palette with tRNS keeps its per-entry alpha
    s.width = 3;
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // Shorter than the palette on purpose: entry 2 has no alpha of its own and must come out
    // opaque.
    s.trnsAlpha = {0, 128};
    s.rows = {0, 1, 2};
    cases.push_back({"palette-trns", s, {0x000A141E, 0x8028323C, 0xFF46505A}});
  }
  {
    fixtures::PngSpec s;  // gray tRNS: the keyed gray is transparent
    s.width = 2;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.hasTrnsColour = true;
    s.trnsColour.gray = 7;
    s.rows = {7, 8};
    // The keyed pixel loses only its alpha; its colour bytes stay 07 07 07.
    cases.push_back({"gray-trns", s, {0x00070707, 0xFF080808}});
  }
  {
    fixtures::PngSpec s;  // RGB tRNS
    s.width = 2;
    s.hasTrnsColour = true;
    s.trnsColour.red = 1;
    s.trnsColour.green = 2;
    s.trnsColour.blue = 3;
    // The second pixel differs from the key in blue alone, so it must stay opaque: all three
    // channels have to match.
    s.rows = {1, 2, 3, 1, 2, 4};
    cases.push_back({"rgb-trns", s, {0x00010203, 0xFF010204}});
  }
  {
    fixtures::PngSpec s;  // gray with alpha
    s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.rows = {0x40, 0x80};
    cases.push_back({"gray-alpha", s, {0x80404040}});
  }
  {
    fixtures::PngSpec s;  // interlaced 3 x 3 RGB
    s.width = s.height = 3;
    s.interlace = true;
    std::vector<uint32_t> expect;
    for (int i = 0; i < 9; ++i) {
      // Every pixel gets its own colour, so one put in the wrong place by the interlace passes
      // shows up. Pixel 8 is 160, 8, 247. The rows are given in plain top-to-bottom order.
      s.rows.insert(s.rows.end(), {uint8_t(i * 20), uint8_t(i), uint8_t(255 - i)});
      expect.push_back(0xFF000000u | uint32_t(i * 20) << 16 | uint32_t(i) << 8 | uint32_t(255 - i));
    }
    cases.push_back({"interlaced", s, expect});
  }
  return cases;
}

TEST(PngDecode, EveryKindComesOutAsEightBitBgraWithTheFilesOwnAlpha) {
  for (const PngCase& c : PngCases()) {
    SCOPED_TRACE(c.name);
    Bytes file = fixtures::EncodePng(c.spec);
    // The encoder reports failure as an empty file, which would otherwise look like a decoder
    // fault.
    ASSERT_FALSE(file.empty());
    Decoded d;
    Png(file, &d);
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.w, c.spec.width);
    ASSERT_EQ(d.h, c.spec.height);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(d.pixels[i], c.expected[i]) << "pixel " << i;
  }
}

// Both results are alive at once and differ in size and colour. The first is read only after the
// second decode, so a buffer shared between calls would show.
TEST(PngDecode, EachCallOwnsItsResult) {
  fixtures::PngSpec a, b;
  a.rows = {255, 0, 0};
  b.width = 2;
  b.rows = {0, 255, 0, 0, 0, 255};
  Bytes fa = fixtures::EncodePng(a), fb = fixtures::EncodePng(b);
  Decoded da, db;
  Png(fa, &da);
  Png(fb, &db);
  ASSERT_NE(da.pixels, db.pixels);
  EXPECT_EQ(da.w, 1);
  EXPECT_EQ(da.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(db.w, 2);
  EXPECT_EQ(db.at(1, 0), 0xFF0000FFu);
}

TEST(PngDecode, FailuresLogTheirLineAndGiveMinusOne) {
  fixtures::PngSpec s;
  s.width = s.height = 4;
  s.rows.assign(4 * 3 * 4, 9);
  Bytes good = fixtures::EncodePng(s);
  // Half the file still begins with the PNG signature, so this case gets past that check and fails
  // later, with the other log line.
  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  Bytes corrupt = good;
  // The signature fills bytes 0 to 7 and the IHDR chunk bytes 8 to 32. The next chunk has its
  // length at 33 to 36 and its type at 37 to 40, so this flips the last letter of that type and
  // leaves the header intact.
  corrupt[40] ^= 0xFF;  // inside the IDAT data or its CRC
  struct Case {
    const char* name;
    Bytes data;
    const char* line;
  } cases[] = {{"not a png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, "Not a PNG"},
               {"too short", Bytes{0x89, 'P'}, "Not a PNG"},
               {"truncated", truncated, "ReadPNG :: a PNG error occured"},
               {"corrupt", corrupt, "ReadPNG :: a PNG error occured"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a line logged by an earlier case cannot satisfy the
    // search below.
    qvtest::CaptureConsole log(&Core_GeneralLog());
    // Starting from 0 shows that the -1 was written by the decoder.
    int w = 0, h = 0;
    EXPECT_EQ(PNG_Decode(c.data.data(), uint32_t(c.data.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_NE(log.text.find(c.line), std::string::npos) << log.text;
  }
}

TEST(PngDecode, RefusesImagesAboveTheSizeCap) {
  fixtures::PngSpec s;  // 20000 x 1: one side over the cap, tiny file
  s.width = 20000;
  s.depth = 1;
  s.colourType = PNG_COLOR_TYPE_GRAY;
  // 20000 pixels of one bit each pack into 2500 bytes.
  s.rows.assign(2500, 0);
  Bytes file = fixtures::EncodePng(s);
  Decoded d;
  Png(file, &d);
  EXPECT_EQ(d.pixels, nullptr);
  EXPECT_EQ(d.w, -1);
}

TEST(PngDecode, HalvingAveragesTwoByTwoBlocks) {
  const uint32_t src[4] = {0x04000000, 0x08000004, 0x0C000008, 0x1000000C};  // a 2 x 2 image
  uint32_t dst[1] = {};
  PNG_HalveImage(1, 1, dst, 2, 2, src);
  // Each channel is averaged by itself: alpha (4 + 8 + 12 + 16) / 4 = 10 and blue (0 + 4 + 8 + 12)
  // / 4 = 6. The destination size comes first in the argument list.
  EXPECT_EQ(dst[0], 0x0A000006u);
}

// ---- JPEG -------------------------------------------------------------------------------------

TEST(JpegDecode, ComponentsMapAsDescribed) {
  const int w = 16, h = 8;
  Bytes rgb, gray, cmyk;
  for (int i = 0; i < w * h; ++i) {
    rgb.insert(rgb.end(), {200, 100, 50});
    gray.push_back(90);
    // With K at 255, C, M and Y are expected back as R, G and B: 10, 20, 30 gives 0A 14 1E.
    cmyk.insert(cmyk.end(), {10, 20, 30, 255});
  }
  struct Case {
    const char* name;
    Bytes file;
    uint32_t expect;
  } cases[] = {{"rgb", fixtures::EncodeJpeg(w, h, 3, rgb), 0xFFC86432},
               {"progressive", fixtures::EncodeJpeg(w, h, 3, rgb, true), 0xFFC86432},
               {"gray", fixtures::EncodeJpeg(w, h, 1, gray), 0xFF5A5A5A},
               {"cmyk", fixtures::EncodeJpeg(w, h, 4, cmyk), 0xFF0A141E}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d;
    d.pixels = JPEG_Decode(c.file.data(), uint32_t(c.file.size()), &d.w, &d.h);
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.w, w);
    ASSERT_EQ(d.h, h);
    // The images are one flat colour, so the first, middle and last pixels are enough.
    for (int i : {0, w * h / 2, w * h - 1}) {
      uint32_t p = d.pixels[i];
      EXPECT_EQ(p >> 24, c.expect >> 24);
      // JPEG is lossy, so colours may be off by up to 3 per channel, while alpha is compared
      // exactly above.
      for (int shift : {0, 8, 16}) EXPECT_NEAR(int((p >> shift) & 0xFF), int((c.expect >> shift) & 0xFF), 3);
    }
  }
}

TEST(JpegDecode, CorruptDataGivesNullAndTheProcessLives) {
  Bytes rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 % 251);  // noisy: the scan dominates
  Bytes good = fixtures::EncodeJpeg(64, 64, 3, rgb);
  // The start marker takes 2 bytes and the JFIF segment 18, so the cut falls before any frame
  // header.
  Bytes headerOnly(good.begin(), good.begin() + 20);
  // A frame header whose length field is 2 covers only the field itself and leaves no room for the
  // image size.
  Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x12, 0x34, 0x56};
  for (const Bytes& file : {headerOnly, garbage, Bytes{0xFF, 0xD8}}) {
    Decoded d;
    d.pixels = JPEG_Decode(file.data(), uint32_t(file.size()), &d.w, &d.h);
    EXPECT_EQ(d.pixels, nullptr);
    EXPECT_EQ(d.w, -1);
  }
  // A file cut in its scan data still decodes: the source ends it with an end-of-image marker.
  Bytes truncated(good.begin(), good.end() - good.size() / 4);
  Decoded d;
  d.pixels = JPEG_Decode(truncated.data(), uint32_t(truncated.size()), &d.w, &d.h);
  // Only the pointer and width are checked, because a quarter of the file, the end of the scan, is
  // gone.
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.w, 64);
}

// ---- GIF --------------------------------------------------------------------------------------

TEST(GifDecode, FirstImageIsComposedAtItsOffsetOnATransparentCanvas) {
  std::vector<GifColorType> global = {{255, 0, 0}, {0, 255, 0}};
  fixtures::GifFrame small;
  small.left = 1;
  small.top = 1;
  small.width = 2;
  small.height = 1;
  small.raster = {1, 0};
  fixtures::GifFrame second = small;  // later frames are ignored
  second.left = 0;
  // If this frame were drawn too, it would turn (0, 1) and (1, 1) red, and the loop below would
  // notice.
  second.raster = {0, 0};
  Bytes file = fixtures::EncodeGif(4, 3, global, {small, second});
  Decoded d;
  d.pixels = GIF_Decode(file.data(), uint32_t(file.size()), &d.w, &d.h);
  ASSERT_NE(d.pixels, nullptr);
  ASSERT_EQ(d.w, 4);
  ASSERT_EQ(d.h, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // Index 1 is green and lands at (1, 1), index 0 is red at (2, 1). Canvas outside the frame
      // must be 0 in all four bytes, alpha included.
      uint32_t expect = (y == 1 && x == 1) ? 0xFF00FF00u : (y == 1 && x == 2) ? 0xFFFF0000u : 0u;
      EXPECT_EQ(d.at(x, y), expect) << x << "," << y;
    }
}

TEST(GifDecode, LocalMapTransparencyAndIndicesPastTheMap) {
  fixtures::GifFrame f;
  f.width = 4;
  f.localMap = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};  // padded to 4 entries by the writer
  f.transparent = 1;
  // Index 3 is beyond the three colours listed but inside the four-entry map that gets written.
  f.raster = {0, 1, 2, 3};
  f.interlace = false;
  // No global map is passed, so the colours can come only from the frame's own map.
  Bytes file = fixtures::EncodeGif(4, 1, {}, {f});
  Decoded d;
  d.pixels = GIF_Decode(file.data(), uint32_t(file.size()), &d.w, &d.h);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.at(0, 0), 0xFF010203u);
  EXPECT_EQ(d.at(1, 0), 0u);  // the transparent index
  EXPECT_EQ(d.at(2, 0), 0xFF070809u);
  EXPECT_EQ(d.at(3, 0), 0xFF000000u);  // the writer's padding entry is black
}

TEST(GifDecode, InterlacedRowsLandInOrder) {
  fixtures::GifFrame f;
  f.width = 1;
  f.height = 9;
  f.interlace = true;
  std::vector<GifColorType> map;
  for (int i = 0; i < 9; ++i) {
    // Row y holds index y, whose red is y * 10, so a row's colour names its place: row 8 must read
    // 80. Nine rows are enough to put at least one row in each of the four interlace passes.
    f.raster.push_back(uint8_t(i));
    map.push_back({uint8_t(i * 10), 0, 0});
  }
  Bytes file = fixtures::EncodeGif(1, 9, map, {f});
  Decoded d;
  d.pixels = GIF_Decode(file.data(), uint32_t(file.size()), &d.w, &d.h);
  ASSERT_NE(d.pixels, nullptr);
  for (int y = 0; y < 9; ++y) EXPECT_EQ(d.at(0, y), 0xFF000000u | uint32_t(y * 10) << 16) << y;
}

TEST(GifDecode, NoMapNoImageOrCorruptFails) {
  fixtures::GifFrame f;
  f.raster = {0};
  // Neither a global nor a local map, so the indices have no colours.
  Bytes noMap = fixtures::EncodeGif(1, 1, {}, {f});
  Bytes noImage = fixtures::EncodeGif(1, 1, {{1, 1, 1}, {2, 2, 2}}, {});
  Bytes good = fixtures::EncodeGif(1, 1, {{1, 1, 1}, {2, 2, 2}}, {f});
  // Six bytes take away the trailer and the block terminator and reach into the image data.
  Bytes truncated(good.begin(), good.begin() + good.size() - 6);
  for (const Bytes& file : {noMap, noImage, truncated, Bytes{'G', 'I', 'F'}}) {
    Decoded d;
    d.pixels = GIF_Decode(file.data(), uint32_t(file.size()), &d.w, &d.h);
    EXPECT_EQ(d.pixels, nullptr);
    EXPECT_EQ(d.w, -1);
  }
}

TEST(ImageFileDecode, PicksTheDecoderBySignature) {
  fixtures::PngSpec s;
  s.rows = {1, 2, 3};
  Bytes rgb(8 * 8 * 3, 0);
  fixtures::GifFrame f;
  f.raster = {0};
  for (const Bytes& file : {fixtures::EncodePng(s), fixtures::EncodeJpeg(8, 8, 3, rgb),
                            fixtures::EncodeGif(1, 1, {{1, 2, 3}, {0, 0, 0}}, {f})}) {
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(GR_DecodeImageFile(file.data(), uint32_t(file.size()), &px, &w, &h));
    EXPECT_GT(w, 0);
    // Results of the common entry point go back through its own release function, so no Decoded is
    // used here.
    GR_FreeImageFile(px);
  }
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  const uint8_t bmp[4] = {'B', 'M', 0, 0};
  // Four bytes starting with BM are refused and the output pointer stays null.
  EXPECT_FALSE(GR_DecodeImageFile(bmp, 4, &px, &w, &h));
  EXPECT_EQ(px, nullptr);
}

}  // namespace
