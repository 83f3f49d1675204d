// Writes the seed files of the image fuzz targets (fuzz/corpus/image_decode and
// fuzz/corpus/bitmap_load) with our own encoders. Built by hand when the seeds change:
//   clang++ -std=c++20 -I tests -I tests/gfx fuzz/seed_writers/write_image_seeds.cpp \
//       $(pkg-config --cflags --libs libpng libjpeg) -lgif -o /tmp/write_image_seeds
//   /tmp/write_image_seeds fuzz/corpus
#include <cstdio>
#include <string>

#include "image_fixtures.h"

using fixtures::Bytes;

namespace {

// Replaces an existing file of that name. The directory must already exist, since fopen creates
// none.
void Save(const std::string& dir, const char* name, const Bytes& b) {
  std::string path = dir + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

// A fixed pattern, not random, so running the tool again gives the same pixels: 0, 37, 74, up to
// 222, then 259 % 251 = 8. Values stay within 0 to 250 and repeat after 251 bytes.
Bytes Noise(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 37 % 251);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string images = std::string(argv[1]) + "/image_decode", bitmaps = std::string(argv[1]) + "/bitmap_load";

  fixtures::PngSpec rgb16;
  rgb16.width = rgb16.height = 4;
  rgb16.depth = 16;
  // Six bytes a pixel, three samples of two bytes each, make 96 bytes.
  rgb16.rows = Noise(4 * 4 * 6);
  Save(images, "png_rgb16.png", fixtures::EncodePng(rgb16));
  for (int depth : {1, 2, 4}) {
    fixtures::PngSpec gray;
    gray.width = 8;
    gray.height = 3;
    gray.depth = depth;
    gray.colourType = PNG_COLOR_TYPE_GRAY;
    // Eight pixels of depth bits fill exactly depth bytes, so rows need no padding bits: 3, 6 and
    // 12 bytes in all for depths 1, 2 and 4.
    gray.rows = Noise(size_t(8 * depth / 8) * 3);
    Save(images, ("png_gray" + std::to_string(depth) + ".png").c_str(), fixtures::EncodePng(gray));
  }
  fixtures::PngSpec pal;
  pal.width = 4;
  pal.height = 2;
  pal.depth = 4;
  pal.colourType = PNG_COLOR_TYPE_PALETTE;
  pal.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  pal.trnsAlpha = {0, 100};
  // Two pixels to a byte, high half first: the rows read 0 1 2 0 and 1 2 0 0. Index 2 has no entry
  // in trnsAlpha, which PNG treats as opaque.
  pal.rows = {0x01, 0x20, 0x12, 0x00};
  Save(images, "png_palette_trns.png", fixtures::EncodePng(pal));
  fixtures::PngSpec inter;
  // One pixel more than the 8 by 8 interlace pattern, so the passes also meet a partly filled
  // block.
  inter.width = inter.height = 9;
  inter.interlace = true;
  inter.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  inter.rows = Noise(9 * 9 * 4);
  Save(images, "png_interlaced.png", fixtures::EncodePng(inter));

  Save(images, "jpeg_rgb.jpg", fixtures::EncodeJpeg(16, 16, 3, Noise(16 * 16 * 3)));
  Save(images, "jpeg_gray.jpg", fixtures::EncodeJpeg(16, 8, 1, Noise(16 * 8)));
  Save(images, "jpeg_cmyk.jpg", fixtures::EncodeJpeg(8, 8, 4, Noise(8 * 8 * 4)));
  Save(images, "jpeg_progressive.jpg", fixtures::EncodeJpeg(24, 16, 3, Noise(24 * 16 * 3), true));
  Bytes full = fixtures::EncodeJpeg(32, 32, 3, Noise(32 * 32 * 3));
  // Drops the last quarter of the file, and the end marker with it.
  Save(images, "jpeg_truncated.jpg", Bytes(full.begin(), full.end() - full.size() / 4));

  // A 3 by 2 frame placed at (2, 1), so it covers only part of the 8 by 4 canvas used below.
  fixtures::GifFrame small;
  small.left = 2;
  small.top = 1;
  small.width = 3;
  small.height = 2;
  small.transparent = 1;
  small.raster = {0, 1, 2, 3, 0, 1};
  fixtures::GifFrame second = small;
  second.left = 0;
  std::vector<GifColorType> map = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  Save(images, "gif_small_first.gif", fixtures::EncodeGif(8, 4, map, {small}));
  fixtures::GifFrame local = small;
  local.left = local.top = 0;
  local.localMap = map;
  local.interlace = true;
  Save(images, "gif_local_only.gif", fixtures::EncodeGif(3, 2, {}, {local}));
  // Has neither a global nor a local colour map, and at (2, 1) the frame also reaches beyond its 3
  // by 2 canvas.
  Save(images, "gif_no_map.gif", fixtures::EncodeGif(3, 2, {}, {small}));
  Save(images, "gif_frames.gif", fixtures::EncodeGif(8, 4, map, {small, second, local}));

  Bytes palette(16 * 4);
  // Sixteen entries of four bytes. The cast wraps at 256, so the entries repeat after every four.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 16);
  // BMP pads rows to four bytes; width 5 needs that padding at both 8 and 24 bits.
  Save(bitmaps, "bmp8.bmp", fixtures::EncodeBmp(5, 3, 8, Noise(5 * 3), palette));
  Save(bitmaps, "bmp24.bmp", fixtures::EncodeBmp(5, 3, 24, Noise(5 * 3 * 3)));
  Save(bitmaps, "bmp32.bmp", fixtures::EncodeBmp(4, 2, 32, Noise(4 * 2 * 4)));
  // A negative height marks rows stored top to bottom; the pixel count still uses 3.
  Save(bitmaps, "bmp24_topdown.bmp", fixtures::EncodeBmp(3, -3, 24, Noise(3 * 3 * 3)));
  Bytes bmp = fixtures::EncodeBmp(6, 4, 24, Noise(6 * 4 * 3));
  // A row holds 18 bytes of pixels, so losing 10 cuts into the last one stored.
  Save(bitmaps, "bmp_truncated.bmp", Bytes(bmp.begin(), bmp.end() - 10));
  return 0;
}
