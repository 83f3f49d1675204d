// The physics world of a room: sub-steps, the sync of bodies and instances, contacts raised as
// collision events, collision categories, and worlds freed in any order with their rooms.
// qv-test-link-target: qv_physics
#include <cmath>
#include <vector>

#include "physics_fixture.h"

namespace {

class PhysicsWorldTest : public PhysicsFixture {};

TEST_F(PhysicsWorldTest, FreeFallFollowsTheSubStepTable) {
  // Fall after one game step of room speed s with update speed u, in metres (g = 10).
  struct Case {
    int32_t room, update;
    double metres;
  } cases[] = {
      {30, 30, 10.0 / 900},                  // one step of 1/30
      {30, 60, 3 * 10.0 / 3600},             // two steps of 1/60
      {30, 45, 1.75 * 10.0 / 2025},          // 1/45, then 0.5/45
      {60, 30, 10.0 / 3600},                 // one step of 0.5/30
      {30, 0, 0},                            // no step at all
      {30, -5, 0},
  };
  AddObject(0);
  for (const Case& c : cases) {
    CInstance* box = Make(0, 100, 100);
    ASSERT_EQ(BindBox(box, 5, 5, 1), 0);
    room.speed = c.room;
    room.physics_world->update_speed = c.update;
    Steps(1);
    EXPECT_NEAR((box->y - 100) * 0.1, c.metres, 1e-6) << c.room << "/" << c.update;
    box->SetMarkedDestroyed(true);
    room.PurgeDestroyed();
  }
  // Free fall over one second at 30 Hz: g dt^2 n(n+1)/2.
  room.speed = 30;
  room.physics_world->update_speed = 30;
  CInstance* box = Make(0, 0, 0);
  BindBox(box, 5, 5, 1);
  Steps(30);
  EXPECT_NEAR(box->y * 0.1, 5.1667, 1e-3);
  double prev = 0;
  ASSERT_TRUE(Var("phy_position_yprevious", box, &prev));
  EXPECT_LT(prev, box->y);
}

TEST_F(PhysicsWorldTest, BodiesWriteBackPositionAndAngleWithTheRotatedOffset) {
  AddObject(0);
  CInstance* inst = Make(0, 200, 100);
  inst->image_angle = 90;
  const double f = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_box_shape", nullptr, {f, 4, 4});
  ASSERT_EQ(Call("physics_fixture_bind_ext", inst, {f, -1, 10, 0}), 0);  // static body
  const b2Vec2 p = inst->physics_object->body->GetPosition();
  EXPECT_NEAR(p.x, 20.0, 1e-4);
  EXPECT_NEAR(p.y, 11.0, 1e-4) << "the body origin lies 10 pixels below the instance";
  EXPECT_NEAR(inst->physics_object->body->GetAngle(), -b2_pi / 2, 1e-6);
  Steps(1);
  EXPECT_NEAR(inst->x, 200, 1e-3);
  EXPECT_NEAR(inst->y, 100, 1e-3);
  EXPECT_NEAR(inst->image_angle, 90, 1e-3);
  double rotation = 0;
  ASSERT_TRUE(Var("phy_rotation", inst, &rotation));
  EXPECT_NEAR(rotation, -90, 1e-3);
}

TEST_F(PhysicsWorldTest, ABoxRestsOnTheFloorAndTheRestingPairCollidesEveryStep) {
  CObject* floor = AddObject(0);
  CObject* crate = AddObject(1);
  Handler(crate, 4, 0, "score += 1");
  Handler(floor, 4, 1, "score += 100");
  ObjectLists_BuildCollisionPairs();
  CInstance* ground = Make(0, 320, 400);
  BindBox(ground, 300, 10, 0);
  CInstance* box = Make(1, 320, 300);
  BindBox(box, 10, 10, 1);
  Steps(90);
  EXPECT_NEAR(box->y, 380, 0.5) << "resting on the floor's top at 390";
  double sleeping = 0;
  ASSERT_TRUE(Var("phy_sleeping", box, &sleeping));
  // Every step while awake raises both events; asleep pairs are not solved.
  const int32_t before = static_cast<int32_t>(g_RunGlobals.score);
  EXPECT_GT(before, 0);
  EXPECT_EQ(before % 101, 0) << "each step raises the pair's events on both instances";
  room.physics_world->paused = true;
  Steps(5);
  EXPECT_EQ(g_RunGlobals.score, before) << "a paused world raises nothing";
}

TEST_F(PhysicsWorldTest, ContactDataAnswersOnlyInsideTheCollisionEvent) {
  CObject* floor = AddObject(0);
  CObject* ball = AddObject(1);
  // The contact point lies on the floor's top (y 390) below the ball.
  Handler(ball, 4, 0,
          "if (phy_collision_points > 0 && phy_collision_y[0] > 389 && phy_collision_y[0] < 391 && phy_col_normal_y[0] != 0) score = 1;");
  (void)floor;
  ObjectLists_BuildCollisionPairs();
  BindBox(Make(0, 320, 400), 300, 10, 0);
  CInstance* b = Make(1, 320, 370);
  const double f = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_circle_shape", nullptr, {f, 10});
  Call("physics_fixture_set_density", nullptr, {f, 1});
  Call("physics_fixture_bind", b, {f, -1});
  Steps(60);
  EXPECT_EQ(g_RunGlobals.score, 1) << LastError();
  double n = -1;
  ASSERT_TRUE(Var("phy_collision_points", b, &n));
  EXPECT_EQ(n, 0) << "outside an event there is no contact";
  EXPECT_FALSE(Var("phy_collision_x", b, &n));
}

TEST_F(PhysicsWorldTest, CategoriesLetOnlyPartnersOrAPositiveGroupCollide) {
  struct Case {
    bool events;
    int32_t group;
    bool collide;
  } cases[] = {{true, 0, true}, {false, 0, false}, {false, 3, true}, {true, -3, false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    CObject* a = AddObject(0);
    AddObject(1);
    if (c.events) Handler(a, 4, 1, "score += 1");
    ObjectLists_BuildCollisionPairs();
    auto bind = [&](CInstance* i, double density) {
      const double f = Call("physics_fixture_create", nullptr, {});
      Call("physics_fixture_set_box_shape", nullptr, {f, 10, 10});
      Call("physics_fixture_set_density", nullptr, {f, density});
      Call("physics_fixture_set_collision_group", nullptr, {f, static_cast<double>(c.group)});
      Call("physics_fixture_bind", i, {f, -1});
    };
    CInstance* ground = Make(0, 100, 200);
    bind(ground, 0);
    CInstance* box = Make(1, 100, 150);
    bind(box, 1);
    Steps(60);
    EXPECT_EQ(box->y < 185, c.collide) << c.events << " group " << c.group << " y " << box->y;
  }
}

TEST_F(PhysicsWorldTest, AThirtyThirdCategoryIsRefusedOncePerBinding) {
  for (int32_t k = 0; k < 34; ++k) Handler(AddObject(k), 4, k, "score += 1");  // each collides with itself
  ObjectLists_BuildCollisionPairs();
  for (int32_t k = 0; k < 33; ++k) BindBox(Make(k, 30.0f * k, 0), 5, 5, 0);
  EXPECT_NE(LastError().find("Unable to assign a collision category for object"), std::string::npos);
  EXPECT_EQ(Make(33, 0, 0)->physics_object, nullptr);
}

TEST_F(PhysicsWorldTest, AWorldDetachesItsOwnBodiesWhicheverRoomIsCurrent) {
  AddObject(0);
  // A kept room with its own world, freed while another room is current.
  auto* kept = new CRoom();
  kept->physics_world = new CPhysicsWorld(0.1f, 30);
  Room_SetCurrent(kept);
  CInstance* inKept = kept->CreateInstance(10, 10, 0);
  BindBox(inKept, 5, 5, 1);
  Room_SetCurrent(&room);
  CInstance* here = Make(0, 50, 50);
  BindBox(here, 5, 5, 1);
  delete kept;  // instances first (their bodies through their own world), then the world
  Steps(1);
  EXPECT_NE(here->physics_object, nullptr);
  // The current world goes before its instance: the instance is left without a body.
  delete room.physics_world;
  room.physics_world = nullptr;
  EXPECT_EQ(here->physics_object, nullptr);
}

TEST_F(PhysicsWorldTest, PathsMoveStaticBodiesEvenWhilePaused) {
  AddObject(0);
  CInstance* mover = Make(0, 10, 10);
  BindBox(mover, 5, 5, 0);
  room.physics_world->paused = true;
  mover->x = 40;  // as a path would have moved it
  mover->path_index = 0;
  Steps(1, true);
  EXPECT_NEAR(mover->physics_object->body->GetPosition().x, 4.0, 1e-5);
  mover->path_index = -1;
}

TEST_F(PhysicsWorldTest, ASensorOverlapRaisesItsEventsOnlyWhenItBegins) {
  AddObject(0);
  CObject* box = AddObject(1);
  Handler(box, 4, 0, "score += 1");
  ObjectLists_BuildCollisionPairs();
  CInstance* zone = Make(0, 100, 200);
  const double f = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_box_shape", nullptr, {f, 50, 50});
  Call("physics_fixture_set_sensor", nullptr, {f, 1});
  Call("physics_fixture_bind", zone, {f, -1});
  CInstance* falling = Make(1, 100, 100);
  BindBox(falling, 5, 5, 1);
  Steps(60);
  EXPECT_GT(falling->y, 260) << "a sensor is never solved: the box falls through";
  EXPECT_EQ(g_RunGlobals.score, 1);
}

TEST_F(PhysicsWorldTest, ASmallSwingPendulumKeepsItsPeriod) {
  AddObject(0);
  CInstance* pivot = Make(0, 100, 0);
  BindBox(pivot, 1, 1, 0);
  // 10 metres of rigid joint, 5 degrees out: T = 2 pi sqrt(L / g) = 2 pi seconds.
  const double swing = 5 * M_PI / 180;
  CInstance* bob = Make(0, static_cast<float>(100 + 100 * std::sin(swing)), static_cast<float>(100 * std::cos(swing)));
  BindBox(bob, 1, 1, 1);
  Call("physics_joint_distance_create", nullptr, {double(pivot->id), double(bob->id), 100, 0, bob->x, bob->y, 0});
  std::vector<double> crossings;  // times the bob passes the pivot's x going left
  double last = bob->x - 100;
  for (int32_t step = 1; step <= 600; ++step) {
    Steps(1);
    const double now = bob->x - 100;
    if (last > 0 && now <= 0) crossings.push_back(step - 1 + last / (last - now));
    last = now;
  }
  ASSERT_GE(crossings.size(), 2u);
  const double period = (crossings[1] - crossings[0]) / 30.0;
  EXPECT_NEAR(period, 2 * M_PI, 2 * M_PI * 0.01);
}

TEST_F(PhysicsWorldTest, APyramidOfFiftyFiveBoxesStandsStillAndSleeps) {
  CObject* ground = AddObject(0);
  CObject* box = AddObject(1);
  Handler(box, 4, 0, "score += 0");
  Handler(box, 4, 1, "score += 0");
  (void)ground;
  ObjectLists_BuildCollisionPairs();
  room.physics_world->iterations = 10;
  BindBox(Make(0, 400, 410), 400, 10, 0);  // top at 400 pixels, 40 metres
  struct Start {
    CInstance* inst;
    float x, y;
  };
  std::vector<Start> boxes;
  for (int32_t row = 0; row < 10; ++row)
    for (int32_t k = 0; k < 10 - row; ++k) {
      // 1-metre boxes, 0.125 metres apart, each row resting on the one below.
      const float x = 200 + 5.625f * row + 11.25f * k, y = 395 - 10.0f * row;
      CInstance* i = Make(1, x, y);
      ASSERT_EQ(BindBox(i, 5, 5, 1), 0);
      boxes.push_back({i, x, y});
    }
  ASSERT_EQ(boxes.size(), 55u);
  Steps(300);  // 10 seconds
  for (const Start& b : boxes) {
    EXPECT_NEAR(b.inst->x, b.x, 1.0) << "within 0.1 metres";
    EXPECT_NEAR(b.inst->physics_object->body->GetAngle(), 0, 0.02);
    double sleeping = 0;
    ASSERT_TRUE(Var("phy_sleeping", b.inst, &sleeping));
    EXPECT_EQ(sleeping, 1);
  }
}

TEST_F(PhysicsWorldTest, ARampHoldsABlockBelowItsFrictionAngleOnly) {
  CObject* ramp = AddObject(0);
  Handler(ramp, 4, 1, "score += 0");
  AddObject(1);
  ObjectLists_BuildCollisionPairs();
  for (double degrees : {20.0, 35.0}) {  // friction 0.5 holds while tan(angle) < 0.5 (26.6 degrees)
    CInstance* r = Make(0, 300, 300);
    r->image_angle = static_cast<float>(-degrees);  // clockwise on screen: falling to the right
    const double f = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_box_shape", nullptr, {f, 200, 5});
    Call("physics_fixture_set_friction", nullptr, {f, 0.5});
    Call("physics_fixture_bind", r, {f, -1});
    // A block resting on the ramp's top face at its middle.
    const double a = degrees * M_PI / 180;
    CInstance* blk = Make(1, static_cast<float>(300 + 10 * std::sin(a)), static_cast<float>(300 - 10 * std::cos(a)));
    blk->image_angle = static_cast<float>(-degrees);
    const double g = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_box_shape", nullptr, {g, 5, 5});
    Call("physics_fixture_set_density", nullptr, {g, 1});
    Call("physics_fixture_set_friction", nullptr, {g, 0.5});
    Call("physics_fixture_bind", blk, {g, -1});
    const float x0 = blk->x;
    Steps(60);
    EXPECT_EQ(std::fabs(blk->x - x0) > 5, degrees > 30) << degrees << " degrees: moved " << blk->x - x0;
    r->SetMarkedDestroyed(true);
    blk->SetMarkedDestroyed(true);
    room.PurgeDestroyed();
  }
}

}  // namespace
