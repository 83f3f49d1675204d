// Images that resources load at run time (sprite strips, backgrounds): the decoded pixels and
// the passes applied to them on loading. Pixels are 32-bit words, bytes blue, green, red, alpha
// (0xAARRGGBB as a number), rows top first.
#pragma once

#include <cstdint>
#include <vector>

struct ResourceImage {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// The file read whole from the save area, else the game folder, and decoded; false when it is
// in neither place or does not decode.
bool ResourceImage_LoadFile(const char* name, ResourceImage* out);
bool ResourceImage_Decode(const uint8_t* data, uint32_t size, ResourceImage* out);
// A name that starts an asynchronous download ("http://" or "https://", exact case).
bool ResourceImage_IsUrl(const char* name);
// Without keepAlpha the image is made opaque, then the colour of its bottom-left pixel becomes
// transparent (removeBackground, which also bleeds colour into the transparent pixels), then
// edges are softened (smooth). With keepAlpha it stays as it is.
void ResourceImage_Prepare(ResourceImage* image, bool removeBackground, bool smooth, bool keepAlpha);
// The part [x, x + w) x [y, y + h), clipped to the image.
ResourceImage ResourceImage_Crop(const ResourceImage& image, int32_t x, int32_t y, int32_t w, int32_t h);

// Over the common width and height: alpha := min(own alpha, (R + G + B) / 3 of the other's pixel).
void ResourceImage_SetAlphaFrom(ResourceImage* image, const ResourceImage& other);
// An opaque w x h gradient from c1 to c2 (0xBBGGRR): kind 0 horizontal, 1 vertical, 2 rectangle,
// 3 ellipse, 4 double horizontal, 5 double vertical; other kinds stay black.
ResourceImage ResourceImage_Gradient(int32_t width, int32_t height, uint32_t c1, uint32_t c2, int32_t kind);
