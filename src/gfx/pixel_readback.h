// Reading pixels back from the screen render texture, a surface or any texture, copying between
// surfaces on the GPU, and writing 32-bit pixels to PNG files. Read-back blocks hold w x h pixels,
// bytes blue, green, red, alpha, rows top first, w x 4 bytes a row; free them with
// GR_FreeReadPixels.
#pragma once

#include <cstdint>

struct PlatformTexture;
class TBitmap;

// Requests whose w x h x 4 bytes pass the image cap are refused (null).
uint8_t* GR_ReadScreenPixels(int screenWidth, int screenHeight, int x, int y, int w, int h);
// A w x h block; the part outside the texture is zero.
uint8_t* GR_ReadTexturePixels(PlatformTexture* texture, int x, int y, int w, int h);
uint8_t* GR_ReadTexturePixelsWrap(PlatformTexture* texture, int x, int y, int w, int h);
// The same block of the texture with that id, into `pixels` (w x h words); false when the id
// names no texture or the block cannot be read.
bool GR_ReadTextureIdPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* pixels);
void GR_FreeReadPixels(uint8_t* pixels);
bool GR_CopySurfaceRect(PlatformTexture* destination, int dx, int dy, PlatformTexture* source, int sx, int sy, int w,
                        int h);
// The capture area is the game screen.
TBitmap* GR_ReadScreenToBitmap(int x, int y, int w, int h);
// A new 32-bit w x h bitmap holding a read-back block; a null block leaves it blank.
TBitmap* GR_BitmapFromPixels(const uint8_t* pixels, int w, int h);
// One pixel of the screen as the engine's colour: 0xAABBGGRR; 0 when it cannot be read.
uint32_t GR_GetScreenPixel(int x, int y);
// Exchanges bytes 0 and 2 of every pixel (read-back order to PNG row order and back).
void Pixels_SwapRedBlue(uint8_t* pixels, int width, int height);
// Pixels are rows of w x 4 bytes R, G, B, A. The name is resolved into the save area through
// the save-path hook; on failure one line goes to the general log, false comes back and no file
// is left behind.
bool write_png_file(const char* name, const uint8_t* pixels, int width, int height);
