// Precise collisions of an instance whose sprite comes from a packed game-data file, drawn at
// twice its width and turned a quarter: every shape test answers from the mask, not the box.
// qv-test-link-target: qvpack_writer
#include <functional>

#include "collision_fixture.h"
#include "data/resource_fixture.h"
#include "world/collision.h"
#include "world/mouse_events.h"

namespace {

// 4 x 3 with only its corners solid. At (50, 50), x scale 2 and angle 90, its columns run up the
// screen and its rows to the right: world (wx, wy) reads mask column (50 - wy) / 2 and row
// wx - 50, so the solid pixels are wx 50 and 52 at wy 49..50 and 43..44, and the box is
// 50..52 by 43..50.
const std::vector<std::string> kCorners = {"#..#", "....", "#..#"};

class PreciseSpriteCollision : public CollisionFixture {
 protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    GameData_Release();
    GameData_SetHooks(GameDataHooks());
    Resources_RegisterChunkLoaders();
    qvpack::GameData g;
    g.sprites = {Masked("corners", kCorners), Masked("dot", {"#"})};
    file_ = qvpack::Write(g);
    testing::internal::CaptureStdout();
    const bool loaded = Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) && LoadGameData();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << log;
    ASSERT_TRUE(Sprite_Data(0)->precise && Sprite_Data(0)->masksPresent);
    AddObject(0, 0);
    AddObject(1, 1);
    shape = Make(0, 50, 50);
    shape->SetImageXScale(2);
    shape->SetImageAngle(90);
  }
  void TearDown() override {
    CollisionFixture::TearDown();
    Resources_ReleaseAll();
    GameData_Release();
  }
  static qvpack::Sprite Masked(const std::string& name, const std::vector<std::string>& rows) {
    qvpack::Sprite s;
    s.name = name;
    s.width = static_cast<int32_t>(rows[0].size());
    s.height = static_cast<int32_t>(rows.size());
    s.bboxRight = s.width - 1;
    s.bboxBottom = s.height - 1;
    s.frames = {-1};
    for (const std::string& row : rows) s.masks.resize(1), s.masks[0].push_back(Row(row));
    return s;
  }
  static uint8_t Row(const std::string& row) {
    uint8_t b = 0;
    for (size_t x = 0; x < row.size(); ++x)
      if (row[x] == '#') b |= static_cast<uint8_t>(0x80 >> x);
    return b;
  }

  std::vector<uint8_t> file_;
  CInstance* shape = nullptr;
};

TEST_F(PreciseSpriteCollision, TheBoxIsTurnedAndScaled) {
  shape->EnsureBoundingBox();
  EXPECT_EQ(shape->bbox_left, 50);
  EXPECT_EQ(shape->bbox_right, 52);
  EXPECT_EQ(shape->bbox_top, 43);
  EXPECT_EQ(shape->bbox_bottom, 50);
}

TEST_F(PreciseSpriteCollision, ShapesMeetOnlyTheMasksSolidPixels) {
  struct Case {
    const char* what;
    std::function<bool(bool precise)> test;
    bool precise, boxOnly;
  } cases[] = {
      {"point on a near corner", [&](bool p) { return shape->CollisionPoint(50, 49, p); }, true, true},
      {"point on a far corner", [&](bool p) { return shape->CollisionPoint(52, 43, p); }, true, true},
      {"point between corners", [&](bool p) { return shape->CollisionPoint(50, 47, p); }, false, true},
      {"point in the empty row", [&](bool p) { return shape->CollisionPoint(51, 44, p); }, false, true},
      {"rectangle over the middle", [&](bool p) { return shape->CollisionRectangle(50, 45, 52, 47, p); }, false, true},
      {"rectangle reaching a corner", [&](bool p) { return shape->CollisionRectangle(51, 43, 53, 46, p); }, true, true},
      {"ellipse between the corners", [&](bool p) { return shape->CollisionEllipse(50, 43, 52, 49, p); }, false, true},
      {"ellipse over a corner", [&](bool p) { return shape->CollisionEllipse(48, 46, 52, 52, p); }, true, true},
      {"line across the empty middle", [&](bool p) { return shape->CollisionLine(45, 46, 58, 46, p); }, false, true},
      {"line across the top corners", [&](bool p) { return shape->CollisionLine(45, 44, 58, 44, p); }, true, true},
      {"line down the empty row", [&](bool p) { return shape->CollisionLine(51, 40, 51, 55, p); }, false, true},
      {"line down the far column", [&](bool p) { return shape->CollisionLine(52, 40, 52, 55, p); }, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.test(true), c.precise) << c.what;
    EXPECT_EQ(c.test(false), c.boxOnly) << c.what << " (box only)";
  }
}

TEST_F(PreciseSpriteCollision, ASpriteMeetsItOnlyWhereBothMasksAreSolid) {
  CInstance* dot = Make(1, 50, 45);
  dot->SetImageYScale(4);  // 50 by 45..48: the empty middle of the near column
  EXPECT_FALSE(shape->CollisionInstance(dot, true));
  EXPECT_FALSE(dot->CollisionInstance(shape, true));
  EXPECT_TRUE(shape->CollisionInstance(dot, false));
  dot->SetImageYScale(5);  // reaches 49: the near corner
  EXPECT_TRUE(shape->CollisionInstance(dot, true));
  EXPECT_TRUE(dot->CollisionInstance(shape, true));
  // Placement questions ask precisely: the dot fits in the empty row, not on the far column.
  dot->SetImageYScale(1);
  EXPECT_TRUE(Instance_PlaceEmpty(dot, 51, 44));
  EXPECT_FALSE(Instance_PlaceEmpty(dot, 52, 43));
  EXPECT_EQ(Instance_Position(51, 44, 0), nullptr);
  // Points round to the nearest pixel: 44.4 reads the solid corner, 44.6 the empty pixel below it.
  EXPECT_EQ(Instance_Position(50, 44.4f, 0), shape);
  EXPECT_EQ(Instance_Position(50, 44.6f, 0), nullptr);
}

// The mouse events' cover test answers from the mask too, with nothing connected.
TEST_F(PreciseSpriteCollision, TheMouseCoversOnlyTheMasksSolidPixels) {
  EXPECT_TRUE(Instance_CoversPoint(shape, 50, 49));   // the near corner
  EXPECT_FALSE(Instance_CoversPoint(shape, 50, 47));  // in the box, between the corners
  EXPECT_FALSE(Instance_CoversPoint(shape, 60, 47));  // outside the box
}

}  // namespace
