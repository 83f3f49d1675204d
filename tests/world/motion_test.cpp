// Moving into contact, out of instances, bouncing, wrapping and random placement.
#include "world/motion.h"

#include <utility>
#include <vector>

#include "collision_fixture.h"
#include "core/random.h"
#include "world/motion_builtins.h"

namespace {

class MotionTest : public CollisionFixture {
 protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    block = AddBlock(10, 10);
    AddObject(0, block);
    AddObject(1, block, /*solid*/ true);
    InitMotionFunctions();
  }
  void TearDown() override {
    Code_Function_ReleaseAll();
    CollisionFixture::TearDown();
  }
  int32_t block = -1;
};

TEST_F(MotionTest, ContactStopsBeforeTheWallAndNeverLeavesABlockedPlace) {
  CInstance* self = Make(0, 0, 0);
  Make(1, 50, 0);
  Call("move_contact_solid", self, {0, 0});
  EXPECT_FLOAT_EQ(self->x, 40);
  Call("move_contact_solid", self, {0, 0});
  EXPECT_FLOAT_EQ(self->x, 40);
  self->SetPosition(45, 0);
  Call("move_contact_solid", self, {180, 0});
  EXPECT_FLOAT_EQ(self->x, 45) << "from a blocked place nothing moves";
  self->SetPosition(100, 0);
  Call("move_contact_solid", self, {0, 0});
  EXPECT_FLOAT_EQ(self->x, 1100) << "up to 1000 steps right, past the room's edge";
  EXPECT_FLOAT_EQ(self->y, 0);
  self->SetPosition(100, 0);
  Call("move_contact_solid", self, {0, 7.4});
  EXPECT_FLOAT_EQ(self->x, 107);
}

TEST_F(MotionTest, OutsideMovesAtMostMaxdistAndMoveContactChoosesByThePlace) {
  CInstance* self = Make(0, 0, 100);
  Make(1, 0, 95);
  Call("move_outside_all", self, {90, 5});
  EXPECT_NEAR(self->y, 95, 1e-4);
  Call("move_outside_all", self, {90, 0});
  EXPECT_NEAR(self->y, 85, 1e-4);
  self->SetPosition(0, 100);
  Call("move_contact", self, {90});
  EXPECT_NEAR(self->y, 85, 1e-4) << "blocked: moved outside";
  Call("move_contact", self, {270});
  EXPECT_NEAR(self->y, 85, 1e-4) << "free: into contact, already touching";
}

TEST_F(MotionTest, SimpleBounceNegatesTheBlockedAxes) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> walls;
    float hspeed, vspeed;
  } cases[] = {
      {"corner", {{12, 0}, {0, 12}, {12, 12}}, -4, -4},
      {"diagonal only", {{12, 12}}, -4, -4},
      {"right wall", {{12, 0}, {12, 12}}, -4, 4},
      {"free", {}, 4, 4},
  };
  for (const Case& c : cases) {
    CInstance* self = Make(0, 0, 0);
    std::vector<CInstance*> walls;
    for (auto [x, y] : c.walls) walls.push_back(Make(1, x, y));
    self->SetHSpeed(4);
    self->SetVSpeed(4);
    Call("move_bounce", self, {0});
    EXPECT_FLOAT_EQ(self->hspeed, c.hspeed) << c.name;
    EXPECT_FLOAT_EQ(self->vspeed, c.vspeed) << c.name;
    for (CInstance* w : walls) room.DeleteInstance(w);
    room.DeleteInstance(self);
  }
}

TEST_F(MotionTest, AdvancedBounceTurnsAwayFromAWall) {
  CInstance* self = Make(0, 0, 0);
  Make(1, 14, -100);  // a tall wall to the right
  for (int k = 0; k < 20; ++k) Make(1, 14, -100 + 10.0f * k);
  self->SetDirection(0);
  self->SetSpeed(5);
  Call("move_bounce_all", self, {1});
  EXPECT_FLOAT_EQ(self->direction, 180);
  CInstance* free = Make(0, 300, 300);
  free->SetDirection(30);
  free->SetSpeed(5);
  Call("move_bounce_all", free, {1});
  EXPECT_FLOAT_EQ(free->direction, 30) << "nothing in the way: unchanged";
}

