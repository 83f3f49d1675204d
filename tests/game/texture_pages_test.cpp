// The built game data's texture pages stay small: frames are stored trimmed and packed tightly,
// so the pages hold three and a half pages of 4096 x 4096 (58.7 million pixels) where whole
// frames took 159 million, which start-up decoded for seconds and kept twice, some 2 GB. What is
// left is mostly pictures that are opaque all over (the house, the menu background, the help
// screens, the backgrounds) and the players' frames.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "qvpack/model.h"

namespace {

constexpr int64_t kPagePixelCeiling = 7 * 2048 * 4096;

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

TEST(GameTexturePages, StayUnderTheirPixelCeiling) {
  std::ifstream in(QV_BINARY_DIR "/game/traitor-house.win", std::ios::binary);
  ASSERT_TRUE(in) << "the game data is built with the game";
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto txtr = qvpack::FindChunk(file, "TXTR");
  ASSERT_TRUE(txtr.has_value());
  const uint32_t count = qvpack::ReadU32(file, txtr->offset);
  ASSERT_GT(count, 0u);
  int64_t pixels = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = qvpack::ReadU32(file, txtr->offset + 4 + 4 * i);
    const uint32_t png = qvpack::ReadU32(file, record + 4);
    // The PNG's IHDR: width and height, big-endian, at bytes 16 and 20.
    ASSERT_EQ(BigEndian32(file, png + 12), 0x49484452u) << "page " << i << " is not a PNG";
    pixels += int64_t(BigEndian32(file, png + 16)) * BigEndian32(file, png + 20);
  }
  EXPECT_LE(pixels, kPagePixelCeiling) << count << " pages";
  RecordProperty("page_pixels", std::to_string(pixels));
}

}  // namespace
