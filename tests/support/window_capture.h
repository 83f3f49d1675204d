// Pictures of a window on the test's display, taken with xwd, for process tests that look at what
// a running game shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/text_files.h"

namespace qvtest {

// A window as xwd captured it: 24-bit colours (0xRRGGBB), row by row.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline uint32_t XwdBigEndian(const std::string& d, size_t at) {
  return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) |
         (uint32_t(uint8_t(d[at + 2])) << 8) | uint32_t(uint8_t(d[at + 3]));
}

// The picture of an xwd file; empty when the file is not one xwd wrote in 24 or 32 bits.
inline Capture ReadXwd(const std::string& file) {
  const std::string d = ReadTextFile(file);
  Capture c;
  if (d.size() < 100) return c;
  const uint32_t headerSize = XwdBigEndian(d, 0), bitsPerPixel = XwdBigEndian(d, 44),
                 bytesPerLine = XwdBigEndian(d, 48);
  const uint32_t colours = XwdBigEndian(d, 76);
  c.width = static_cast<int>(XwdBigEndian(d, 16));
  c.height = static_cast<int>(XwdBigEndian(d, 20));
  const size_t start = headerSize + size_t{colours} * 12;
  const size_t pixelBytes = bitsPerPixel / 8;
  if ((pixelBytes != 3 && pixelBytes != 4) || start + size_t{bytesPerLine} * c.height > d.size()) return Capture{};
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const size_t at = start + size_t(y) * bytesPerLine + size_t(x) * pixelBytes;
      c.pixels.push_back(uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
                         uint32_t(uint8_t(d[at + 2])) << 16);
    }
  return c;
}

// The pixels of two pictures of one size that differ; -1 when the sizes differ.
inline long DifferingPixels(const Capture& a, const Capture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (size_t k = 0; k < a.pixels.size(); ++k) n += a.pixels[k] != b.pixels[k] ? 1 : 0;
  return n;
}

}  // namespace qvtest
