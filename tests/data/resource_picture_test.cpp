// What sprites, backgrounds and paths hand to the draws: the picture of a frame or an image, and
// the points of a path's line strip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/background.h"
#include "data/path.h"
#include "data/sprite.h"

namespace {

TEST(ResourcePicture, SpriteFramesWrapAndCarryOriginRadiusAndName) {
  TexturePageEntry entries[4];
  CSprite sprite;
  for (TexturePageEntry& e : entries) sprite.entries.push_back(&e);
  sprite.name = "sprA";
  sprite.frameCount = 4;
  sprite.width = 16;
  sprite.height = 8;
  sprite.xOrigin = 8;
  sprite.yOrigin = 4;
  sprite.boundingRadius = 9;
  const Picture p = sprite.FramePicture(-1);
  EXPECT_EQ(p.entry, &entries[3]);  // frame -1 of 4 is frame 3
  EXPECT_EQ(sprite.FramePicture(5).entry, &entries[1]);
  EXPECT_EQ(p.xOrigin, 8);
  EXPECT_EQ(p.yOrigin, 4);
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.height, 8);
  EXPECT_EQ(p.boundingRadius, 9);
  EXPECT_EQ(std::string(p.name), "sprA");
  CSprite empty;  // no frames: nothing to draw
  EXPECT_EQ(empty.FramePicture(0).entry, nullptr);
}

TEST(ResourcePicture, BackgroundsDrawFromTheTopLeftUnculledAndSilently) {
  CBackground none;
  EXPECT_EQ(none.WholePicture().entry, nullptr);
  CBackground bg;
  bg.CreateColour(4, 2, 0xFF, true);
  const Picture p = bg.WholePicture();
  ASSERT_NE(p.entry, nullptr);
  EXPECT_EQ(p.entry->boundingWidth, 4);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.xOrigin, 0);
  EXPECT_LT(p.boundingRadius, 0);
  EXPECT_EQ(p.name, nullptr);
}

TEST(ResourcePicture, PathOutlineStepsEveryFourPixels) {
  CPath tiny;
  tiny.SetClosed(false);
  tiny.AddPoint(0, 0, 100);
  tiny.AddPoint(1.5f, 0, 100);  // 1.5 / 4 rounds to 0
  EXPECT_TRUE(tiny.Outline(0, 0, true).empty());
  CPath line;
  line.SetClosed(false);
  line.AddPoint(10, 10, 100);
  line.AddPoint(10, 50, 100);  // length 40: 10 steps, 11 points
  const std::vector<float> relative = line.Outline(100, 200, false);  // starts at (100, 200)
  ASSERT_EQ(relative.size(), 22u);
  EXPECT_EQ(relative[0], 100);
  EXPECT_EQ(relative[1], 200);
  EXPECT_EQ(relative[21], 240);
  EXPECT_EQ(line.Outline(5, 5, true)[0], 15);  // absolute: offset by (5, 5)
}

}  // namespace
