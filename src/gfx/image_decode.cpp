/*
 * Turns PNG, JPEG and GIF bytes held in memory into blocks of 32-bit pixels. Image_Decode looks at
 * the leading bytes and hands over to one of three paths, each keeping its working state in one
 * struct that the library's callbacks and the cleanup code can reach. libpng and libjpeg report
 * errors by a long jump, so buffers hang off that struct rather than off locals, and the outer
 * function frees them whichever way the reader ended. Declared sizes pass Image_SizeAllowed before
 * pixel memory is requested. The output size is set to -1 on entry and overwritten once a decode
 * has succeeded.
 */
#include "gfx/image_decode.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/console.h"
#include "core/memory_manager.h"

#define IMAGE_TRY_ALLOC(n) MemoryManager::TryAllocate((n), __FILE__, __LINE__, true)

// The side limits are tested first, so the product cannot overflow. The byte limit then binds for
// big images: 16384 x 4096 x 4 is exactly 256 MiB and passes, while 16384 x 4097 is refused.
bool Image_SizeAllowed(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= kImageMaxSide && h <= kImageMaxSide && uint64_t(w) * uint64_t(h) * 4 <= kImageMaxBytes;
}

namespace {

void Fail(int* w, int* h) {
  if (w) *w = -1;
  if (h) *h = -1;
}

// ---- PNG ------------------------------------------------------------------------------------

struct PngReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t cursor = 8;  // after the signature
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  uint32_t* pixels = nullptr;
  png_bytep* rows = nullptr;
  int width = 0, height = 0;
  // Set: decode into the caller's rows (`pitch` bytes apart) instead, for an image of at most
  // width x height (the size the caller read from the header).
  uint8_t* into = nullptr;
  size_t pitch = 0;
};

// The cursor starts at 8 and DecodePng insists on at least 8 bytes, so size - cursor cannot wrap
// below zero. A request for more than is left becomes a PNG error, not a short read.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (n > r->size - r->cursor) png_error(png, "read past the end of the data");
  std::memcpy(out, r->data + r->cursor, n);
  r->cursor += n;
}

