/*
 * Checks platform textures against the recording device: the sizes they get, uploads from plain
 * pixels, RAW, PNG and DDS data, binding as render targets, and region updates. Each test runs
 * inside RecordingGraphics, which opens the graphics layer before the test and resets it
 * afterwards. The images are built in memory, passed to a creation function, and judged by the
 * returned record: its size, its device texture and its cpuPixels copy. A creation function may
 * refuse with null or return a record without a texture, and the tests keep the two apart.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "recording_fixture.h"

using namespace gfx;

using PlatformTextures = RecordingGraphics;

namespace {
// The header is 16 bytes: the tag, then width, height and kind as 32-bit values at offsets 4, 8
// and 12. The pixel bytes start as zero, and their count is not derived from w and h, so a test
// can build an image whose data is too short.
std::vector<uint8_t> RawImage(uint32_t w, uint32_t h, uint32_t kind, size_t pixelBytes) {
  std::vector<uint8_t> b(16 + pixelBytes);
  std::memcpy(b.data(), "RAW ", 4);
  std::memcpy(b.data() + 4, &w, 4);
  std::memcpy(b.data() + 8, &h, 4);
  std::memcpy(b.data() + 12, &kind, 4);
  return b;
}
}  // namespace

TEST_F(PlatformTextures, SizesRoundToPowersOfTwoAndTargetsKeepTheirs) {
  struct Case {
    int w, h;
    // Bit 0 of flags makes a render target. Without it 300 x 200 grows to 512 x 256, and 5000 is
    // cut to 4096. With it the size stays as given up to 8192, and 8193 is refused rather than
    // clipped.
    uint32_t flags;
    int tw, th;  // 0: refused
  } cases[] = {
      {300, 200, 0, 512, 256}, {5000, 10, 0, 4096, 16}, {300, 200, 1, 300, 200},
      {8192, 1, 1, 8192, 1},   {8193, 8, 1, 0, 0},      {0, 8, 1, 0, 0},
      {8, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PlatformTexture* t = GR_PlatformTexture_Create(c.w, c.h, 1, c.flags, 6);
    if (c.tw == 0) {
      EXPECT_EQ(t, nullptr) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), c.tw);
    EXPECT_EQ(t->Height(), c.th);
    EXPECT_EQ(int(t->texture->Width()), c.tw);
    if (c.flags & 1) {
      EXPECT_EQ(t->cpuPixels, nullptr) << "a target's pixels live only on the device";
    } else {
      ASSERT_NE(t->cpuPixels, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(t->cpuPixels) % 16, 0u);
    }
    GR_PlatformTexture_Free(t);
  }
}

TEST_F(PlatformTextures, WideImagesAreClippedIntoAZeroedCopy) {
  std::vector<uint32_t> pixels(5000 * 2, 0xFF112233u);
  ImageDescription d;
  PlatformTexture* t = GR_PlatformTexture_CreateFromPixels(pixels.data(), 5000, 2, &d);
  ASSERT_NE(t, nullptr);
  // The description gives the width after clipping, 4096 and not 5000.
  EXPECT_EQ(d.width, 4096);
  const uint32_t* cpu = reinterpret_cast<const uint32_t*>(t->cpuPixels);
  // Column 4095 is the last one kept; the remaining 904 pixels of each source row are dropped.
  EXPECT_EQ(cpu[4095], 0xFF112233u);
  EXPECT_EQ(cpu[4096 * 2], 0u);  // row 2 was never written: it stays zero
  GR_PlatformTexture_Free(t);
}

// Conversion happens in the caller's own buffer, so the bytes passed in must be writable and are
// changed after the call.
TEST_F(PlatformTextures, RawImagesAreConvertedAndChecked) {
  auto good = RawImage(2, 1, 0, 8);
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(good.data() + 16, px, 8);
  ImageDescription d;
  PlatformTexture* t = GR_PlatformTexture_CreateFromMemory(good.data(), uint32_t(good.size()), &d, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(good[16], 3);  // red and blue exchanged in the caller's buffer
  EXPECT_EQ(good[18], 1);
  EXPECT_EQ(d.formatCode, 6u);
  GR_PlatformTexture_Free(t);

  auto nibbles = RawImage(1, 1, 1, 2);
  // The order of the four nibbles is reversed in place. In memory the low byte comes first, so
  // 0x34, 0x12 turns into 0x21, 0x43.
  nibbles[16] = 0x34, nibbles[17] = 0x12;  // u16 0x1234 -> 0x4321
  t = GR_PlatformTexture_CreateFromMemory(nibbles.data(), uint32_t(nibbles.size()), &d, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(nibbles[16], 0x21);
  EXPECT_EQ(nibbles[17], 0x43);
  EXPECT_EQ(d.bitsPerPixel, 16);
  GR_PlatformTexture_Free(t);

  // Each image breaks one rule. The first has its full 2 x 2 x 4 = 16 bytes, so only the kind can
  // be at fault; the second needs 64 bytes and has 15. In the third, 0x10000 x 0x10000 is 2^32,
  // which wraps to 0 in 32 bits and would slip past a length check done in that width.
  struct Bad {
    std::vector<uint8_t> bytes;
    const char* why;
  } bad[] = {
      {RawImage(2, 2, 2, 16), "kind 2"},
      {RawImage(4, 4, 0, 15), "pixels missing"},
      {RawImage(0x10000, 0x10000, 0, 4), "size overflows"},
      {RawImage(0, 4, 0, 0), "no width"},
  };
  for (auto& b : bad)
    EXPECT_EQ(GR_PlatformTexture_CreateFromMemory(b.bytes.data(), uint32_t(b.bytes.size()), &d, 0), nullptr) << b.why;
  // The tag is right but only 8 of the 16 header bytes exist, so height and kind must not be read.
  uint8_t shortHeader[8] = {'R', 'A', 'W', ' ', 1, 0, 0, 0};
  EXPECT_EQ(GR_PlatformTexture_CreateFromMemory(shortHeader, 8, &d, 0), nullptr);
}

TEST_F(PlatformTextures, TargetsBindOnlyToUsedSlotsAndAreResolvedWhenSampled) {
  // A multisampled target draws into a surface of its own, copied into the texture once when
  // sampled after drawing; any other draws into the texture itself and is never copied.
  struct Case {
    uint32_t samples;
    size_t copies;
  } cases[] = {{4, 1}, {0, 0}};
  // With one target slot in use, slot 0 can be bound and slot 1 is refused.
  g_Graphics.renderTargetCount = 1;
  for (const Case& c : cases) {
    // The sample count is taken from this global while the texture is created, so it is put back
    // to 0 straight after.
    g_Graphics.pendingMultiSample = c.samples;
    PlatformTexture* t = GR_PlatformTexture_Create(16, 16, 1, 1, 6);
    g_Graphics.pendingMultiSample = 0;
    ASSERT_NE(t, nullptr);
    ISurface* level = nullptr;
    ASSERT_EQ(t->texture->GetSurfaceLevel(0, &level), kOk);
    // Without multisampling the colour surface is the texture's own level 0, which is why no copy
    // is needed later.
    EXPECT_EQ(t->colourSurface == level, c.samples == 0);
    level->Release();
    EXPECT_FALSE(GR_D3D_SetRenderTarget(1, t));
    // A refused bind must not mark the texture as drawn, or the next sampling would copy for
    // nothing.
    EXPECT_EQ(t->flags & PlatformTexture::DRAWN_SINCE_SAMPLED, 0u);
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, t));
    EXPECT_EQ(dev().viewport.width, 16u);  // the device resets the viewport to the new target
    dev().ClearRecords();
    GR_D3D_SetTexture(0, t);
    EXPECT_EQ(dev().CountLog("StretchRect"), c.copies) << c.samples;
    // The log is not cleared between the two calls, so a second copy would raise the count to 2.
    // Binding as a target is enough to cause the first one, as nothing is drawn here.
    GR_D3D_SetTexture(0, t);
    EXPECT_EQ(dev().CountLog("StretchRect"), c.copies) << c.samples;
    GR_PlatformTexture_Free(t);
  }
}

// A region is cut to the texture, and an empty result still counts as success; only a null texture
// fails. The third region keeps its 8 x 8 corner. In the last, 8 + INT32_MAX does not fit in an
// int, so the far edge cannot be found by plain addition.
TEST_F(PlatformTextures, RegionUpdatesOutsideTheTextureDoNothing) {
  PlatformTexture* t = GR_PlatformTexture_Create(16, 16, 1, 0, 6);
  EXPECT_TRUE(GR_PlatformTexture_UpdateRegion(t, 100, 100, 10, 10));
  EXPECT_TRUE(GR_PlatformTexture_UpdateRegion(t, -5, -5, 3, 3));
  EXPECT_TRUE(GR_PlatformTexture_UpdateRegion(t, 8, 8, 100, 100));
  EXPECT_TRUE(GR_PlatformTexture_UpdateRegion(t, 8, 8, INT32_MAX, INT32_MAX));
  EXPECT_FALSE(GR_PlatformTexture_UpdateRegion(nullptr, 0, 0, 1, 1));
  GR_PlatformTexture_Free(t);
}

TEST_F(PlatformTextures, RenderTargetStackHoldsEightLevels) {
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(GR_D3D_PushRenderTargets());
  // The ninth push is refused. After the reset the depth is 0, so there is nothing left to pop.
  EXPECT_FALSE(GR_D3D_PushRenderTargets());
  GR_D3D_ResetRenderTargets();
  EXPECT_EQ(GR_D3D_RenderTargetDepth(), 0);
  EXPECT_FALSE(GR_D3D_PopRenderTargets());
}

TEST_F(PlatformTextures, ImageFilesAreDecodedOntoPowerOfTwoTextures) {
  // A 3 x 2 PNG: top-left red, everything else blue.
  uint32_t px[6] = {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t bytes = 0;
  // With a null buffer libpng only reports the size needed; the second call writes the file into a
  // buffer of that size.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &bytes, 0, px, 0, nullptr));
  std::vector<uint8_t> file(bytes);
  ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &bytes, 0, px, 0, nullptr));

  ImageDescription d;
  PlatformTexture* t = GR_PlatformTexture_CreateFromMemory(file.data(), uint32_t(bytes), &d, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->texture, nullptr);
  // The description keeps the image's own width of 3, while the texture is rounded up to 4.
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(t->texture->Width(), 4u);
  const uint32_t* cpu = reinterpret_cast<const uint32_t*>(t->cpuPixels);
  EXPECT_EQ(cpu[0], 0xFFFF0000u);
  EXPECT_EQ(cpu[1], 0xFF0000FFu);
  GR_PlatformTexture_Free(t);

  // Damaged data still gives a record, with nothing to draw.
  file.resize(40);
  // These 40 bytes hold the 8-byte signature and the 25-byte IHDR chunk, so the size can still be
  // read but the pixel data is cut off. Unlike a bad RAW image this returns a record, which has to
  // be freed.
  t = GR_PlatformTexture_CreateFromMemory(file.data(), uint32_t(file.size()), &d, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->texture, nullptr);
  GR_PlatformTexture_Free(t);
}

// A built-in image table of one 4 x 4 DXT5 DDS image (opaque red).
std::vector<uint8_t> BuiltinTable() {
  // A DDS file has 128 bytes of tag and header, with height at 12, width at 16 and the format code
  // at 84. One 4 x 4 DXT5 block takes the other 16 bytes.
  std::vector<uint8_t> dds(128 + 16, 0);
  std::memcpy(dds.data(), "DDS ", 4);
  uint32_t h = 4, w = 4;
  std::memcpy(dds.data() + 12, &h, 4);
  std::memcpy(dds.data() + 16, &w, 4);
  std::memcpy(dds.data() + 84, "DXT5", 4);
  uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  std::memcpy(dds.data() + 128, block, 16);
  std::vector<uint8_t> table(12);
  // The table starts with the image count, then the size and offset of its one entry. The offset
  // counts from the start of the table, so 12 is the first byte after these three values.
  uint32_t count = 1, size = uint32_t(dds.size()), offset = 12;
  std::memcpy(table.data(), &count, 4);
  std::memcpy(table.data() + 4, &size, 4);
  std::memcpy(table.data() + 8, &offset, 4);
  table.insert(table.end(), dds.begin(), dds.end());
  return table;
}

TEST_F(PlatformTextures, BuiltinImagesComeFromTheTableAndStayInsideIt) {
  std::vector<uint8_t> table = BuiltinTable();
  GR_PlatformTexture_SetBuiltinTable(table.data(), uint32_t(table.size()));
  PlatformTexture* t = GR_PlatformTexture_CreateBuiltin(0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->texture, nullptr);
  // The blocks reach the device still compressed, not decoded to 32-bit pixels.
  EXPECT_EQ(t->texture->Format(), uint32_t(FMT_DXT5));
  GR_PlatformTexture_Free(t);
  EXPECT_EQ(GR_PlatformTexture_CreateBuiltin(1), nullptr);
  EXPECT_EQ(GR_PlatformTexture_CreateBuiltin(-1), nullptr);
  // An entry that points past the end of the table gives nothing.
  uint32_t size = 100000;
  // Offset 4 is the entry's size. The table is read from the caller's memory at each creation, so
  // this edit takes effect without setting it again.
  std::memcpy(table.data() + 4, &size, 4);
  EXPECT_EQ(GR_PlatformTexture_CreateBuiltin(0), nullptr);
  // The table must be unset before the vector that owns its bytes goes away.
  GR_PlatformTexture_SetBuiltinTable(nullptr, 0);
}
