// The texture table without a device: slots are taken and reused lowest first.
#include "gfx/texture_table.h"

#include <gtest/gtest.h>

namespace {

TEST(TextureTable, FreedSlotsAreReusedLowestFirst) {
  GR_Texture_ResetTable();
  const uint8_t page[] = {1, 2, 3, 4};
  int32_t a = GR_Texture_CreateFromChunk(page, sizeof page, 0, true);
  int32_t b = GR_Texture_CreateFromPixels(2, 2, nullptr);
  int32_t c = GR_Texture_AllocSlot();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  // Without a device the slot exists but holds no texture.
  EXPECT_TRUE(GR_Texture_Exists(a));
  EXPECT_EQ(GR_Texture_GetPlatform(a), nullptr);
  EXPECT_EQ(page[0], 1);  // the caller's bytes are never written
  GR_Texture_Free(b);
  GR_Texture_Free(a);
  EXPECT_FALSE(GR_Texture_Exists(b));
  EXPECT_EQ(GR_Texture_AllocSlot(), 0);
  EXPECT_EQ(GR_Texture_AllocSlot(), 1);
  EXPECT_EQ(GR_Texture_AllocSlot(), 3);
  GR_Texture_Free(99);  // out of range: nothing
  GR_Texture_FreeAll();
  EXPECT_EQ(GR_Texture_Count(), 0);
}

}  // namespace