// libpng requires that its error handler does not return; this jumps back to the setjmp in
// ReadPNG.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Decodes into r->pixels; every libpng transformation ends in 8-bit B, G, R, A, opaque unless
// the file carries alpha or a transparency chunk.
bool ReadPNG(PngReader* r) {
  // A libpng error in the calls below comes back here. What has been allocated by then is already
  // stored in r, so DecodePng can still find and free it; a local changed after setjmp could not
  // be relied on.
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_user_limits(r->png, kImageMaxSide, kImageMaxSide);
  png_set_read_fn(r->png, r, PngRead);
  // IsPng has already checked the signature and the cursor starts behind it, so libpng must be
  // told not to expect those 8 bytes.
  png_set_sig_bytes(r->png, 8);
  png_read_info(r->png, r->info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(r->png, r->info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
  if (!Image_SizeAllowed(w, h)) return false;
  bool trns = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
  // These requests bring every colour type to four bytes a pixel: 16-bit samples lose their low
  // byte, palettes and grays widen to RGB, and transparency chunks become alpha.
  if (depth == 16) png_set_strip_16(r->png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (trns) png_set_tRNS_to_alpha(r->png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r->png);
  // Only images with no alpha of their own get the filler. It is the constant 0xFF after the
  // colour, so a three-byte RGB pixel becomes four opaque bytes.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !trns) png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(r->png);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  // The row size is known only after png_read_update_info has applied the requests above. Any
  // other size would not fit the rows that png_read_image is about to fill.
  if (png_get_rowbytes(r->png, r->info) != size_t(w) * 4) return false;
  // The caller's width and height are upper bounds: a 100 x 50 image fits a 128 x 64 area and
  // fills its top left corner. The fields then take the image's real size.
  if (r->into && (int(w) > r->width || int(h) > r->height)) return false;
  r->width = int(w);
  r->height = int(h);
  if (!r->into) {
    r->pixels = static_cast<uint32_t*>(IMAGE_TRY_ALLOC(size_t(w) * h * 4));
    r->into = reinterpret_cast<uint8_t*>(r->pixels);
    r->pitch = size_t(w) * 4;
  }
  r->rows = static_cast<png_bytep*>(IMAGE_TRY_ALLOC(sizeof(png_bytep) * h));
  if (!r->into || !r->rows) return false;
  // Rows are spaced by the pitch, which may exceed w * 4 in the caller's memory; the bytes between
  // rows are left alone.
  for (png_uint_32 y = 0; y < h; ++y) r->rows[y] = r->into + size_t(y) * r->pitch;
  png_read_image(r->png, r->rows);
  return true;
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to the manager, and JpegErrorExit
  // casts it to the whole JpegError to reach the jump buffer.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

// A corrupt progressive file can declare scans without end; no real image has this many.
void JpegProgress(j_common_ptr cinfo) {
  // Leaves through the ordinary error exit, so a file stopped here is cleaned up like any broken
  // one. Scan 1000 still passes and scan 1001 ends the decode.
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > 1000)
    JpegErrorExit(cinfo);
}

struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegError error;
  jpeg_progress_mgr progress;
  uint8_t* row = nullptr;
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};

bool ReadJPEG(JpegJob* j, const uint8_t* data, uint32_t size) {
  // Rearms the buffer that JPEG_Decode set for the creation of the decompressor; errors from here
  // on return false from this function.
  if (setjmp(j->error.jump)) return false;
  jpeg_mem_src(&j->cinfo, data, size);
  j->cinfo.mem->max_memory_to_use = 512l << 20;
  // FALSE lets a stream that holds only tables return instead of raising an error. The loop then
  // reads on for the image that uses those tables, until a header is found or the bytes run out.
  int header = jpeg_read_header(&j->cinfo, FALSE);
  while (header == JPEG_HEADER_TABLES_ONLY && j->cinfo.src->bytes_in_buffer > 0)
    header = jpeg_read_header(&j->cinfo, FALSE);
  if (header != JPEG_HEADER_OK) return false;
  if (!Image_SizeAllowed(j->cinfo.image_width, j->cinfo.image_height)) return false;
  // Gray images come out as RGB, so they load as what they show rather than as nothing.
  if (j->cinfo.jpeg_color_space == JCS_CMYK || j->cinfo.jpeg_color_space == JCS_YCCK) j->cinfo.out_color_space = JCS_CMYK;
  else j->cinfo.out_color_space = JCS_RGB;
  // The size was checked first because this call allocates working memory according to the header,
  // and for a progressive file reads through its scans.
  jpeg_start_decompress(&j->cinfo);
  int w = int(j->cinfo.output_width), h = int(j->cinfo.output_height), comps = j->cinfo.output_components;
  // The buffers below are sized from the output dimensions, so these are checked as well as the
  // header's.
  if (!Image_SizeAllowed(w, h)) return false;
  j->row = static_cast<uint8_t*>(IMAGE_TRY_ALLOC(size_t(w) * comps));
  j->pixels = static_cast<uint32_t*>(IMAGE_TRY_ALLOC(size_t(w) * h * 4));
  if (!j->row || !j->pixels) return false;
  while (j->cinfo.output_scanline < j->cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    int y = int(j->cinfo.output_scanline);
    JSAMPROW rows[1] = {j->row};
    if (jpeg_read_scanlines(&j->cinfo, rows, 1) != 1) return false;
    uint32_t* out = j->pixels + size_t(y) * w;
    const uint8_t* p = j->row;
    if (comps == 3) {
      // Samples 0x10, 0x20, 0x30 become 0xFF102030.
      for (int x = 0; x < w; ++x, p += 3) out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    } else if (comps == 4) {
      for (int x = 0; x < w; ++x, p += 4)
        out[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  }
  // An error here still jumps to the setjmp above, so the size is recorded only after it and
  // JPEG_Decode frees the finished pixels.
  jpeg_finish_decompress(&j->cinfo);
  j->width = w;
  j->height = h;
  return true;
}

// ---- GIF ------------------------------------------------------------------------------------

struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t cursor;
};

// Near the end of the data this returns fewer bytes than asked for, which giflib takes as a read
// error.
int GifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  if (n < 0) return 0;
  size_t take = std::min(size_t(n), s->size - s->cursor);
  std::memcpy(out, s->data + s->cursor, take);
  s->cursor += take;
  return int(take);
}

// Reads the first image's raster (de-interlaced) into `raster` (width x height indices).
bool ReadGifRaster(GifFileType* gif, GifByteType* raster, int w, int h) {
  if (!gif->Image.Interlace) {
    for (int y = 0; y < h; ++y)
      if (DGifGetLine(gif, raster + size_t(y) * w, w) != GIF_OK) return false;
    return true;
  }
  // Interlaced rows arrive in four passes. For a height of 10 the file holds rows 0 and 8, then 4,
  // then 2 and 6, then 1, 3, 5, 7 and 9; each is written straight to its final place.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < h; y += kStep[pass])
      if (DGifGetLine(gif, raster + size_t(y) * w, w) != GIF_OK) return false;
  return true;
}

// The first image composed at its offset on a transparent canvas of the logical screen's size;
// indices past its colour map (local first, else global) are transparent.
uint32_t* DecodeGifFile(GifFileType* gif, int* outW, int* outH) {
  // -1 matches no palette index, so without a graphics control block nothing is keyed out.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return nullptr;
    if (type == TERMINATE_RECORD_TYPE) return nullptr;  // no image
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return nullptr;
      // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is given,
      // and ext[4] is that index. The bytes 4, 1, 10, 0, 5 make index 5 transparent. A later block
      // before the image replaces an earlier one.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      // The remaining sub-blocks must be drained, or the next record would be read from the middle
      // of this extension.
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return nullptr;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return nullptr;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return nullptr;
    if (!Image_SizeAllowed(d.Width, d.Height)) return nullptr;
    // A screen size of zero falls back to the extent of the image: left 10 and width 50 give a
    // canvas 60 wide.
    int cw = gif->SWidth > 0 ? gif->SWidth : d.Left + d.Width;
    int ch = gif->SHeight > 0 ? gif->SHeight : d.Top + d.Height;
    if (!Image_SizeAllowed(cw, ch)) return nullptr;
    // The raster is read before the canvas is made, so a file that declares a large screen but
    // carries no data costs nothing.
    auto* raster = static_cast<GifByteType*>(IMAGE_TRY_ALLOC(size_t(d.Width) * d.Height));
    if (!raster || !ReadGifRaster(gif, raster, d.Width, d.Height)) {
      QV_FREE(raster);
      return nullptr;
    }
    auto* pixels = static_cast<uint32_t*>(IMAGE_TRY_ALLOC(size_t(cw) * ch * 4));
    if (!pixels) {
      QV_FREE(raster);
      return nullptr;
    }
    for (int y = 0; y < d.Height; ++y) {
      // The image may reach past the logical screen, so each pixel is clipped: on a canvas 100
      // wide, an image at left 90 with width 20 loses its last 10 columns.
      int cy = d.Top + y;
      if (cy < 0 || cy >= ch) continue;
      for (int x = 0; x < d.Width; ++x) {
        int cx = d.Left + x;
        if (cx < 0 || cx >= cw) continue;
        int index = raster[size_t(y) * d.Width + x];
        // Skipped pixels keep the value the block was allocated with.
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        pixels[size_t(cy) * cw + cx] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    }
    QV_FREE(raster);
    *outW = cw;
    *outH = ch;
    // Leaves at the first image; later frames are not read.
    return pixels;
  }
}

}  // namespace

namespace {

bool IsPng(const void* data, uint32_t size) {
  return data && size >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

// Runs the reader over the file; the failure lines are the decoders' own.
bool DecodePng(PngReader* r, const void* data, uint32_t size) {
  if (!IsPng(data, size)) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("Not a PNG\n");
    return false;
  }
  r->data = static_cast<const uint8_t*>(data);
  r->size = size;
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (r->png) r->info = png_create_info_struct(r->png);
  if (r->png) r->endInfo = png_create_info_struct(r->png);
  bool ok = r->png && r->info && r->endInfo && ReadPNG(r);
  // Structures that were not created are passed as null, so this also serves a start that failed
  // halfway.
  if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, r->endInfo ? &r->endInfo : nullptr);
  QV_FREE(r->rows);
  if (!ok) {
    // This is null when the rows belong to the caller, so their memory is not freed here, though a
    // failed decode may already have written part of it.
    QV_FREE(r->pixels);
    if (Core_GeneralLog()) Core_GeneralLog()->Output("ReadPNG :: a PNG error occured\n");
  }
  return ok;
}

}  // namespace

