// The generated particle shape images: white everywhere, the shape in alpha, pinned byte for
// byte so a change to the drawing code that alters a shape is seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/particle_shapes.h"

namespace {

// FNV-1a over the pixels' bytes in memory order.
uint32_t Fnv(const std::vector<uint32_t>& pixels) {
  uint32_t h = 2166136261u;
  for (uint32_t p : pixels)
    for (int b = 0; b < 4; ++b) h = (h ^ ((p >> (8 * b)) & 0xFF)) * 16777619u;
  return h;
}

struct Shape {
  const char* name;
  uint32_t checksum;
  int minCovered, maxCovered;  // pixels with alpha of 128 or more
};

// pixel, disk, square, line, star, circle, ring, sphere, flare, spark, explosion, cloud, smoke, snow
const Shape kShapes[14] = {
    {"pixel", 0xc9446285u, 10, 40},        {"disk", 0x229a0795u, 2700, 3300},     {"square", 0x3e19a8b5u, 3844, 3844},
    {"line", 0xd1ca6e45u, 100, 320},       {"star", 0x7a37cf7du, 600, 1800},      {"circle", 0x751afb35u, 300, 900},
    {"ring", 0xaaf8e265u, 800, 2000},      {"sphere", 0xbcd66f65u, 1200, 2000},   {"flare", 0x0cecfe35u, 20, 1200},
    {"spark", 0x7c203f35u, 20, 1000},      {"explosion", 0x70ba2a82u, 300, 3000}, {"cloud", 0x0eb2b59fu, 300, 3000},
    {"smoke", 0xe815973bu, 100, 3000},     {"snow", 0xfd16fd85u, 200, 1600},
};

TEST(ParticleShapes, WhiteImagesWithTheShapeInAlphaPinnedByChecksum) {
  std::vector<uint32_t> pixels(kParticleShapeSize * kParticleShapeSize);
  for (int k = 0; k < 14; ++k) {
    ASSERT_TRUE(GR_ParticleShapeImage(k, pixels.data()));
    int covered = 0;
    for (uint32_t p : pixels) {
      ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu) << kShapes[k].name;
      covered += (p >> 24) >= 128;
    }
    EXPECT_GE(covered, kShapes[k].minCovered) << kShapes[k].name;
    EXPECT_LE(covered, kShapes[k].maxCovered) << kShapes[k].name;
    EXPECT_EQ(Fnv(pixels), kShapes[k].checksum) << kShapes[k].name;
  }
  EXPECT_FALSE(GR_ParticleShapeImage(14, pixels.data()));
  EXPECT_FALSE(GR_ParticleShapeImage(-1, pixels.data()));
}

}  // namespace
