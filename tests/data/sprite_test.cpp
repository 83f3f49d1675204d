// The sprite table from SPRT records: sizes, boxes, origins, masks, and the precise tests.
// qv-test-link-target: qvpack_writer
#include "data/sprite.h"

#include <gtest/gtest.h>

#include <climits>

#include "data/resource_fixture.h"
#include "data/texture_pages.h"

namespace {

using qvpack::GameData;

class SpriteTest : public ResourceLoadTest {
 protected:
  GameData WithEntry() {
    GameData g;
    qvpack::TexturePageEntry e;
    e.width = 4;
    e.height = 3;
    e.targetX = 2;
    e.targetY = 1;
    e.targetWidth = 4;
    e.targetHeight = 3;
    e.boundingWidth = 10;
    e.boundingHeight = 3;
    g.texturePageEntries.push_back(e);
    return g;
  }
};

TEST_F(SpriteTest, RecordFieldsAndMasksLoad) {
  GameData g = WithEntry();
  qvpack::Sprite a = MaskedSprite("sprA", {"#.........", "..........", ".........#"}, 4);
  a.bboxLeft = 1;
  a.bboxRight = 8;
  a.bboxTop = 0;
  a.bboxBottom = 2;
  a.originX = 3;
  a.originY = 2;
  a.bboxMode = 2;
  a.smooth = true;
  a.frames.assign(4, 0);
  // 10 x 3: rows of 2 bytes, 6 mask bytes; the record ends 2 short of a 4-byte boundary.
  g.sprites = {a, qvpack::Sprite{.absent = true}, MaskedSprite("sprB", {"##", "##"})};
  ASSERT_TRUE(Load(g)) << log_;
  ASSERT_EQ(Sprite_Count(), 3);
  const CSprite* s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "sprA");
  EXPECT_EQ(s->width, 10);
  EXPECT_EQ(s->height, 3);
  EXPECT_EQ(s->frameCount, 4);
  EXPECT_EQ(s->xOrigin, 3);
  EXPECT_EQ(s->yOrigin, 2);
  EXPECT_EQ(s->bboxMode, 2);
  EXPECT_EQ(s->bbox.left, 1);
  EXPECT_EQ(s->bbox.top, 0);
  EXPECT_EQ(s->bbox.right, 8);
  EXPECT_EQ(s->bbox.bottom, 2);
  EXPECT_TRUE(s->smooth);
  EXPECT_TRUE(s->masksPresent);
  EXPECT_TRUE(s->separateMasks);  // 1 mask for 4 frames
  // Farthest corner (10, 0) from (3, 2): sqrt(53) = 7.28 -> 8.
  EXPECT_EQ(s->boundingRadius, 8);
  // MSB first: pixel (0, 0) and (9, 2) solid; every frame uses the one mask, -1 is frame 3.
  const uint8_t* m = s->FrameMask(-1);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(GameData_InFile(m));  // read where it lies, not copied
  EXPECT_TRUE(s->masks.empty());
  EXPECT_TRUE(s->MaskSolid(m, 0, 0));
  EXPECT_FALSE(s->MaskSolid(m, 1, 0));
  EXPECT_TRUE(s->MaskSolid(m, 9, 2));
  EXPECT_FALSE(s->MaskSolid(m, 10, 2));  // past the frame: the row's padding bits count for nothing
  EXPECT_EQ(s->FrameIndex(-1), 3);
  EXPECT_EQ(s->FrameEntry(2)->targetX, 2);
  // The padded record is followed by the next ones: the hole and sprB.
  EXPECT_FALSE(Sprite_Exists(1));
  EXPECT_STREQ(Sprite_Name(1), "<undefined>");
  EXPECT_STREQ(Sprite_Name(2), "sprB");
  EXPECT_FALSE(Sprite_Data(2)->separateMasks);
  EXPECT_EQ(Sprite_Find("sprB"), 2);
  EXPECT_EQ(Sprite_Find("sprb"), -1);
  EXPECT_EQ(Sprite_Data(5), nullptr);
}