uint32_t* PNG_Decode(const void* data, uint32_t size, int* w, int* h, bool scale) {
  (void)scale;  // the texture scale is always 1
  Fail(w, h);
  PngReader r;
  if (!DecodePng(&r, data, size)) return nullptr;
  *w = r.width;
  *h = r.height;
  return r.pixels;
}

// Reads the header bytes without starting libpng. The rest of the file is not looked at, so true
// does not promise that PNG_Decode will succeed.
bool PNG_Size(const void* data, uint32_t size, int* w, int* h) {
  Fail(w, h);
  // The signature, then IHDR first: its length (13), type, width and height, big-endian.
  static const uint8_t kIhdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 24 bytes are the 8 of the signature, 4 of length, 4 of type, 4 of width and 4 of height.
  if (!IsPng(data, size) || size < 24) return false;
  const auto* b = static_cast<const uint8_t*>(data);
  if (std::memcmp(b + 8, kIhdr, 8) != 0) return false;
  // Widening to 64 bits keeps a value with its top bit set positive, so 0x80000000 is refused as
  // too large and does not turn negative.
  auto be = [&](int at) { return int64_t(b[at]) << 24 | int64_t(b[at + 1]) << 16 | int64_t(b[at + 2]) << 8 | b[at + 3]; };
  if (!Image_SizeAllowed(be(16), be(20))) return false;
  *w = int(be(16));
  *h = int(be(20));
  return true;
}

