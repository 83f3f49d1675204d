// The physics built-ins: bindings and their targets, fixture indices, joints and their values,
// and hostile values thrown at every built-in and phy_ variable (no abort, nothing half-done).
// qv-test-link-target: qv_physics
#include <cmath>
#include <limits>

#include "physics_fixture.h"

namespace {

// These tests drive the physics built-ins by name, as a script would, and check the numbers, error
// texts and body states that come back. The usual path is an object, its instances, a fixture
// bound to each so that it gets a body, then joints or world steps. Ids returned by one call are
// the arguments of the next, so the order of creation matters. Positions go in as pixels while
// joint lengths come back in metres, at 0.1 metres per pixel. Where an error text matters,
// Error_ResetState runs first so that an older message cannot satisfy the check.
class PhysicsBuiltinsTest : public PhysicsFixture {};

TEST_F(PhysicsBuiltinsTest, BindingChoosesTheBodyTypeAndCountsFixtureIndices) {
  AddObject(0);
  CInstance* a = Make(0, 10, 10);
  CInstance* b = Make(0, 50, 10);
  CInstance* c = Make(0, 90, 10);
  // Density 0 makes the body static, so phy_dynamic reads 0. The result of a binding is the
  // fixture's index on that body, counted from 0.
  EXPECT_EQ(BindBox(a, 5, 5, 0), 0);
  double v = 0;
  ASSERT_TRUE(Var("phy_dynamic", a, &v));
  EXPECT_EQ(v, 0);
  const double k = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_circle_shape", nullptr, {k, 4});
  // The kinematic mark sits on the fixture and must be set before binding, because the binding
  // that creates the body picks its type. The target -1 means the calling instance, here b.
  Call("physics_fixture_set_kinematic", nullptr, {k});
  EXPECT_EQ(Call("physics_fixture_bind", b, {k, -1}), 0);
  ASSERT_TRUE(Var("phy_kinematic", b, &v));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(BindBox(c, 5, 5, 0.5), 0);
  ASSERT_TRUE(Var("phy_dynamic", c, &v));
  EXPECT_EQ(v, 1);
  // A second fixture joins the body as index 1; a removed index is never given again.
  EXPECT_EQ(BindBox(a, 2, 2, 1), 1);
  ASSERT_TRUE(Var("phy_dynamic", a, &v));
  EXPECT_EQ(v, 0) << "the body keeps its type";
  EXPECT_EQ(Call("physics_remove_fixture", a, {-1, 0}), 1);
  EXPECT_EQ(Call("physics_remove_fixture", a, {-1, 0}), 0);
  // After the removal only index 1 is left on a, so an index taken from the number of fixtures
  // would be 1 again and clash. The expected 2 shows a counter that only goes up.
  EXPECT_EQ(BindBox(a, 2, 2, 1), 2);
  EXPECT_EQ(Call("physics_get_friction", a, {7}), 0) << "an index never bound reads 0";
  // A static body given a velocity becomes kinematic; (0, 0) leaves it static.
  CInstance* d = Make(0, 200, 10);
  BindBox(d, 5, 5, 0);
  SetVar("phy_linear_velocity_x", d, 0);
  ASSERT_TRUE(Var("phy_kinematic", d, &v));
  EXPECT_EQ(v, 0);
  SetVar("phy_linear_velocity_x", d, 10);
  ASSERT_TRUE(Var("phy_kinematic", d, &v));
  EXPECT_EQ(v, 1);
}

TEST_F(PhysicsBuiltinsTest, BindTargets) {
  AddObject(0);
  AddObject(1);
  // All three instances belong to object 0, so object 1 exists but has nothing to bind to.
  for (int32_t i = 0; i < 3; ++i) Make(0, 20.0f * i, 0);
  const double f = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_box_shape", nullptr, {f, 4, 4});
  Error_ResetState();
  // Self and other are both null here, so -2 finds no instance. This and the empty object return
  // -1 without a message, which the empty error text below confirms.
  EXPECT_EQ(Call("physics_fixture_bind", nullptr, {f, -2}), -1);
  EXPECT_EQ(Call("physics_fixture_bind", nullptr, {f, 1}), -1) << "an object without instances";
  EXPECT_EQ(LastError(), "");
  // The target -3 gives every instance its first fixture, index 0. The same fixture f then goes to
  // all of object 0 and returns 1, so binding does not use a fixture up.
  EXPECT_EQ(Call("physics_fixture_bind", nullptr, {f, -3}), 0) << "the last binding's index";
  EXPECT_EQ(Call("physics_fixture_bind", nullptr, {f, 0}), 1);
  // Unlike an object with no instances, a number that matches nothing is reported as an error as
  // well as returning -1.
  EXPECT_EQ(Call("physics_fixture_bind", nullptr, {f, 123456}), -1);
  EXPECT_NE(LastError().find("  is not valid."), std::string::npos);
  EXPECT_EQ(Call("physics_fixture_bind", nullptr, {999, -3}), -1);
  EXPECT_NE(LastError().find("The physics fixture does not exist"), std::string::npos);
}

TEST_F(PhysicsBuiltinsTest, PolygonsAreCheckedPointByPointAndTwoPointsAreRefusedAtBinding) {
  AddObject(0);
  const double f = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_polygon_shape", nullptr, {f});
  // Clockwise on screen (y down): (0,0), (100,0), (100,100) in pixels.
  Call("physics_fixture_add_point", nullptr, {f, 0, 0});
  Call("physics_fixture_add_point", nullptr, {f, 100, 0});
  Error_ResetState();
  // The order can only be judged from the third point on. Going right and then down, the edges
  // (100,0) and (0,100) have the cross product 100 x 100 - 0 x 0 = 10000, positive, which is
  // clockwise with y down.
  Call("physics_fixture_add_point", nullptr, {f, 100, 100});
  EXPECT_EQ(LastError(), "");
  const double g = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_polygon_shape", nullptr, {g});
  Call("physics_fixture_add_point", nullptr, {g, 0, 0});
  Call("physics_fixture_add_point", nullptr, {g, 100, 100});
  EXPECT_EQ(Call("physics_fixture_bind", Make(0, 0, 0), {g, -1}), -1) << "two points are no polygon";
  // The refused binding leaves g open to more points. Its edges are now (100,100) and (0,-100),
  // with the cross product 100 x -100 - 100 x 0 = -10000, so this turn is the wrong way round.
  Call("physics_fixture_add_point", nullptr, {g, 100, 0});
  EXPECT_NE(LastError().find("must be a polygon shape, convex, ordered clockwise"), std::string::npos)
      << "reported after the concave message";
  EXPECT_EQ(Call("physics_fixture_bind", Make(0, 0, 0), {f, -1}), 0);
  // A point added to an edge is refused.
  const double e = Call("physics_fixture_create", nullptr, {});
  Call("physics_fixture_set_edge_shape", nullptr, {e, 0, 0, 50, 0});
  Error_ResetState();
  Call("physics_fixture_add_point", nullptr, {e, 10, 10});
  EXPECT_NE(LastError().find("no more than 8 points"), std::string::npos);
}

TEST_F(PhysicsBuiltinsTest, JointIdsValuesAndDeletion) {
  AddObject(0);
  CInstance* ground = Make(0, 100, 100);
  BindBox(ground, 5, 5, 0);
  CInstance* wheel = Make(0, 100, 200);
  BindBox(wheel, 5, 5, 1);
  CInstance* arm = Make(0, 300, 200);
  BindBox(arm, 5, 5, 1);
  const double g = ground->id, w = wheel->id, a = arm->id;
  // The limits are -30 and 30 degrees, which values 19 and 20 read and write below.
  const double r1 = Call("physics_joint_revolute_create", nullptr, {g, w, 100, 200, -30, 30, 1, 10, 0, 0, 0});
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(Call("physics_joint_revolute_create", nullptr, {g, g, 100, 200, 0, 0, 0, 0, 0, 0, 0}), -1)
      << "an instance joined to itself";
  const double r2 = Call("physics_joint_revolute_create", nullptr, {g, a, 300, 200, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r2, 2) << "a refused creation takes no id";
  // 45 lies above the upper limit of 30, so the write is dropped and -30 stays.
  Call("physics_joint_set_value", nullptr, {r1, 19, 45});
  EXPECT_NEAR(Call("physics_joint_get_value", nullptr, {r1, 19}), -30, 1e-4) << "a lower limit above the upper is refused";
  // Raising the upper limit to 90 first makes room for a lower limit of 45; in the other order the
  // second write would be refused again.
  Call("physics_joint_set_value", nullptr, {r1, 20, 90});
  Call("physics_joint_set_value", nullptr, {r1, 19, 45});
  EXPECT_NEAR(Call("physics_joint_get_value", nullptr, {r1, 19}), 45, 1e-4);
  // Value 10 does not take the 99 written to it and still reads 0.
  Call("physics_joint_set_value", nullptr, {r1, 10, 99});
  EXPECT_EQ(Call("physics_joint_get_value", nullptr, {r1, 10}), 0);
  Call("physics_joint_set_value", nullptr, {r1, 21, 0});
  EXPECT_EQ(Call("physics_joint_get_value", nullptr, {r1, 21}), 0);
  // This joint takes id 3, after r1 and r2. The gear built on it is refused, so the next gear, on
  // two revolute joints, gets 4.
  const double dist = Call("physics_joint_distance_create", nullptr, {w, a, 100, 200, 300, 200, 0});
  EXPECT_EQ(Call("physics_joint_gear_create", nullptr, {w, a, r1, dist, 1}), -1);
  const double gear = Call("physics_joint_gear_create", nullptr, {w, a, r1, r2, 1});
  EXPECT_EQ(gear, 4) << "the refused gear took no id either";
  // The anchors are 200 pixels apart, and 200 x 0.1 gives 20 metres.
  EXPECT_NEAR(Call("physics_joint_get_value", nullptr, {dist, 15}), 20, 1e-4);
  // Deleting a joint a gear uses deletes the gear first; the joint's body going deletes the rest.
  Call("physics_joint_delete", nullptr, {r1});
  EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(gear)), nullptr);
  // A Box2D gear keeps pointers to both its joints, so one left behind by the deletion of r1 would
  // be solved with freed memory in these steps.
  Steps(3);
  // Both r2 and dist are attached to arm, so purging this one instance has to remove the two
  // joints and their ids.
  arm->SetMarkedDestroyed(true);
  room.PurgeDestroyed();
  EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(r2)), nullptr);
  EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(dist)), nullptr);
  Error_ResetState();
  Call("physics_joint_get_value", nullptr, {dist, 15});
  EXPECT_NE(LastError().find("A joint does not exist"), std::string::npos);
}

