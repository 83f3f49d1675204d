// Instance collision tests, placement questions and target searches.
#include "world/collision.h"

#include "collision_fixture.h"
#include "world/run_step.h"

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class CollisionTest : public CollisionFixture {};

TEST_F(CollisionTest, PointTestsUseInclusiveBoxesAndNeedAShape) {
  AddObject(0, AddBlock(10, 10));
  AddObject(1);
  // The box reaches from 0 up to, but not including, 10. Points are not rounded against it: 9.99
  // hits and 10 misses, while -0.01 already misses on the other side.
  CInstance* box = Make(0, 0, 0);  // box 0..9
  CInstance* bare = Make(1, 50, 50);
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{9, 5, true}, {9.5f, 5, true}, {10, 5, false}, {0, 0, true}, {-0.01f, 0, false}, {5, 9.99f, true}};
  for (const Case& c : cases) EXPECT_EQ(box->CollisionPoint(c.x, c.y, true), c.hit) << c.x << "," << c.y;
  // Without sprite and mask an instance is a point: rectangles, lines and ellipses meet it, points not.
  EXPECT_FALSE(bare->CollisionPoint(50, 50, false));
  EXPECT_TRUE(bare->CollisionRectangle(49, 49, 51, 51, false));
  EXPECT_TRUE(bare->CollisionLine(40, 50, 60, 50, false));
  EXPECT_TRUE(bare->CollisionEllipse(45, 45, 55, 55, false));
  EXPECT_FALSE(bare->CollisionInstance(box, false));
  // Even well inside the box the bare instance does not collide with it, since neither side of the
  // pair may lack a shape.
  bare->SetPosition(5, 5);
  EXPECT_FALSE(box->CollisionInstance(bare, false));
  EXPECT_TRUE(Instance_PositionMeeting(5, 5, 0));
  EXPECT_FALSE(Instance_PositionMeeting(50, 50, -3)) << "position_empty is true over a bare instance";
}

TEST_F(CollisionTest, BoxesSharingOneColumnCollideAndDestroyedOnesNever) {
  AddObject(0, AddBlock(10, 10));
  CInstance* a = Make(0, 0, 0);
  // Covers columns 9 to 18 and so shares only column 9 with a; one pixel further on they no longer
  // touch.
  CInstance* b = Make(0, 9, 0);
  EXPECT_TRUE(a->CollisionInstance(b, true));
  EXPECT_FALSE(a->CollisionInstance(a, true));
  b->SetPosition(10, 0);
  EXPECT_FALSE(a->CollisionInstance(b, true));
  b->SetPosition(9, 0);
  // Back at the colliding spot, the mark alone makes the difference, both when b is the other
  // instance and when it is the one asked.
  b->SetMarkedDestroyed(true);
  EXPECT_FALSE(a->CollisionInstance(b, true));
  EXPECT_FALSE(b->CollisionRectangle(0, 0, 20, 20, false));
}

TEST_F(CollisionTest, PreciseMasksDecideOnlyWhenAsked) {
  const int32_t diagonal = AddSprite({"#...", ".#..", "..#.", "...#"}, true);
  AddObject(0, diagonal);
  AddObject(1, AddBlock(1, 1));
  CInstance* d = Make(0, 0, 0);
  // Row 0 of the mask is solid only at column 0, so pixel (3, 0) is empty although the 4 x 4 box
  // contains it.
  CInstance* dot = Make(1, 3, 0);  // inside the box, off the mask
  EXPECT_FALSE(d->CollisionInstance(dot, true));
  EXPECT_TRUE(d->CollisionInstance(dot, false));
  EXPECT_FALSE(d->CollisionPoint(3, 0, true));
  EXPECT_TRUE(d->CollisionPoint(3, 0, false));
  EXPECT_TRUE(d->CollisionPoint(2, 2, true));
  // Columns 2 to 3 of rows 0 to 1 hold no solid pixel. One row more brings in (2, 2), and the next
  // check hits.
  EXPECT_FALSE(d->CollisionRectangle(2, 0, 3, 1, true));
  EXPECT_TRUE(d->CollisionRectangle(2, 0, 3, 2, true));
  // Row 0 is empty from column 1 on, whereas the line along row 2 crosses the solid pixel (2, 2).
  EXPECT_FALSE(d->CollisionLine(1, 0, 3, 0, true));
  EXPECT_TRUE(d->CollisionLine(0, 2, 3, 2, true));
  dot->SetPosition(1, 1);
  EXPECT_TRUE(d->CollisionInstance(dot, true));
  EXPECT_EQ(Instance_Position(3, 0, -3), nullptr) << "instance_position is always precise";
}

