// Decoding of PNG, JPEG and GIF images held in memory. Every decoder returns a new tracked block
// of width x height 32-bit pixels 0xAARRGGBB (bytes blue, green, red, alpha), rows top first, or
// null with width and height -1. The caller owns the block and frees it with QV_FREE (or
// PNG_FreeDecoded for PNG results).
#pragma once

#include <cstddef>
#include <cstdint>

// Caps every decoder applies: larger images cannot become textures, and refusing them keeps a
// hostile header from asking for gigabytes.
constexpr int kImageMaxSide = 16384;
constexpr uint64_t kImageMaxBytes = 256ull << 20;
bool Image_SizeAllowed(int64_t width, int64_t height);

// Logs "Not a PNG" or "ReadPNG :: a PNG error occured" on failure. Each call owns its result:
// nothing is cached between calls. With the scale flag and a texture scale above 1 the image
// would be halved; the scale is always 1 here.
uint32_t* PNG_Decode(const void* data, uint32_t size, int* width, int* height, bool scale);
void PNG_FreeDecoded(uint32_t* pixels);
// The size a PNG's header declares; false (sizes -1) for anything else or a size past the caps.
bool PNG_Size(const void* data, uint32_t size, int* width, int* height);
// Decodes into the caller's rows (`pitch` bytes apart) of an image of at most width x height, as
// PNG_Decode would, logging as it does; any thread may call it.
bool PNG_DecodeInto(const void* data, uint32_t size, uint8_t* rows, size_t pitch, int width, int height);
// 2 x 2 box filter, written into `destination` row by row (may be the source itself).
void PNG_HalveImage(int halfWidth, int halfHeight, uint32_t* destination, int sourceRowPixels, int sourceHeight,
                    const uint32_t* source);
uint32_t* JPEG_Decode(const void* data, uint32_t size, int* width, int* height);
uint32_t* GIF_Decode(const void* data, uint32_t size, int* width, int* height);

// Picks the decoder by the file's signature (PNG, JPEG, GIF); null for anything else.
uint32_t* Image_Decode(const void* data, uint32_t size, int* width, int* height);