TEST_F(PhysicsBuiltinsTest, AHangingBodysReactionForceIsItsWeight) {
  AddObject(0);
  CInstance* ceiling = Make(0, 100, 0);
  BindBox(ceiling, 5, 5, 0);
  CInstance* bob = Make(0, 100, 100);
  BindBox(bob, 5, 5, 1);  // 1 m x 1 m at density 1: 1 kg
  const double j =
      Call("physics_joint_distance_create", nullptr, {double(ceiling->id), double(bob->id), 100, 0, 100, 100, 0});
  Steps(60);
  // The weight is 1 kg x 10 = 10 newtons. The joint pulls the bob up while y grows downward, hence
  // the minus sign.
  EXPECT_NEAR(Call("physics_joint_get_value", nullptr, {j, 5}), -10, 0.05);
  EXPECT_NEAR(Call("physics_joint_get_value", nullptr, {j, 15}), 10, 1e-4) << "a rigid joint keeps its length";
  EXPECT_NEAR(bob->y, 100, 0.05);
}

TEST_F(PhysicsBuiltinsTest, APulleyKeepsItsTotalAndItsMaximumLengths) {
  AddObject(0);
  CInstance* left = Make(0, 100, 200);
  BindBox(left, 5, 5, 2);
  CInstance* right = Make(0, 300, 200);
  BindBox(right, 5, 5, 1);
  const double p = Call("physics_joint_pulley_create", nullptr,
                        {double(left->id), double(right->id), 100, 100, 300, 100, 0, 0, 0, 0, 1, 150, 150, 0});
  ASSERT_GT(p, 0) << LastError();
  // Both sides start 100 pixels from their ground anchors, 10 metres each, 20 in total. The left
  // box weighs 2 kg against 1 kg, so it sinks until its maximum of 150 pixels, 15 metres, leaving
  // 5 for the other side.
  Steps(60);
  const double la = Call("physics_joint_get_value", nullptr, {p, 15});
  const double lb = Call("physics_joint_get_value", nullptr, {p, 16});
  EXPECT_NEAR(la + lb, 20, 0.05) << "lengthA + ratio x lengthB";
  EXPECT_LE(la, 15.05) << "the heavier side stops at its maximum length";
}