TEST_F(SpriteTest, FindSkipsDeletedSlotsAndAdditionsAppend) {
  GameData g;
  g.sprites = {MaskedSprite("dup", {"#"}), MaskedSprite("dup", {"#"})};
  ASSERT_TRUE(Load(g)) << log_;
  EXPECT_EQ(Sprite_Find("dup"), 0);
  EXPECT_TRUE(Sprite_Delete(0));
  EXPECT_FALSE(Sprite_Delete(0));
  EXPECT_EQ(Sprite_Find("dup"), 1);
  int32_t copy = Sprite_Duplicate(1);
  EXPECT_EQ(copy, 2);
  EXPECT_STREQ(Sprite_Name(copy), "__newsprite2");
  EXPECT_EQ(Sprite_Data(copy)->FrameMask(0), Sprite_Data(1)->FrameMask(0));  // the file's bytes, shared
  EXPECT_EQ(Sprite_Duplicate(0), -1);
  // A sprite knows its own slot and name wherever the table puts it.
  EXPECT_EQ(Sprite_Data(1)->index, 1);
  EXPECT_EQ(Sprite_Data(copy)->index, copy);
  EXPECT_EQ(Sprite_Data(copy)->name, "__newsprite2");
  EXPECT_TRUE(Sprite_Assign(0, 1));  // the deleted slot gets a sprite first
  EXPECT_EQ(Sprite_Data(0)->index, 0);
  EXPECT_EQ(Sprite_Data(0)->name, "__newsprite0");
  EXPECT_STREQ(Sprite_Name(0), "__newsprite0");
}

TEST_F(SpriteTest, MalformedRecordsFailTheLoad) {
  struct Case {
    const char* what;
    int32_t frames;  // patched frame count
    int32_t width;   // patched width (mask size)
  } cases[] = {
      {"frame references past the chunk", 100000, 2},
      {"mask larger than the chunk", 1, 1 << 20},
      {"mask size overflowing 32 bits", 1, 0x7FFFFFFF},
      {"masks with no pixels", 1, 0},
  };
  for (const Case& c : cases) {
    GameData g = WithEntry();
    g.sprites = {MaskedSprite("s", {"##", "##"})};
    std::vector<uint8_t> file = qvpack::Write(g);
    auto sprt = qvpack::FindChunk(file, "SPRT");
    uint32_t record = qvpack::ReadU32(file, sprt->offset + 4);
    qvpack::PatchU32(file, record + 56, static_cast<uint32_t>(c.frames));
    qvpack::PatchU32(file, record + 4, static_cast<uint32_t>(c.width));
    EXPECT_FALSE(Load(file)) << c.what;
    EXPECT_NE(log_.find("Bad game data: sprite 0 is malformed"), std::string::npos) << c.what << log_;
    EXPECT_EQ(Sprite_Count(), 0) << c.what;
  }
}

// A 4 x 4 sprite, solid except its left column, origin (0, 0).
class PreciseTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    GameData g;
    g.sprites = {MaskedSprite("m", {".###", ".###", ".###", ".###"}), MaskedSprite("full", {"####", "####"}),
                 MaskedSprite("solid", {"####", "####", "####", "####"})};
    g.sprites[1].masks.clear();  // no masks: the bounding box decides
    ASSERT_TRUE(Load(g)) << log_;
    s_ = Sprite_Data(0);
  }
  static SpritePlacement At(float x, float y, float sx = 1, float sy = 1, float angle = 0) {
    SpritePlacement p;
    p.x = x;
    p.y = y;
    p.xscale = sx;
    p.yscale = sy;
    p.angle = angle;
    p.box = SpriteBox{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x) + 3,
                      static_cast<int32_t>(y) + 3};
    return p;
  }
  const CSprite* s_ = nullptr;
};