bool PNG_DecodeInto(const void* data, uint32_t size, uint8_t* rows, size_t pitch, int w, int h) {
  PngReader r;
  r.into = rows;
  r.pitch = pitch;
  r.width = w;
  r.height = h;
  // Null rows must stop here, since ReadPNG takes a null `into` as a request to allocate its own
  // block. Bad arguments return false without a log line.
  return rows && pitch >= size_t(std::max(w, 0)) * 4 && DecodePng(&r, data, size);
}

void PNG_FreeDecoded(uint32_t* pixels) { QV_FREE(pixels); }

void PNG_HalveImage(int hw, int hh, uint32_t* dst, int srcRow, int srcHeight, const uint32_t* src) {
  if (hw <= 0 || hh <= 0 || srcRow <= 0 || srcHeight <= 0) return;
  // Steps are 16.16 fixed point. A row of 5 pixels halved to 2 gives a step of 2.5, so the boxes
  // start at columns 0 and 2.
  uint32_t stepX = uint32_t((uint64_t(srcRow) << 16) / uint32_t(hw));
  uint32_t stepY = uint32_t((uint64_t(srcHeight) << 16) / uint32_t(hh));
  uint32_t fy = 0;
  for (int y = 0; y < hh; ++y, fy += stepY) {
    // The second row, like the second column below, is clamped at the edge, so a source one pixel
    // high averages that row with itself.
    int sy = int(fy >> 16), sy1 = sy + 1 < srcHeight ? sy + 1 : sy;
    uint32_t fx = 0;
    for (int x = 0; x < hw; ++x, fx += stepX) {
      int sx = int(fx >> 16), sx1 = sx + 1 < srcRow ? sx + 1 : sx;
      // All four pixels are copied before the result is stored. When shrinking, the write position
      // never passes the read position, which is what lets source and destination be the same
      // block.
      const uint32_t p[4] = {src[size_t(sy) * srcRow + sx], src[size_t(sy) * srcRow + sx1],
                             src[size_t(sy1) * srcRow + sx], src[size_t(sy1) * srcRow + sx1]};
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (uint32_t v : p) sum += (v >> shift) & 0xFF;
        // Each channel, alpha included, is averaged alone and rounded down: 255, 255, 0, 0 gives
        // 127.
        out |= (sum >> 2) << shift;
      }
      dst[size_t(y) * hw + x] = out;
    }
  }
}

uint32_t* JPEG_Decode(const void* data, uint32_t size, int* w, int* h) {
  Fail(w, h);
  if (!data || size == 0) return nullptr;
  // The parentheses zero the structure, so jpeg_destroy_decompress finds no memory manager to
  // release if creation fails.
  auto* job = new JpegJob();
  // The error manager has to be in place before jpeg_create_decompress, which can already report
  // an error.
  job->cinfo.err = jpeg_std_error(&job->error.manager);
  job->error.manager.error_exit = JpegErrorExit;
  job->error.manager.output_message = JpegQuiet;
  job->progress.progress_monitor = JpegProgress;
  uint32_t* result = nullptr;
  if (!setjmp(job->error.jump)) {
    jpeg_create_decompress(&job->cinfo);
    // Set after creation, because jpeg_create_decompress clears the structure apart from a few
    // fields such as err.
    job->cinfo.progress = &job->progress;
    if (ReadJPEG(job, static_cast<const uint8_t*>(data), size)) {
      result = job->pixels;
      // Passes ownership to the result, so the cleanup below does not free the returned pixels.
      job->pixels = nullptr;
      *w = job->width;
      *h = job->height;
    }
  }
  jpeg_destroy_decompress(&job->cinfo);
  QV_FREE(job->row);
  QV_FREE(job->pixels);
  delete job;
  return result;
}

uint32_t* GIF_Decode(const void* data, uint32_t size, int* w, int* h) {
  Fail(w, h);
  if (!data || size == 0) return nullptr;
  // Lives on the stack, so the GIF must be closed before this function returns.
  GifSource source{static_cast<const uint8_t*>(data), size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, GifRead, &error);
  if (!gif) return nullptr;
  int cw = 0, ch = 0;
  uint32_t* pixels = DecodeGifFile(gif, &cw, &ch);
  DGifCloseFile(gif, &error);
  if (pixels) {
    *w = cw;
    *h = ch;
  }
  return pixels;
}

uint32_t* Image_Decode(const void* data, uint32_t size, int* w, int* h) {
  Fail(w, h);
  const auto* b = static_cast<const uint8_t*>(data);
  if (!b || size < 4) return nullptr;
  // Four bytes pick the path; PNG_Decode checks the full signature, so a file that differs after
  // them is logged as not a PNG.
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return PNG_Decode(data, size, w, h, false);
  if (b[0] == 0xFF && b[1] == 0xD8) return JPEG_Decode(data, size, w, h);
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return GIF_Decode(data, size, w, h);
  return nullptr;
}