TEST_F(PhysicsBuiltinsTest, OverlapTestsPlaceSelfsShapesAgainstTheTargets) {
  AddObject(0);
  AddObject(1);
  CInstance* self = Make(0, 100, 100);
  BindBox(self, 10, 10, 0);
  CInstance* near = Make(1, 123, 100);  // 3 pixels to the right of self's edge
  BindBox(near, 10, 10, 0);
  EXPECT_EQ(Call("physics_test_overlap", self, {100, 100, 0, -1}), 1) << "self against itself";
  EXPECT_EQ(Call("physics_test_overlap", self, {100, 100, 0, 1}), 0);
  // Placed at x 110, self spans 100 to 120 and reaches past the left edge of near at 113; at x 100
  // it ends at 110 and misses.
  EXPECT_EQ(Call("physics_test_overlap", self, {110, 100, 0, 1}), 1);
  EXPECT_EQ(Call("physics_test_overlap", self, {300, 300, 0, -3}), 0);
  // Turned by 45 degrees, the half width grows from 10 to 10 x sqrt(2), about 14.1, so the corner
  // reaches 114.1 and passes 113.
  EXPECT_EQ(Call("physics_test_overlap", self, {100, 100, 45, double(near->id)}), 1) << "rotated, its corner reaches";
  Error_ResetState();
  EXPECT_EQ(Call("physics_test_overlap", self, {100, 100, 0, 123456}), 0);
  EXPECT_EQ(LastError().find("physics_test_overlap:   is not valid.") != std::string::npos, true);
}

