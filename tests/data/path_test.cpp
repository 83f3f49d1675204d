// Paths: loading PATH records, straight and smooth polylines, positions along them, edits,
// transforms and the path table.
// qv-test-link-target: qvpack_writer
#include "data/path.h"

#include <gtest/gtest.h>

#include "core/error_report.h"
#include "data/resource_fixture.h"

namespace {

CPath Make(std::vector<PathPoint> points, int32_t kind, bool closed, int32_t precision = 4) {
  CPath p;
  p.SetKind(kind);
  p.SetClosed(closed);
  p.SetPrecision(precision);
  for (const PathPoint& q : points) p.AddPoint(q.x, q.y, q.speed);
  return p;
}

TEST(Path, StraightPolylinesAndPositions) {
  CPath closed = Make({{0, 0, 100}, {30, 0, 50}, {30, 40, 100}}, PATH_STRAIGHT, true);
  ASSERT_EQ(closed.ComputedPoints().size(), 4u);  // the first point again at the end
  EXPECT_EQ(closed.ComputedPoints()[3].x, 0);
  EXPECT_FLOAT_EQ(closed.GetLength(), 30 + 40 + 50);
  struct Case {
    float f, x, y, speed;
  } cases[] = {{-1, 0, 0, 100},     {0, 0, 0, 100},     {0.125f, 15, 0, 75},
               {0.25f, 30, 0, 50},  {0.5f, 30, 30, 87.5f}, {1, 0, 0, 100}, {2, 0, 0, 100}};
  for (const Case& c : cases) {
    float x, y, s;
    closed.GetPosition(c.f, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, c.x) << c.f;
    EXPECT_FLOAT_EQ(y, c.y) << c.f;
    EXPECT_FLOAT_EQ(s, c.speed) << c.f;
  }
  CPath empty;
  float x, y, s;
  empty.GetPosition(0.5f, &x, &y, &s);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(s, 100);
}

TEST(Path, SmoothPaths) {
  // Two points: no curve segment, just the ends.
  EXPECT_EQ(Make({{0, 0, 100}, {100, 0, 100}}, PATH_SMOOTH, false).ComputedPoints().size(), 2u);
  // Precision 0: only the ends of an open path.
  EXPECT_EQ(Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, PATH_SMOOTH, false, 0).ComputedPoints().size(), 2u);
  // A long corner is subdivided; the curve stays inside the corner's triangle and passes the
  // middle point (A + 2B + C) / 4 of its mid-point curve.
  CPath corner = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, PATH_SMOOTH, false, 4);
  const auto& pts = corner.ComputedPoints();
  EXPECT_GT(pts.size(), 4u);
  bool middle = false;
  for (const auto& p : pts) middle = middle || (p.x == 87.5f && p.y == 12.5f);
  EXPECT_TRUE(middle);
  EXPECT_LT(corner.GetLength(), 200.0f);
  EXPECT_GT(corner.GetLength(), 141.0f);
  // Closed: ends where it started.
  CPath ring = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, PATH_SMOOTH, true);
  EXPECT_EQ(ring.ComputedPoints().front().x, ring.ComputedPoints().back().x);
  EXPECT_EQ(ring.ComputedPoints().front().y, ring.ComputedPoints().back().y);
  // More precision means more points, never unbounded work: 12 is stored as 8.
  CPath fine = Make({{0, 0, 100}, {1000, 0, 100}, {1000, 1000, 100}}, PATH_SMOOTH, false, 12);
  EXPECT_EQ(fine.Precision(), 8);
  EXPECT_LE(fine.ComputedPoints().size(), 2u + 255u * 2);
}

TEST(Path, EditsAndTransforms) {
  CPath p = Make({{0, 0, 1}, {10, 0, 2}}, PATH_STRAIGHT, false);
  p.SetKind(2);
  EXPECT_EQ(p.Kind(), PATH_STRAIGHT);
  p.InsertPoint(1, 5, 5, 3);
  p.InsertPoint(9, 0, 0, 0);  // outside: nothing
  ASSERT_EQ(p.PointCount(), 3);
  EXPECT_EQ(p.GetPoint(1).y, 5);
  EXPECT_EQ(p.GetPoint(-1).speed, 0);
  p.DeletePoint(1);
  p.ChangePoint(5, 1, 1, 1);
  EXPECT_FLOAT_EQ(p.GetLength(), 10);
  p.Shift(1, 2);
  EXPECT_EQ(p.GetPoint(0).x, 1);
  EXPECT_EQ(p.GetPoint(0).y, 2);
  p.Mirror();  // about x 6
  EXPECT_EQ(p.GetPoint(0).x, 11);
  p.Rotate(90);  // about (6, 2): (11, 2) turns to (6, -3), up the screen
  EXPECT_NEAR(p.GetPoint(0).x, 6, 1e-4);
  EXPECT_NEAR(p.GetPoint(0).y, -3, 1e-4);
  p.Scale(2, 2);
  EXPECT_NEAR(p.GetPoint(0).y, -8, 1e-4);
  p.Reverse();
  EXPECT_NEAR(p.GetPoint(1).y, -8, 1e-4);
  p.Append(&p);
  EXPECT_EQ(p.PointCount(), 4);
  p.Clear();
  EXPECT_EQ(p.GetLength(), 0);
}

class PathTableTest : public ResourceLoadTest {};

TEST_F(PathTableTest, LoadsRecordsAndManagesTheTable) {
  qvpack::GameData g;
  qvpack::Path a;
  a.name = "pthA";
  a.kind = 0;
  a.closed = false;
  a.precision = 1000;  // clamped
  a.points = {{0, 0, 100}, {0, 40, 50}};
  g.paths = {a, qvpack::Path{.absent = true}};
  ASSERT_TRUE(Load(g)) << log_;
  ASSERT_EQ(Path_Count(), 2);
  EXPECT_STREQ(Path_Name(0), "pthA");
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_EQ(Path_Data(0)->Precision(), 8);
  EXPECT_FLOAT_EQ(Path_Data(0)->GetLength(), 40);
  EXPECT_FLOAT_EQ(Path_Data(0)->GetSpeed(0.5f), 75);

  int32_t added = Path_Add();
  EXPECT_STREQ(Path_Name(added), "__newpath2");
  EXPECT_TRUE(Path_Assign(added, 0));
  EXPECT_FLOAT_EQ(Path_Data(added)->GetLength(), 40);
  EXPECT_TRUE(Path_Assign(1, 0));  // an empty slot gets a path first
  EXPECT_TRUE(Path_Exists(1));
  EXPECT_FALSE(Path_Assign(9, 0));
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  EXPECT_FALSE(Path_Assign(0, 0));
  EXPECT_EQ(Path_Duplicate(7), -1);
  EXPECT_EQ(Path_Duplicate(0), 3);
}

TEST_F(PathTableTest, PointsPastTheChunkFailTheLoad) {
  qvpack::GameData g;
  qvpack::Path a;
  a.name = "p";
  a.points = {{0, 0, 100}};
  g.paths = {a};
  std::vector<uint8_t> file = qvpack::Write(g);
  auto chunk = qvpack::FindChunk(file, "PATH");
  uint32_t record = qvpack::ReadU32(file, chunk->offset + 4);
  qvpack::PatchU32(file, record + 16, 0x20000000);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(Path_Count(), 0);
}

}  // namespace
