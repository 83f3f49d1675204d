#include "gfx/image_file_decode.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace {
// Larger images cannot become textures anyway; refusing them keeps a hostile header from asking
// for gigabytes.
constexpr uint64_t kMaxSide = 16384;
constexpr uint64_t kMaxBytes = 256u << 20;
}  // namespace

bool GR_DecodeImageFile(const void* data, uint32_t size, uint32_t** pixels, int* width, int* height) {
  *pixels = nullptr;
  *width = *height = 0;
  if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      uint64_t(image.width) * image.height * 4 > kMaxBytes) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  auto* out = static_cast<uint32_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
  if (!out || !png_image_finish_read(&image, nullptr, out, 0, nullptr)) {
    std::free(out);
    png_image_free(&image);
    return false;
  }
  *pixels = out;
  *width = int(image.width);
  *height = int(image.height);
  return true;
}

void GR_FreeImageFile(uint32_t* pixels) { std::free(pixels); }