TEST_F(PreciseTest, PointMapsThroughPositionScaleAndRotation) {
  struct Case {
    const char* what;
    SpritePlacement at;
    int32_t px, py;
    bool hit;
  } cases[] = {
      {"origin pixel is clear", At(10, 10), 10, 10, false},
      {"next column is solid", At(10, 10), 11, 10, true},
      {"right of the frame", At(10, 10), 14, 10, false},
      {"half a pixel left of the edge floors to -1", At(10.5f, 10), 10, 10, false},
      {"scaled twice: pixel 12 maps to column 1", At(10, 10, 2, 2), 12, 10, true},
      {"scaled twice: pixel 11 maps to column 0", At(10, 10, 2, 2), 11, 10, false},
      {"mirrored: column 2 lies left of x", At(10, 10, -1, 1), 8, 10, true},
      // Turned 90 degrees counter-clockwise the frame's columns run upwards: (10, 8) maps to
      // mask (2, 0), solid; (10, 11) to column -1.
      {"rotated 90: above the origin", At(10, 10, 1, 1, 90), 10, 8, true},
      {"rotated 90: below the origin", At(10, 10, 1, 1, 90), 10, 11, false},
      {"scale 0 hits nothing", At(10, 10, 0, 1), 11, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(s_->PreciseCollisionPoint(c.at, c.px, c.py), c.hit) << c.what;
}

TEST_F(PreciseTest, HalfPixelLeftPointMissesSpriteHits) {
  // A solid 4 x 4 mask at x 10.5: world column 10 maps to mask column -0.5.
  const CSprite* solid = Sprite_Data(2);
  const CSprite* full = Sprite_Data(1);
  SpritePlacement a = At(10.5f, 10);
  a.box = SpriteBox{10, 10, 13, 13};
  EXPECT_FALSE(solid->PreciseCollisionPoint(a, 10, 10));  // floor: -1, outside
  SpritePlacement b = At(10, 10);
  b.box = SpriteBox{10, 10, 10, 11};  // only column 10 overlaps
  EXPECT_TRUE(solid->PreciseCollisionSprite(a, *full, b));  // truncation: 0, inside
  // Masks meet masks: the masked sprite's clear column 0 over column 10 misses, column 1 hits.
  EXPECT_FALSE(s_->PreciseCollisionSprite(At(10, 10), *full, b));
  SpritePlacement left = At(9, 10);
  left.box = SpriteBox{9, 10, 12, 13};
  EXPECT_TRUE(s_->PreciseCollisionSprite(left, *full, b));
}

TEST_F(PreciseTest, RectangleEllipseAndLine) {
  SpritePlacement at = At(10, 10);
  EXPECT_FALSE(s_->PreciseCollisionRectangle(at, SpriteBox{0, 0, 10, 20}));   // only column 0
  EXPECT_TRUE(s_->PreciseCollisionRectangle(at, SpriteBox{0, 0, 11, 10}));
  EXPECT_FALSE(s_->PreciseCollisionRectangle(at, SpriteBox{20, 20, 30, 30}));  // no overlap
  // An ellipse one pixel wide (half extent 0) matches only its centre column.
  EXPECT_FALSE(s_->PreciseCollisionEllipse(at, SpriteBox{10, 0, 10, 30}));
  EXPECT_TRUE(s_->PreciseCollisionEllipse(at, SpriteBox{11, 0, 11, 30}));
  EXPECT_TRUE(s_->PreciseCollisionEllipse(at, SpriteBox{9, 9, 13, 13}));
  // Lines: horizontal either way, steep and flat.
  EXPECT_EQ(s_->PreciseCollisionLine(at, 0, 12, 30, 12), s_->PreciseCollisionLine(at, 30, 12, 0, 12));
  EXPECT_TRUE(s_->PreciseCollisionLine(at, 30, 12, 0, 12));
  EXPECT_FALSE(s_->PreciseCollisionLine(at, 10, 0, 10, 30));  // the clear column
  EXPECT_TRUE(s_->PreciseCollisionLine(at, 10, 5, 12, 20));   // steep, drifts into column 1
  EXPECT_FALSE(s_->PreciseCollisionLine(at, 10, 20, 10, 5));
  EXPECT_TRUE(s_->PreciseCollisionLine(at, 0, 10, 30, 14));   // flat, crosses column 11
  EXPECT_FALSE(s_->PreciseCollisionLine(at, 0, 0, 30, 20));   // flat, passes above
}

TEST_F(PreciseTest, NoFramesMissNoMasksHit) {
  CSprite empty;
  empty.masks = s_->masks;
  SpritePlacement at = At(10, 10);
  EXPECT_FALSE(empty.PreciseCollisionPoint(at, 11, 10));
  EXPECT_FALSE(empty.PreciseCollisionRectangle(at, at.box));
  EXPECT_FALSE(empty.PreciseCollisionSprite(at, *s_, at));
  const CSprite* full = Sprite_Data(1);
  EXPECT_TRUE(full->PreciseCollisionPoint(at, 0, 0));  // the box decides alone
  EXPECT_TRUE(full->PreciseCollisionLine(at, 0, 0, 1, 1));
}

TEST_F(SpriteTest, BboxModeAndCollisionMask) {
  GameData g;
  g.sprites = {MaskedSprite("m", {"....", ".##.", "....", "...."})};
  ASSERT_TRUE(Load(g)) << log_;
  CSprite* s = Sprite_Data(0);
  s->ClipBox(0, 0, 1, 1);  // automatic mode: ignored
  EXPECT_EQ(s->bbox.right, 3);
  s->SetBboxMode(1);
  EXPECT_EQ(s->bbox.right, 3);
  s->SetBboxMode(0);  // the solid mask pixels
  EXPECT_EQ(s->bbox.left, 1);
  EXPECT_EQ(s->bbox.top, 1);
  EXPECT_EQ(s->bbox.right, 2);
  EXPECT_EQ(s->bbox.bottom, 1);
  s->SetBboxMode(7);
  EXPECT_EQ(s->bboxMode, 0);
  // An ellipse mask in a manual 5 x 3 box of a mask-built sprite: no corners.
  CSprite r;
  r.width = r.height = 5;
  r.frameCount = 2;
  r.CollisionMask(false, 2, SpriteBox{0, 1, 4, 3}, SPRITE_MASK_ELLIPSE, 0);
  ASSERT_EQ(r.masks.size(), 2u);
  const uint8_t* m = r.masks[1].data();
  EXPECT_FALSE(r.MaskSolid(m, 2, 0));  // outside the box
  EXPECT_FALSE(r.MaskSolid(m, 0, 1));  // a corner of the box
  EXPECT_TRUE(r.MaskSolid(m, 0, 2));   // middle row, left end
  EXPECT_TRUE(r.MaskSolid(m, 2, 2));
}

TEST_F(PreciseTest, ExtremeValuesStayDefined) {
  CSprite far;
  far.width = INT32_MAX;
  far.xOrigin = INT32_MIN;
  far.ComputeRadius();
  EXPECT_EQ(far.boundingRadius, INT32_MAX);
  CSprite r;
  r.width = r.height = 2;
  r.frameCount = 1;
  r.CollisionMask(true, SPRITE_BBOX_MANUAL, SpriteBox{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, SPRITE_MASK_ELLIPSE, 0);
  EXPECT_EQ(r.masks[0], (std::vector<uint8_t>{0xC0, 0xC0}));  // both rows solid, a bit a pixel
  SpritePlacement at = At(10, 10);
  EXPECT_TRUE(s_->PreciseCollisionEllipse(at, SpriteBox{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
  EXPECT_FALSE(s_->PreciseCollisionLine(at, INT32_MIN, 0, INT32_MAX, 1));
}

}  // namespace