TEST_F(CollisionTest, EllipseAndLineShapes) {
  AddObject(0, AddBlock(10, 10));
  CInstance* box = Make(0, 100, 100);  // 100..109
  // The ellipse in (80, 80)-(100, 100) passes the box's top-left corner: only the rectangles meet.
  EXPECT_FALSE(box->CollisionEllipse(80, 80, 100.4f, 100.4f, false));
  // Both shapes span 80 to 100.4, so the rectangles overlap at the corner (100, 100). The ellipse
  // has centre 90.2 and radius 10.2: the corner is 9.8 away on both axes, and twice (9.8 / 10.2)
  // squared is about 1.85, above the 1 of its outline.
  EXPECT_TRUE(box->CollisionRectangle(80, 80, 100.4f, 100.4f, false));
  // A zero-width ellipse is the rectangle test.
  EXPECT_TRUE(box->CollisionEllipse(105, 50, 105.2f, 150, false));
  // The centre in the box's column range touches without the corner test.
  EXPECT_TRUE(box->CollisionEllipse(95, 90, 115, 101, false));
  // For the anti-diagonals x + y is constant. The box spans sums from 200 to 218, so the line with
  // sum 215 crosses it and the one with 220 passes by.
  struct Line {
    float x1, y1, x2, y2;
    bool hit;
  } lines[] = {
      {105, 0, 105, 100, true},     // vertical, ends on the top row
      {105, 0, 105, 99.9f, false},  // vertical, stops short
      {90, 90, 120, 120, true},     // through the box
      {120, 99, 80, 99, false},     // horizontal just above
      {80, 135, 135, 80, true},     // anti-diagonal through the box
      {80, 140, 140, 80, false},    // anti-diagonal past the bottom-right corner
  };
  for (const Line& l : lines)
    EXPECT_EQ(box->CollisionLine(l.x1, l.y1, l.x2, l.y2, false), l.hit) << l.x1 << "," << l.y1 << " " << l.x2;
}

TEST_F(CollisionTest, PlaceQuestionsTryTheSpotAndMoveBack) {
  const int32_t block = AddBlock(10, 10);
  AddObject(0, block);
  AddObject(1, block, /*solid*/ true);
  // The three boxes cover columns 0 to 9, 20 to 29 and 40 to 49. Moved to x 35, self covers 35 to
  // 44 and overlaps only the wall; at 15 it covers 15 to 24 and overlaps only the ghost.
  CInstance* self = Make(0, 0, 0);
  CInstance* ghost = Make(0, 20, 0);
  CInstance* wall = Make(1, 40, 0);
  EXPECT_TRUE(Instance_PlaceFree(self, 20, 0)) << "place_free ignores instances that are not solid";
  EXPECT_FALSE(Instance_PlaceEmpty(self, 20, 0));
  EXPECT_FALSE(Instance_PlaceFree(self, 35, 0));
  EXPECT_EQ(Instance_Place(self, 35, 0, -3), wall);
  EXPECT_EQ(Instance_Place(self, 15, 0, 0), ghost);
  // The question is answered by moving the instance and moving it back, so the position must be
  // restored afterwards.
  EXPECT_EQ(self->x, 0);
  self->EnsureBoundingBox();
  EXPECT_EQ(self->bbox_right, 9) << "the box is recomputed after the move back";
  // At 31 the last column is 40, the wall's first, and one shared column is enough.
  EXPECT_TRUE(Instance_PlaceMeeting(self, wall->id, 31, 0));
  EXPECT_FALSE(Instance_PlaceMeeting(self, self->id, 0, 0)) << "an instance never meets itself";
}

