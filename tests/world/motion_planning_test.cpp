// Linear and potential steps, and the breadth-first grid search with its back-walk.
#include "world/motion_planning.h"

#include <cmath>

#include "collision_fixture.h"
#include "data/path.h"
#include "world/motion_builtins.h"

namespace {

// Exercises grid path searches and the linear and potential movers on small hand-built scenes.
// Grid tests create a grid, forbid cells, search, and compare the path's points with an expected
// list. Mover tests place instances through the collision fixture and check both the answer and
// where the instance ends up: a step moves it, while a path search must put it back. Grids and
// potential settings are global, so teardown resets them before the fixture's own cleanup.
class MotionPlanningTest : public CollisionFixture {
 protected:
  void TearDown() override {
    MotionGrid_FreeAll();
    Motion_PotentialSettings(30, 10, 3, true);
    CollisionFixture::TearDown();
  }
  // Keeps just the coordinates, so paths compare directly with a list of pairs.
  static std::vector<std::pair<float, float>> Points(const CPath& p) {
    std::vector<std::pair<float, float>> out;
    for (int32_t i = 0; i < p.PointCount(); ++i) out.push_back({p.GetPoint(i).x, p.GetPoint(i).y});
    return out;
  }
};

using Pts = std::vector<std::pair<float, float>>;

TEST_F(MotionPlanningTest, GridPathAroundAForbiddenMiddleCell) {
  const int32_t id = MotionGrid_Create(0, 0, 3, 3, 10, 10);
  CGrid* g = MotionGrid_Get(id);
  g->AddCell(1, 1);
  for (bool diagonal : {false, true}) {
    CPath path;
    // The ends keep their exact coordinates and the cells between give their centres. Walking back
    // from cell (2, 2) goes through (1, 2), (0, 2) and (0, 1), hence 15,25 then 5,25 then 5,15 in
    // reverse.
    ASSERT_TRUE(g->FindPath(&path, 2, 3, 27, 28, diagonal));
    // The back-walk prefers x - 1, x + 1, y - 1, y + 1; a diagonal next to the middle is refused.
    EXPECT_EQ(Points(path), (Pts{{2, 3}, {5, 15}, {5, 25}, {15, 25}, {27, 28}})) << diagonal;
  }
  for (int32_t x = 0; x < 3; ++x)
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(g->Cell(x, y), x == 1 && y == 1 ? -1 : 0) << "restored";

  CPath open;
  g->ClearAll();
  ASSERT_TRUE(g->FindPath(&open, 2, 3, 27, 28, true));
  EXPECT_EQ(Points(open), (Pts{{2, 3}, {15, 15}, {27, 28}}));
  CPath same;
  // Both points lie in cell (0, 0), so no cell centre comes between them.
  ASSERT_TRUE(g->FindPath(&same, 2, 3, 4, 5, false));
  EXPECT_EQ(Points(same), (Pts{{2, 3}, {4, 5}}));
}

TEST_F(MotionPlanningTest, GridPathFailuresLeaveThePathAlone) {
  CGrid* g = MotionGrid_Get(MotionGrid_Create(0, 0, 3, 3, 10, 10));
  g->AddRectangle(10, 0, 19, 29);  // the middle column
  CPath path;
  // A point placed beforehand shows whether a failed search clears or extends the path.
  path.AddPoint(1, 1, 100);
  EXPECT_FALSE(g->FindPath(&path, 2, 2, 25, 25, true)) << "unreachable";
  EXPECT_FALSE(g->FindPath(&path, 15, 2, 25, 25, true)) << "start forbidden";
  // Three cells of 10 pixels cover x from 0 to 29, so 30 is the first position outside.
  EXPECT_FALSE(g->FindPath(&path, 2, 2, 30, 25, true)) << "goal outside";
  EXPECT_FALSE(g->FindPath(nullptr, 2, 2, 5, 5, true));
  EXPECT_EQ(Points(path), (Pts{{1, 1}}));
  // Column 0 is the part the unreachable search could explore, so it must read free again after
  // failing.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(g->Cell(0, y), 0);
}

TEST_F(MotionPlanningTest, GridCellsRectanglesAndTheTable) {
  const int32_t a = MotionGrid_Create(100, 100, 4, 10, 8, 8);
  CGrid* g = MotionGrid_Get(a);
  g->AddRectangle(0, 0, 1000, 1000);
  g->ClearCell(0, 7);
  // Rows run from 0 to 9, so clearing row 10 must change nothing.
  g->ClearCell(0, 10);
  EXPECT_EQ(g->Cell(0, 7), 0);
  EXPECT_EQ(g->Cell(0, 9), -1);
  g->ClearRectangle(95, 100, 100, 100);  // five pixels left of the grid still clears column 0
  EXPECT_EQ(g->Cell(0, 0), 0);
  EXPECT_EQ(g->Cell(1, 0), -1);
  g->ClearRectangle(0, 0, 90, 90);  // wholly left of and above the grid
  EXPECT_EQ(g->Cell(1, 1), -1);

  EXPECT_EQ(MotionGrid_Create(0, 0, 1, 1, 1, 1), a + 1);
  MotionGrid_Destroy(a);
  EXPECT_EQ(MotionGrid_Get(a), nullptr);
  EXPECT_EQ(MotionGrid_Create(0, 0, 2, 2, 1, 1), a) << "the empty slot is reused";
  EXPECT_EQ(MotionGrid_Create(0, 0, 0, 2, 1, 1), -1);
  EXPECT_EQ(MotionGrid_Create(0, 0, 2, 2, 0, 1), -1);
  // 100000 x 100000 is ten thousand million cells, more than a 32-bit count can hold, so creation
  // is refused.
  EXPECT_EQ(MotionGrid_Create(0, 0, 100000, 100000, 1, 1), -1);
}

TEST_F(MotionPlanningTest, GridTakesInstanceBoxesOrTheirMasks) {
  const int32_t ring = AddSprite({"####", "#..#", "#..#", "####"}, true);
  AddObject(0, ring);
  CInstance* inst = Make(0, 12, 12);  // box 12..15: cells (1,1) only with a 10-pixel grid
  CGrid* g = MotionGrid_Get(MotionGrid_Create(0, 0, 4, 4, 10, 10));
  g->AddInstance(inst, false);
  EXPECT_EQ(g->Cell(1, 1), -1);
  EXPECT_EQ(g->Cell(2, 1), 0);
  g->ClearAll();
  inst->SetPosition(8, 8);  // box 8..11 over four cells, mask ring meets all four
  g->AddInstance(inst, true);
  // Pixels 8 and 9 fall in the first cell on each axis, 10 and 11 in the second. Four cells at -1
  // add up to -4.
  EXPECT_EQ(g->Cell(0, 0) + g->Cell(1, 0) + g->Cell(0, 1) + g->Cell(1, 1), -4);
}

TEST_F(MotionPlanningTest, LinearStepReachesTheGoalOrAnswersTrueWhenItIsWithinAStep) {
  AddObject(0, AddBlock(10, 10));
  AddObject(1, AddBlock(10, 10), true);
  CInstance* self = Make(0, 0, 0);
  EXPECT_FALSE(Motion_LinearStep(self, 100, 0, 4, -3, false));
  EXPECT_FLOAT_EQ(self->x, 4);
  EXPECT_FLOAT_EQ(self->direction, 0);
  Make(1, 20, 0);
  // The goal is 11 pixels away and the step 50, so the answer is true, yet the wall at 20 overlaps
  // a box at 15 and the instance stays at 4.
  EXPECT_TRUE(Motion_LinearStep(self, 15, 0, 50, -3, false)) << "within one step though blocked";
  EXPECT_FLOAT_EQ(self->x, 4);
  EXPECT_TRUE(Motion_LinearStep(self, 4, 0, 1, -3, false));

  CPath path;
  EXPECT_FALSE(Motion_LinearPath(self, &path, 100, 0, 4, -3, false));
  // At x = 8 the box ends at 17 and is free; at 12 it would end at 21 and meet the wall at 20.
  EXPECT_EQ(Points(path), (Pts{{4, 0}, {8, 0}})) << "blocked after 8";
  EXPECT_FLOAT_EQ(self->x, 4) << "restored";
  EXPECT_TRUE(Motion_LinearPath(self, &path, 4, 50, 10, -3, false));
  EXPECT_EQ(Points(path).back(), (std::pair<float, float>{4, 50}));
}

TEST_F(MotionPlanningTest, PotentialStepTurnsWithinItsLimitsAndSettingsClamp) {
  // A rotation limit of 0.5 and a rotation step of 0 are both raised to 1.
  Motion_PotentialSettings(0.5f, 0, 2, false);
  const PotentialSettings& s = Motion_GetPotentialSettings();
  EXPECT_EQ(s.max_rotation, 1);
  EXPECT_EQ(s.rotation_step, 1);
  EXPECT_EQ(s.ahead, 2);
  EXPECT_FALSE(s.rotate_on_spot);
  Motion_PotentialSettings(30, 10, 3, true);

  AddObject(0, AddBlock(10, 10));
  AddObject(1, AddBlock(10, 10), true);
  CInstance* self = Make(0, 0, 0);
  for (int k = -10; k < 10; ++k) Make(1, 14, 10.0f * k);  // a wall across the way right
  // A single step to x = 4 would fit, as the box ends at 13 and the wall starts at 14. It is the
  // look-ahead of 3 steps that finds the wall: 12 pixels on, even a turn of 30 degrees still
  // advances about 10.
  EXPECT_FALSE(Motion_PotentialStep(self, 200, 0, 4, -3, false));
  EXPECT_FLOAT_EQ(self->x, 0);
  EXPECT_FLOAT_EQ(self->direction, 30) << "every turn within 30 degrees blocked: turn on the spot";

  CInstance* open = Make(0, 300, 300);
  // The goal is 3 pixels off with a step of 4, so the instance lands on it exactly and does not
  // overshoot.
  EXPECT_TRUE(Motion_PotentialStep(open, 303, 300, 4, -3, false));
  EXPECT_FLOAT_EQ(open->x, 303);
  CPath path;
  EXPECT_TRUE(Motion_PotentialPath(open, &path, 340, 300, 5, 2, -3, false));
  EXPECT_FLOAT_EQ(open->x, 303);
  // Walled in on every side: the path search gives up instead of turning for ever.
  CInstance* boxed = Make(0, 500, 100);
  // Blocks 4 pixels apart overlap into a closed ring, leaving only a 2-pixel gap around the
  // 10-pixel box, less than one step of 4.
  for (int k = -12; k <= 12; k += 4) {
    Make(1, 512, 100.0f + k);
    Make(1, 488, 100.0f + k);
    Make(1, 500.0f + k, 112);
    Make(1, 500.0f + k, 88);
  }
  CPath stuck;
  EXPECT_FALSE(Motion_PotentialPath(boxed, &stuck, 600, 100, 4, 1.5f, -3, false));
  EXPECT_FLOAT_EQ(boxed->x, 500);
}

}  // namespace

namespace {

TEST_F(MotionPlanningTest, PathsToUnreachableOrNonsenseGoalsEnd) {
  AddObject(0, AddBlock(10, 10));
  CInstance* self = Make(0, 0, 0);
  CPath path;
  // A goal 1e9 pixels away at one pixel per step would take a thousand million steps, so the
  // search has to stop on a limit of its own.
  EXPECT_FALSE(Motion_LinearPath(self, &path, 1e9f, 0, 1, -3, false)) << "bounded";
  // Comparisons with NaN are false, so a test for being close enough to the goal can't end this
  // search.
  EXPECT_FALSE(Motion_LinearPath(self, &path, std::nanf(""), 0, 1, -3, false));
  EXPECT_FALSE(Motion_PotentialPath(self, &path, std::nanf(""), 0, 1, 2, -3, false));
  // After three failed searches the instance must be back at its start.
  EXPECT_FLOAT_EQ(self->x, 0);
}

}  // namespace
