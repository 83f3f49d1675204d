// Coupled setters, the lazy bounding box, friction and gravity, and path following.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "world/instance.h"
#include "world/object.h"
#include "world/world_resources.h"

namespace {

// Sprite 0: 32 x 16 box at the origin, 4 frames. Path 0: a straight line (0,0)-(100,0).
int32_t Frames(int32_t s) { return s == 0 ? 4 : -1; }
// Any sprite but 0 counts as missing: the result is false and the output is left untouched. The
// frame count and path length report the same with -1.
bool Box(int32_t s, WorldSpriteBox* out) {
  if (s != 0) return false;
  *out = WorldSpriteBox{0, 0, 31, 15, 0, 0, false};
  return true;
}
double Length(int32_t p) { return p == 0 ? 100.0 : -1.0; }
// Positions run from 0 to 1 along the path, so x is 100 times the position.
bool Point(int32_t p, double pos, double* x, double* y, double* speed) {
  if (p != 0) return false;
  *x = 100.0 * pos;
  *y = 0;
  *speed = 100;
  return true;
}

// Each test gets a new inst at (0,0) with object index -1, working against the fake sprite and
// path above instead of loaded resources.
class InstanceMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is static because its address is handed over and must still be valid after SetUp
    // returns.
    static const WorldResourceQueries q{Frames, Box, Length, Point};
    World_SetResourceQueries(&q);
  }
  void TearDown() override {
    World_SetResourceQueries(nullptr);
    // The change lists are global, so they are freed here to keep entries of one test out of the
    // next.
    InstanceList_Free(&DepthChangeList);
    InstanceList_Free(&ObjectChangeList);
  }
  CInstance inst{0, 0, 100001, -1};
};

TEST_F(InstanceMotionTest, DirectionAndSpeedFollowTheComponents) {
  struct Case {
    // y grows downwards, so a positive vertical speed points to 270. The last row gives sqrt(9 +
    // 9) = 4.2426 at 45 degrees.
    float h, v, direction, speed;
  } cases[] = {{0, 0, 0, 0}, {0, 3, 270, 3}, {0, -2, 90, 2}, {3, 0, 0, 3}, {-3, 0, 180, 3}, {3, -3, 45, 4.2426405f}};
  for (const Case& c : cases) {
    CInstance i(0, 0, 1, -1);
    i.SetHSpeed(c.h);
    i.SetVSpeed(c.v);
    EXPECT_FLOAT_EQ(i.direction, c.direction) << c.h << "," << c.v;
    // The comparison above treats -0 and 0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(i.direction)) << "-0 prints as \"-0\": " << c.h << "," << c.v;
    EXPECT_FLOAT_EQ(i.speed, c.speed) << c.h << "," << c.v;
  }
}

TEST_F(InstanceMotionTest, DirectionWrapsAndNeverHangs) {
  struct Case {
    float in, out;
  } cases[] = {{-30, 330}, {720, 0}, {360, 0}, {-720, 0}};
  for (const Case& c : cases) {
    inst.SetDirection(c.in);
    EXPECT_FLOAT_EQ(inst.direction, c.out) << c.in;
  }
  // Adding or subtracting 360 in a loop would never finish for these: infinities and NaN do not
  // change, and near 3e38 a float's spacing is far larger than 360.
  for (float wild : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f}) {
    inst.SetDirection(wild);
    // Written as a positive range test so that a NaN result fails too.
    EXPECT_TRUE(inst.direction >= 0 && inst.direction < 360) << wild;
  }
}

TEST_F(InstanceMotionTest, SpeedAtNinetyDegreesSnapsToWholeComponents) {
  inst.SetDirection(90);
  inst.SetSpeed(4);
  // Exact comparison is intended: the cosine of a rounded 90 degrees is not quite 0, so the setter
  // has to snap the tiny remainder away.
  EXPECT_EQ(inst.hspeed, 0.0f);
  EXPECT_EQ(inst.vspeed, -4.0f);
}

TEST_F(InstanceMotionTest, BoundingBox) {
  struct Case {
    int32_t sprite;
    float x, y, xscale, angle;
    // Unmirrored, offsets 0..31 at x = 100 give 100..131. Without a sprite the box is the position
    // truncated towards zero, so -3.2 gives -3. Turned by 90 degrees, the 32 columns become rows
    // -31..0.
    int32_t l, t, r, b;
  } cases[] = {
      {0, 100, 0, 1, 0, 100, 0, 131, 15},
      {0, 100, 0, -1, 0, 67, 0, 100, 15},  // mirrored: 34 columns, as stored
      {-1, 10.7f, -3.2f, 1, 0, 10, -3, 10, -3},
      {0, 0, 0, 1, 90, 0, -31, 15, 0},
  };
  for (const Case& c : cases) {
    CInstance i(c.x, c.y, 1, -1);
    i.SetSpriteIndex(c.sprite);
    i.SetImageXScale(c.xscale);
    i.SetImageAngle(c.angle);
    // The setters only mark the box as stale; its edges are computed when EnsureBoundingBox is
    // called.
    ASSERT_TRUE(i.bbox_dirty);
    i.EnsureBoundingBox();
    EXPECT_FALSE(i.bbox_dirty);
    EXPECT_EQ(i.bbox_left, c.l) << c.sprite << " " << c.xscale << " " << c.angle;
    EXPECT_EQ(i.bbox_top, c.t);
    EXPECT_EQ(i.bbox_right, c.r);
    EXPECT_EQ(i.bbox_bottom, c.b);
  }
}