// The action library's wrap: only in the direction of motion, past the far edge by the sprite's
// scaled size (the room is 640 x 480, the sprite 10 x 10).
TEST_F(MotionTest, TheActionWrapMovesByTheScaledSpriteOnlyWhenHeadingOut) {
  struct Case {
    float x, y, hspeed, vspeed, xscale;
    bool h, v;
    float wx, wy;
  } cases[] = {
      {-1, 5, -2, 0, 1, true, false, 649, 5},      // out on the left, heading left
      {-1, 5, 2, 0, 1, true, false, -1, 5},        // out on the left, heading back in
      {640, 5, 2, 0, 1, true, false, -10, 5},      // at the right edge counts as out
      {639, 5, 2, 0, 1, true, false, 639, 5},
      {650, 5, 2, 0, 2, true, false, -10, 5},      // twice as wide
      {-3, 5, -2, 0, -1, true, false, 627, 5},     // mirrored: w is negative
      {5, 480, 0, 1, 1, false, true, 5, -10},      // vertical alone
      {5, 480, 0, 1, 1, true, false, 5, 480},      // vertical motion, horizontal wrap: nothing
      {-1, -1, -1, -1, 1, true, true, 649, 489},   // both
  };
  CInstance* self = Make(0, 0, 0);
  for (const Case& c : cases) {
    self->SetImageXScale(c.xscale);
    self->SetPosition(c.x, c.y);
    self->SetHSpeed(c.hspeed);
    self->SetVSpeed(c.vspeed);
    Motion_Wrap(self, c.h, c.v);
    EXPECT_FLOAT_EQ(self->x, c.wx) << c.x << "," << c.y << " scale " << c.xscale;
    EXPECT_FLOAT_EQ(self->y, c.wy) << c.x << "," << c.y << " scale " << c.xscale;
  }
  // Without a sprite the size is 0.
  AddObject(2);
  CInstance* bare = Make(2, -1, 0);
  bare->SetHSpeed(-1);
  Motion_Wrap(bare, true, false);
  EXPECT_FLOAT_EQ(bare->x, 639);
}

TEST_F(MotionTest, WrapSnapTowardsAndPaths) {
  CInstance* self = Make(0, -0.5f, 10);
  Call("move_wrap", self, {1, 0, 0});
  EXPECT_FLOAT_EQ(self->x, 639.5f);
  self->SetPosition(700, 500);
  Call("move_wrap", self, {1, 1, 20});
  EXPECT_FLOAT_EQ(self->x, 20);
  EXPECT_FLOAT_EQ(self->y, 500) << "within the margin below";
  Call("move_snap", self, {16, 0});
  EXPECT_FLOAT_EQ(self->x, 16);

  self->SetDirection(90);
  self->SetSpeed(3);
  Call("move_towards_point", self, {self->x, self->y, 2});
  EXPECT_FLOAT_EQ(self->direction, 0) << "a moving instance first stops, so it heads right";
  EXPECT_FLOAT_EQ(self->hspeed, 2);
  self->SetSpeed(0);
  self->SetDirection(90);
  Call("move_towards_point", self, {self->x, self->y, 2});
  EXPECT_FLOAT_EQ(self->direction, 90) << "at rest it keeps its direction";

  self->path_index = 3;
  self->path_position = 0.25f;
  Call("path_end", self, {});
  EXPECT_EQ(self->path_index, -1);
  EXPECT_FLOAT_EQ(self->path_position, 0.25f);
}

TEST_F(MotionTest, RandomPlacementKeepsTheBoxInsideAndGivesUpWhenAllIsBlocked) {
  room.width = 40;
  room.height = 20;
  CInstance* self = Make(0, 5, 5);
  for (int k = 0; k < 50; ++k) {
    Call("move_random", self, {10, 10});
    self->EnsureBoundingBox();
    EXPECT_GE(self->bbox_left, 0);
    EXPECT_LE(self->bbox_right, 39);
    EXPECT_EQ(static_cast<int>(self->x) % 10, 0);
  }
  self->SetPosition(7, 7);
  for (int x = -10; x < 50; x += 10)
    for (int y = -10; y < 30; y += 10) Make(1, static_cast<float>(x), static_cast<float>(y));
  Call("move_random", self, {0, 0});
  EXPECT_FLOAT_EQ(self->x, 7);
  EXPECT_FLOAT_EQ(self->y, 7);
}

// Seeded, the placements repeat: x is drawn before y on each try. An axis with no room to move
// takes its low bound without a draw, so y gets the draw x would have had.
TEST_F(MotionTest, SeededRandomPlacementRepeatsAndAnEmptyAxisDrawsNothing) {
  CInstance* self = Make(0, 5, 5);
  Random_SetSeed(2101988);
  std::vector<std::pair<float, float>> got;
  for (int k = 0; k < 4; ++k) {
    Call("move_random", self, {1, 1});
    got.emplace_back(self->x, self->y);
  }
  const std::vector<std::pair<float, float>> golden{{275, 464}, {69, 327}, {5, 323}, {111, 405}};
  EXPECT_EQ(got, golden);
  // The same from the generator itself: x below 631 (640 + 5 - 14), then y below 471.
  Random_SetSeed(2101988);
  for (const auto& [x, y] : got) {
    EXPECT_FLOAT_EQ(x, static_cast<float>(Random_Below(631)));
    EXPECT_FLOAT_EQ(y, static_cast<float>(Random_Below(471)));
  }

  room.width = 9;  // the 10 pixel wide box fits only at x = 0
  self->SetPosition(0, 0);
  Random_SetSeed(777);
  const int32_t firstDraw = Random_Below(471);
  Random_SetSeed(777);
  Call("move_random", self, {0, 0});
  EXPECT_FLOAT_EQ(self->x, 0);
  EXPECT_FLOAT_EQ(self->y, static_cast<float>(firstDraw));
}

}  // namespace
