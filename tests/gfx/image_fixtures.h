// Small image files written by our own code (libpng, libjpeg, giflib and a BMP writer), for the
// decoder tests and the fuzz seeds.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Describes one PNG for EncodePng. `rows` must hold height times the packed row size, since the
// encoder reads that much without checking: two 16-bit RGB pixels need 12 bytes per row.
struct PngSpec {
  int width = 1, height = 1, depth = 8, colourType = PNG_COLOR_TYPE_RGB;
  bool interlace = false;
  std::vector<png_color> palette;
  Bytes trnsAlpha;                    // palette images: alpha per entry
  // Takes effect only when hasTrnsColour is set, because a key of all zeros is a valid colour.
  png_color_16 trnsColour{};          // gray or RGB images
  bool hasTrnsColour = false;
  Bytes rows;                         // raw rows as the format stores them (packed, big-endian 16-bit)
};

// Collects the file in memory through a write callback. Returns an empty vector when libpng
// reports an error.
inline Bytes EncodePng(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back here, so this has to be set before the calls that
  // write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be in `info` before png_write_info, which writes the chunks
  // that precede the image data.
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trnsAlpha.empty()) png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
  if (s.hasTrnsColour) png_set_tRNS(png, info, nullptr, 0, &s.trnsColour);
  png_write_info(png, info);
  // Taken from the header just set, so packed depths come out right: 20000 one-bit pixels give
  // 2500 bytes.
  size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(s.height);
  for (int y = 0; y < s.height; ++y) rows[y] = const_cast<png_bytep>(s.rows.data() + y * rowBytes);
  // Takes the whole image and runs the interlace passes itself, so the rows stay in display order.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// comps 1 (gray), 3 (RGB) or 4 (CMYK); pixels interleaved.
inline Bytes EncodeJpeg(int w, int h, int comps, const Bytes& pixels, bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal error, so the arguments must describe a valid
  // image.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the buffer; the final pointer and size are there only after
  // jpeg_finish_compress, and the caller has to free it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = unsigned(w);
  c.image_height = unsigned(h);
  c.input_components = comps;
  c.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset quality and scan
  // layout, so those come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(c.next_scanline) * w * comps);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// One image of a GIF. `raster` holds width x height colour indices in display order, even when
// `interlace` is set. A negative `transparent` means that no index is transparent.
struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<GifColorType> localMap;  // empty: none
  int transparent = -1;
  bool interlace = false;
  Bytes raster;
};

inline Bytes EncodeGif(int screenW, int screenH, const std::vector<GifColorType>& globalMap,
                       const std::vector<GifFrame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        // Reporting all n bytes as written tells giflib that the write succeeded.
        return n;
      },
      &error);
  auto makeMap = [](const std::vector<GifColorType>& colours) -> ColorMapObject* {
    if (colours.empty()) return nullptr;
    // GIF maps have a power-of-two size, so the list is padded with black: 3 colours become 4 and
    // 9 become 16. The smallest map has 2 entries.
    int n = 2;
    while (n < int(colours.size())) n *= 2;
    std::vector<GifColorType> padded(colours);
    padded.resize(n);
    return GifMakeMapObject(n, padded.data());
  };
  ColorMapObject* global = makeMap(globalMap);
  // Graphics control extensions belong to GIF89, and the version goes out with the screen
  // descriptor, so it is chosen before that.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screenW, screenH, 8, 0, global);
  for (const GifFrame& f : frames) {
    if (f.transparent >= 0) {
      // The first byte turns transparency on, the next two are a zero delay and the last is the
      // index. The extension applies to the image after it, so it is written before the
      // descriptor.
      GifByteType gce[4] = {1, 0, 0, GifByteType(f.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    ColorMapObject* local = makeMap(f.localMap);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
    if (f.interlace) {
      // Interlaced files store rows in four passes; nine rows go out as 0, 8, 4, 2, 6, 1, 3, 5, 7.
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < f.height; y += kStep[pass])
          EGifPutLine(gif, const_cast<GifPixelType*>(f.raster.data() + size_t(y) * f.width), f.width);
    } else {
      for (int y = 0; y < f.height; ++y)
        EGifPutLine(gif, const_cast<GifPixelType*>(f.raster.data() + size_t(y) * f.width), f.width);
    }
    // giflib keeps its own copy of the map, so this one is released here; null is accepted.
    GifFreeMapObject(local);
  }
  // Closing writes the trailer byte, so `out` is a complete file only after this call.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  return out;
}

// Stores v little-endian over four bytes that must already exist: 0x12345678 becomes 78 56 34 12.
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP file: rows bottom-up (top-down when height < 0), each padded to 4 bytes unless `pad` is
// off; `rows` are given top row first, unpadded; 8-bit images carry `palette` (B, G, R, 0 each).
inline Bytes EncodeBmp(int w, int h, int bits, const Bytes& rows, const Bytes& palette = {}, bool pad = true) {
  int absH = h < 0 ? -h : h;
  // Three 24-bit pixels take 9 bytes, padded to a stride of 12.
  size_t raw = size_t(w) * bits / 8, stride = pad ? (raw + 3) / 4 * 4 : raw;
  // The pixels follow a 14-byte file header, a 40-byte info header and the palette.
  size_t offset = 54 + palette.size();
  Bytes out(offset + stride * absH, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, uint32_t(out.size()));
  Put32(out, 10, uint32_t(offset));
  Put32(out, 14, 40);
  Put32(out, 18, uint32_t(w));
  // A negative height is stored in two's complement, which marks the file as top-down.
  Put32(out, 22, uint32_t(h));
  out[26] = 1;
  out[28] = uint8_t(bits);
  if (!palette.empty()) std::memcpy(out.data() + 54, palette.data(), palette.size());
  for (int y = 0; y < absH; ++y) {
    // With h = 3 the top row goes to file row 2; with h = -3 it stays at row 0.
    int fileRow = h < 0 ? y : absH - 1 - y;
    std::memcpy(out.data() + offset + size_t(fileRow) * stride, rows.data() + size_t(y) * raw, raw);
  }
  return out;
}

}  // namespace fixtures