TEST_F(CollisionTest, TargetsFollowFamiliesIdsAndSkipSelfOtherAndDeadInstances) {
  const int32_t block = AddBlock(10, 10);
  AddObject(0, block);
  AddObject(1, block, false, /*parent*/ 0);
  CInstance* self = Make(0, 0, 0);
  // Covers 5 to 14, so the point (6, 6) lies in both boxes. The last argument of the searches
  // decides whether self may be the answer.
  CInstance* child = Make(1, 5, 0);
  EXPECT_EQ(Collision_FindPoint(self, 6, 6, 0, false, true), child) << "an object finds its descendants";
  EXPECT_EQ(Collision_FindPoint(self, 6, 6, 0, false, false), self);
  EXPECT_EQ(Collision_FindPoint(self, 6, 6, self->id, false, true), nullptr);
  EXPECT_EQ(Collision_FindPoint(self, 6, 6, child->id, false, true), child);
  // The rectangle covers both instances and self is allowed, so an empty answer can only come from
  // the target: object 7 does not exist, and the negative values select nothing here.
  for (int32_t t : {-1, -2, -4, 7})
    EXPECT_EQ(Collision_FindRectangle(self, 0, 0, 20, 20, t, false, false), nullptr) << t;
  // A deactivated instance drops out of searches and counts, which leaves self as the only one
  // counted for object 0 and for -3.
  child->deactivated = true;
  EXPECT_EQ(Collision_FindPoint(self, 6, 6, 1, false, false), nullptr);
  EXPECT_EQ(Instance_Number(0), 1);
  EXPECT_EQ(Instance_Number(-3), 1);
  EXPECT_EQ(Instance_Number(child->id), 0);
}

TEST_F(CollisionTest, NearestFurthestAndDistances) {
  AddObject(0, AddBlock(10, 10));
  CInstance* a = Make(0, 0, 0);
  CInstance* b = Make(0, 100, 0);
  CInstance* far = Make(0, 20000, 0);
  EXPECT_EQ(Instance_Nearest(90, 0, 0), b);
  EXPECT_EQ(Instance_Nearest(0, 0, -3), a) << "the caller is not excluded";
  EXPECT_EQ(Instance_Furthest(0, 0, 0), far);
  EXPECT_EQ(Instance_Nearest(30000, 0, far->id), nullptr) << "an id target finds none";
  // Leaves only the instance at 20000, which is beyond the search limit from the origin.
  a->SetMarkedDestroyed(true);
  b->SetMarkedDestroyed(true);
  EXPECT_EQ(Instance_Nearest(0, 0, 0), nullptr) << "10000 pixels or further is never the nearest";
  a->SetMarkedDestroyed(false);
  b->SetMarkedDestroyed(false);
  // Measured between the facing edges: from a's right edge 9 to b's left edge 100 is 91. An
  // instance against itself gives a large constant and not 0.
  EXPECT_FLOAT_EQ(Instance_BoxDistance(a, b), 91);
  EXPECT_FLOAT_EQ(Instance_BoxDistance(a, a), 1000000);
  // The nearest corner is (9, 9), so the offsets are 3 and 4 and the distance 5. Distances take 9
  // as the edge: 9.5 is half a pixel away here, although the point test counts it as a hit.
  EXPECT_FLOAT_EQ(Instance_PointDistance(a, 12, 13), 5);
  EXPECT_FLOAT_EQ(Instance_PointDistance(a, 9.5f, 3), 0.5f);
}

TEST_F(CollisionTest, InstancesChangedThisStageCountForTheirNewObject) {
  AddObject(0, AddBlock(4, 4));
  AddObject(1);
  CInstance* i = Make(0, 0, 0);
  i->ChangeObject(1);
  // Counted under the new object before the change is applied, and still only once afterwards.
  EXPECT_EQ(Instance_Number(1), 1);
  Run_ApplyInstanceChanges();
  EXPECT_EQ(Instance_Number(1), 1);
}

TEST_F(CollisionTest, PositionDestroyAndChangeActOnEveryInstanceAtThePoint) {
  const int32_t block = AddBlock(10, 10);
  AddObject(0, block);
  AddObject(1, block);
  CInstance* a = Make(0, 0, 0);
  CInstance* b = Make(0, 5, 5);
  CInstance* c = Make(0, 50, 50);
  // Object 9 does not exist, so this call only reports an error; the next one uses a valid object.
  Instance_PositionChange(6, 6, 9, false);
  EXPECT_NE(std::string(Error_LastText() ? Error_LastText() : ""), "");
  // The boxes 0 to 9 and 5 to 14 both contain (6, 6), so a and b change together while c at 50
  // keeps its object.
  Instance_PositionChange(6, 6, 1, false);
  EXPECT_EQ(a->object_index, 1);
  EXPECT_EQ(b->object_index, 1);
  EXPECT_EQ(c->object_index, 0);
  // Settles the pending object changes before the destroy call searches the same point again.
  Run_ApplyInstanceChanges();
  Instance_PositionDestroy(6, 6);
  EXPECT_TRUE(a->IsMarkedDestroyed() && b->IsMarkedDestroyed());
  EXPECT_FALSE(c->IsMarkedDestroyed());
}

}  // namespace