TEST_F(InstanceMotionTest, SettersMarkTheBoxOnlyOnChange) {
  // Clears the mark first, so that whatever the next call does to it can be seen.
  inst.EnsureBoundingBox();
  inst.SetPosition(0, 0);
  EXPECT_FALSE(inst.bbox_dirty);
  inst.SetPosition(1, 0);
  EXPECT_TRUE(inst.bbox_dirty);
}

TEST_F(InstanceMotionTest, FrictionStopsWithoutReversingAndGravityAddsMotion) {
  inst.SetHSpeed(1);
  // Friction larger than the speed, 1 - 3, must end at 0 and not at -2.
  inst.friction = 3;
  inst.ApplyFrictionGravity();
  EXPECT_EQ(inst.speed, 0.0f);
  EXPECT_EQ(inst.hspeed, 0.0f);
  inst.friction = 0;
  inst.gravity = 2;  // towards 270: down
  inst.ApplyFrictionGravity();
  // Each call adds the gravity of 2 once more, so two calls give a vertical speed of 4.
  inst.ApplyFrictionGravity();
  EXPECT_EQ(inst.vspeed, 4.0f);
  EXPECT_EQ(inst.direction, 270.0f);
}

TEST_F(InstanceMotionTest, AlarmsOutsideTheRangeReadOffAndIgnoreWrites) {
  // Slot 11 is the last valid one; for 12 and -1 the write is dropped and the read gives -1.
  inst.SetAlarm(11, 5);
  inst.SetAlarm(12, 5);
  inst.SetAlarm(-1, 5);
  EXPECT_EQ(inst.GetAlarm(11), 5);
  EXPECT_EQ(inst.GetAlarm(12), -1);
  EXPECT_EQ(inst.GetAlarm(-1), -1);
}

TEST_F(InstanceMotionTest, SpriteChangeResetsAFrameBeyondTheNewCount) {
  inst.SetSpriteIndex(0);
  inst.image_index = 3.5f;
  inst.SetSpriteIndex(0);
  EXPECT_EQ(inst.image_index, 3.5f);
  // Sprite 7 reports -1 frames, which GetImageNumber turns into 0, and the old frame 3.5 no longer
  // fits.
  inst.SetSpriteIndex(7);  // missing: no frames
  EXPECT_EQ(inst.image_index, 0.0f);
  EXPECT_EQ(inst.GetImageNumber(), 0);
}

TEST_F(InstanceMotionTest, PathsMoveTheInstanceAndEnd) {
  // Speed 50 on a path of length 100 covers half of it per call. The second call reaches the end,
  // returns true and clears path_index.
  inst.StartPath(0, 50, 1, 0, false, 0);
  ASSERT_EQ(inst.path_index, 0);
  EXPECT_FALSE(inst.AdvancePath());
  EXPECT_FLOAT_EQ(inst.x, 50);
  EXPECT_TRUE(inst.AdvancePath());
  EXPECT_EQ(inst.path_index, -1);
  EXPECT_EQ(inst.path_position, 1.0f);

  // Run backwards with end action 0: it also ends at position 1.
  inst.StartPath(0, -200, 1, 0, false, 0);
  // A negative speed starts from the far end, at position 1.
  EXPECT_FLOAT_EQ(inst.x, 100);
  EXPECT_TRUE(inst.AdvancePath());
  EXPECT_EQ(inst.path_index, -1);
  EXPECT_EQ(inst.path_position, 1.0f);

  inst.StartPath(0, 60, 1, 0, false, 3);  // reverse at the end
  inst.AdvancePath();
  inst.AdvancePath();
  // The first call reaches 0.6; the second would reach 1.2, and the 0.2 beyond the end is
  // reflected to 0.8 with the speed's sign turned.
  EXPECT_FLOAT_EQ(inst.path_position, 0.8f);
  EXPECT_LT(inst.path_speed, 0);

  inst.StartPath(5, 1, 1, 0, false, 0);  // missing path
  EXPECT_EQ(inst.path_index, -1);
}

TEST_F(InstanceMotionTest, ChangeObjectMovesListsWhenApplied) {
  Object_Init();
  auto* a = new CObject();
  auto* b = new CObject();
  b->depth = 7;
  Object_Insert(0, a);
  Object_Insert(1, b);
  {
    CInstance i(0, 0, 5, 0, true);
    EXPECT_EQ(a->instances.count, 1);
    i.ChangeObject(1);
    // The new object's depth is taken at once, but the move between the two instance lists waits
    // for ApplyObjectChange, so the old list still holds the instance until then.
    EXPECT_EQ(i.depth, 7.0f);
    EXPECT_EQ(a->instances.count, 1);  // not yet
    EXPECT_EQ(ObjectChangeList.count, 1);
    i.ApplyObjectChange();
    EXPECT_EQ(a->instances.count, 0);
    EXPECT_EQ(b->instances.count, 1);
  }
  // Deleting an instance leaves no trace in its lists or the change lists.
  EXPECT_EQ(b->instances.count, 0);
  EXPECT_EQ(ObjectChangeList.count, 0);
  EXPECT_EQ(DepthChangeList.count, 0);
  // Comes last because the checks above still read b, and i has left its scope by then.
  Object_Free();
}

}  // namespace
