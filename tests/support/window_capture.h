// Pictures of windows as xwd writes them, for process tests that look at what a window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/text_files.h"

namespace qvtest {

// A window as xwd captured it: 24-bit colours, row by row.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

inline uint32_t BigEndian(const std::string& d, size_t at) {
  return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) |
         (uint32_t(uint8_t(d[at + 2])) << 8) | uint32_t(uint8_t(d[at + 3]));
}

inline Capture ReadXwd(const std::string& file) {
  const std::string d = qvtest::ReadTextFile(file);
  Capture c;
  if (d.size() < 100) return c;
  const uint32_t headerSize = BigEndian(d, 0), bitsPerPixel = BigEndian(d, 44), bytesPerLine = BigEndian(d, 48);
  const uint32_t colours = BigEndian(d, 76);
  c.width = static_cast<int>(BigEndian(d, 16));
  c.height = static_cast<int>(BigEndian(d, 20));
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

}  // namespace qvtest