TEST_F(PhysicsBuiltinsTest, APrismaticJointHoldsItsAxisAndLimit) {
  AddObject(0);
  CInstance* base = Make(0, 100, 100);
  BindBox(base, 5, 5, 0);
  CInstance* slider = Make(0, 100, 150);
  BindBox(slider, 5, 5, 1);
  // A vertical axis, translation 0..20 pixels (0..2 metres): gravity pulls it to the limit.
  const double j = Call("physics_joint_prismatic_create", nullptr,
                        {double(base->id), double(slider->id), 100, 150, 0, 1, 0, 20, 1, 0, 0, 0, 0});
  ASSERT_GT(j, 0) << LastError();
  // Falling 2 metres takes about 0.63 seconds, so after two seconds the slider has long been
  // resting on its limit.
  Steps(60);
  EXPECT_NEAR(slider->x, 100, 0.05);
  EXPECT_NEAR(Call("physics_joint_get_value", nullptr, {j, 11}), 2, 0.02);
  EXPECT_EQ(Call("physics_joint_get_value", nullptr, {j, 8}), 0) << "no angle on a prismatic joint";
  // The arguments match the accepted call except for the axis (0, 0), which has no direction to
  // slide along.
  EXPECT_EQ(Call("physics_joint_prismatic_create", nullptr,
                 {double(base->id), double(slider->id), 100, 150, 0, 0, 0, 20, 1, 0, 0, 0, 0}),
            -1)
      << "a zero axis";
}

