// BMP files through TBitmap::LoadFromStream, then into a 32-bit image with every load pass.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TBitmap bitmap;
  BitmapStream stream{data, size, 0};
  bitmap.LoadFromStream(&stream);
  if (!bitmap.HasImage() || bitmap.GetWidth() * int64_t(bitmap.GetHeight()) > (1 << 20)) return 0;
  std::unique_ptr<CBitmap32> image(CBitmap32::CreateFromBitmapExt(bitmap, true, true, size % 2 == 0));
  TBitmap copy;
  copy.Assign(bitmap);
  if (image->IsValid()) std::unique_ptr<TBitmap>(image->ToTBitmap());
  return 0;
}
