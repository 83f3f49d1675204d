// Texture images as game data carries them ("RAW " pixels, DDS, PNG), through the texture loader
// on a recording device, through the image-file decoder, and through each decoder directly
// (whatever the signature says).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/image_decode.h"
#include "gfx/image_file_decode.h"
#include "gfx/platform_texture.h"
#include "gfx/recording_device.h"

namespace {

gfx::IDevice* MakeRecordingDevice(gfx::PresentParameters* pp) {
  return new gfx::RecordingDevice(pp->backBufferWidth, pp->backBufferHeight);
}

bool OpenGraphics() {
  g_GraphicsHooks.makeDevice = MakeRecordingDevice;
  g_Graphics.screenWidth = 64;
  g_Graphics.screenHeight = 48;
  if (!GR_D3D_Init(64, 48, 0)) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool opened = OpenGraphics();
  (void)opened;
  if (size > (1u << 20)) return 0;
  // The loader may convert pixels in place, as it does in the game data's own copy.
  std::vector<uint8_t> copy(data, data + size);
  ImageDescription description;
  if (PlatformTexture* t = GR_PlatformTexture_CreateFromMemory(copy.data(), static_cast<uint32_t>(size),
                                                              &description, 0)) {
    GR_PlatformTexture_Free(t);
  }
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  if (GR_DecodeImageFile(data, static_cast<uint32_t>(size), &pixels, &width, &height)) GR_FreeImageFile(pixels);
  auto n = static_cast<uint32_t>(size);
  QV_FREE(JPEG_Decode(data, n, &width, &height));
  QV_FREE(GIF_Decode(data, n, &width, &height));
  if (size >= 8 && data[0] == 0x89) PNG_FreeDecoded(PNG_Decode(data, n, &width, &height, false));
  return 0;
}