// Every built-in, each argument in turn set to a hostile value, the others sensible.
TEST_F(PhysicsBuiltinsTest, HostileValuesNeverReachTheLibrary) {
  CObject* o = AddObject(0);
  // Object 0 gets a collision handler against itself, so a and b can collide while the bad values
  // are in play. The pairs are built after the handler because they come from it.
  Handler(o, 4, 0, "score += 1");
  ObjectLists_BuildCollisionPairs();
  CInstance* a = Make(0, 100, 100);
  CInstance* b = Make(0, 140, 100);
  BindBox(a, 5, 5, 1);
  BindBox(b, 5, 5, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // 1e300 overflows a float to infinity while 1e30 still fits, and 3e9 is above the largest
  // int32_t, 2147483647. These catch checks made before a narrowing conversion but not after it.
  const double hostile[] = {nan, inf, -inf, 1e300, -1e300, 1e30, -1, 0, 1e-30, 3e9};
  // Walking the function table by prefix means a newly registered physics built-in with arguments
  // is tested without a change here. Those without arguments never enter the loops below.
  for (int32_t id = 0; id < Code_Function_Count(); ++id) {
    const BuiltinFunction* f = Code_Function_Get(id);
    if (!f || std::string(f->name).rfind("physics_", 0) != 0) continue;
    const int32_t n = f->argCount;
    for (int32_t at = 0; at < n; ++at)
      for (double bad : hostile) {
        // Fresh ids each round: a fixture with a shape, the two instances, a revolute joint.
        const double fx = Call("physics_fixture_create", nullptr, {});
        Call("physics_fixture_set_box_shape", nullptr, {fx, 3, 3});
        const double rev = Call("physics_joint_revolute_create", nullptr,
                                {double(a->id), double(b->id), 120, 100, 0, 0, 0, 0, 0, 0, 0});
        std::vector<double> args(static_cast<size_t>(n), 1.0);
        if (n > 0) args[0] = fx;
        if (std::string(f->name).find("joint") != std::string::npos) {
          // Creating a joint takes two instance ids first, while the other joint calls take a
          // joint id first.
          if (n > 0) args[0] = std::string(f->name).find("create") != std::string::npos ? a->id : rev;
          if (n > 1 && std::string(f->name).find("create") != std::string::npos) args[1] = b->id;
        }
        if (std::string(f->name) == "physics_joint_gear_create") args[2] = args[3] = rev;
        // The bad value goes in last so that it can replace an id as well as a plain number.
        args[static_cast<size_t>(at)] = bad;
        Call(f->name, a, args, b);
        // A bad value stored in a body may reach the instance only when the world is solved and
        // positions are written back. The instances are shared by all rounds, so a failure can
        // also stem from an earlier call.
        Steps(1);
        for (CInstance* i : {a, b})
          ASSERT_TRUE(std::isfinite(i->x) && std::isfinite(i->y)) << f->name << " arg " << at << " = " << bad;
      }
  }
  // The phy_ variables.
  const char* writable[] = {"phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
                            "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                            "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation",
                            "phy_active"};
  for (const char* name : writable)
    for (double bad : hostile) {
      // The setter's result is ignored: a value may be refused or accepted, as long as the
      // position stays finite.
      SetVar(name, a, bad);
      Steps(1);
      ASSERT_TRUE(std::isfinite(a->x) && std::isfinite(a->y)) << name << " = " << bad;
    }
}

TEST_F(PhysicsBuiltinsTest, TheWorldBuiltinsNeedARoomAndAWorld) {
  delete room.physics_world;
  // The pointer is cleared by hand because the built-ins and the teardown both look at it.
  room.physics_world = nullptr;
  Error_ResetState();
  Call("physics_world_gravity", nullptr, {0, 5});
  EXPECT_NE(LastError().find("The current room does not have a physics world representation"), std::string::npos);
  Error_ResetState();
  Call("physics_world_create", nullptr, {0});
  EXPECT_EQ(room.physics_world, nullptr) << "a scale of 0 is refused";
  Call("physics_world_create", nullptr, {0.05});
  ASSERT_NE(room.physics_world, nullptr);
  EXPECT_FLOAT_EQ(room.physics_world->pixels_to_metres, 0.05f);
  // With no current room at all the error differs from that of a room without a world.
  Room_SetCurrent(nullptr);
  Error_ResetState();
  Call("physics_world_create", nullptr, {0.1});
  EXPECT_NE(LastError().find("No room is available to create a physics world for"), std::string::npos);
  Room_SetCurrent(&room);
}

}  // namespace
