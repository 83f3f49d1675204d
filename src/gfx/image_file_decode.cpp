#include "gfx/image_file_decode.h"

#include "core/memory_manager.h"
#include "gfx/image_decode.h"

// One decoder per format serves the texture loader, the sprite and background loaders and the
// fuzz targets alike.
bool GR_DecodeImageFile(const void* data, uint32_t size, uint32_t** pixels, int* width, int* height) {
  *pixels = Image_Decode(data, size, width, height);
  if (*pixels) return true;
  *width = *height = 0;
  return false;
}

void GR_FreeImageFile(uint32_t* pixels) { QV_FREE(pixels); }
