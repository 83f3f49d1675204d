// Decoding of image files handed to the texture loader (what the platform's image library read):
// PNG, JPEG and GIF. Pixels come back as 32-bit words, bytes blue, green, red, alpha, rows top first.
#pragma once

#include <cstdint>

// False for data that is not a decodable image or whose size is out of bounds. The pixels are
// released with GR_FreeImageFile.
bool GR_DecodeImageFile(const void* data, uint32_t size, uint32_t** pixels, int* width, int* height);
void GR_FreeImageFile(uint32_t* pixels);
