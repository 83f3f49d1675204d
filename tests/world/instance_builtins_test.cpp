// The instance, placement and collision built-ins: argument conversions, targets and activation.
#include "world/instance_builtins.h"

#include "collision_fixture.h"
#include "world/collision.h"
#include "world/motion_builtins.h"
#include "world/run_step.h"

namespace {

class InstanceBuiltinsTest : public CollisionFixture {
 protected:
  // The built-ins are registered anew for each test because TearDown releases them all, and it
  // does so before the base fixture is taken down.
  void SetUp() override {
    CollisionFixture::SetUp();
    InitInstanceFunctions();
    InitMotionFunctions();
  }
  void TearDown() override {
    Code_Function_ReleaseAll();
    CollisionFixture::TearDown();
  }
};

TEST_F(InstanceBuiltinsTest, ObjectArgumentsRoundOrTruncateAsEachBuiltinSays) {
  AddObject(0);
  AddObject(1);
  AddObject(2);
  // This is the sole instance so far, so a count of 1 below proves that the argument was resolved
  // to object 2.
  Make(2, 0, 0);
  EXPECT_EQ(Call("instance_number", nullptr, {2.5}), 1) << "2.5 counts object 2 (ties to even)";
  EXPECT_EQ(Call("instance_number", nullptr, {1.5}), 1) << "1.5 counts object 2";
  EXPECT_EQ(Call("instance_exists", nullptr, {2.9}), 1) << "2.9 asks about object 2";
  EXPECT_EQ(Call("instance_exists", nullptr, {1.9}), 0) << "1.9 asks about object 1";
  CInstance* self = Make(1, 0, 0);
  // -1 stands for the caller, -2 for the other instance, which this call does not pass, and -3 for
  // all instances.
  EXPECT_EQ(Call("instance_number", self, {-1}), 1);
  EXPECT_EQ(Call("instance_number", self, {-2}), 0);
  EXPECT_EQ(Call("instance_exists", self, {-3}), 1);
}

TEST_F(InstanceBuiltinsTest, InstanceCreateRefusesStringsAndMissingObjects) {
  AddObject(0);
  int32_t id = -1;
  // The routine is looked up and called directly so that the third argument can be a string; the
  // Call lines in this file pass numbers.
  ASSERT_TRUE(Code_Function_Lookup("instance_create", &id));
  ScriptValue args[3] = {ScriptValue_Real(1), ScriptValue_Real(2), ScriptValue_String("obj")};
  ScriptValue result{};
  Code_Function_Get(id)->routine(result, nullptr, nullptr, 3, args);
  EXPECT_EQ(result.real, -1);
  EXPECT_NE(std::string(Error_LastText()).find("instance_create( ) error: Illegal type"), std::string::npos);
  ScriptValue_Free(&args[2]);
  EXPECT_EQ(Call("instance_create", nullptr, {1, 2, 7}), -1);
  // 0.9 is truncated to object 0; rounding would give object 1, which was never added, and the
  // call would fail as it does for 7.
  const double made = Call("instance_create", nullptr, {1, 2, 0.9});
  // Stops the test on a failed creation, because the next line dereferences the instance found
  // under this id.
  ASSERT_GE(made, 100000);
  EXPECT_EQ(InstanceHash::Find(static_cast<int32_t>(made))->object_index, 0);
}

TEST_F(InstanceBuiltinsTest, PlaceAndPositionMeetingTranslateSelfAndOther) {
  // A 10 x 10 block covers offsets 0 to 9, so self spans x 0..9 and other spans 50..59.
  AddObject(0, AddBlock(10, 10));
  CInstance* self = Make(0, 0, 0);
  CInstance* other = Make(0, 50, 0);
  EXPECT_EQ(Call("place_meeting", self, {0, 0, -1}), 0) << "never the caller itself";
  // Tested at x = 45, self would span 45..54 and overlap other's 50..59. Here -2 is translated to
  // the instance passed as other.
  EXPECT_EQ(Call("place_meeting", self, {45, 0, -2}, other), 1);
  EXPECT_EQ(Call("position_meeting", self, {55, 5, -2}, other), 1);
  EXPECT_EQ(Call("collision_point", self, {55, 5, -2, 0, 0}, other), -4) << "searches take -2 literally";
  // From x = 70 a radius of 11 reaches 59, the last column of other's box; 9.9 gets only to 60.1
  // and misses.
  EXPECT_EQ(Call("collision_circle", self, {70, 5, 11, 0, 0, 0}), other->id);
  EXPECT_EQ(Call("collision_circle", self, {70, 5, 9.9, 0, 0, 0}), -4);
  EXPECT_EQ(Call("instance_place", self, {45, 0, 0}), other->id);
  EXPECT_EQ(Call("position_empty", self, {30, 5}), 1);
}

TEST_F(InstanceBuiltinsTest, InstanceFindCountsLiveInstancesOnly) {
  AddObject(0);
  CInstance* a = Make(0, 0, 0);
  CInstance* b = Make(0, 0, 0);
  // A marked instance stays in the object's list, so the search itself has to skip it: b becomes
  // number 0 and there is no number 1.
  a->SetMarkedDestroyed(true);
  EXPECT_EQ(Call("instance_find", nullptr, {0, 0}), b->id);
  EXPECT_EQ(Call("instance_find", nullptr, {0, 1}), -4);
  // The answer is a although it is marked destroyed, so a negative n does not get the live check
  // that the other lookups here show.
  EXPECT_EQ(Call("instance_find", nullptr, {0, -1}), a->id) << "n = -1 answers the first of the walk";
  // An instance id in place of an object index makes that instance the sole candidate, so only n =
  // 0 finds it. The 1.0 factor is needed because a braced list of doubles rejects a narrowing int.
  EXPECT_EQ(Call("instance_find", nullptr, {1.0 * b->id, 0}), b->id);
  EXPECT_EQ(Call("instance_find", nullptr, {1.0 * b->id, 1}), -4);
  b->SetMarkedDestroyed(true);
  EXPECT_EQ(Call("instance_find", nullptr, {0, 0}), -4);
}

TEST_F(InstanceBuiltinsTest, DistanceToObjectAndSnapping) {
  AddObject(0, AddBlock(10, 10));
  AddObject(1, AddBlock(10, 10));
  CInstance* self = Make(0, 0, 0);
  CInstance* q = Make(1, 30, 0);
  // The boxes span x 0..9 and 30..39 and share their rows, so the gap is 30 - 9 = 21.
  EXPECT_FLOAT_EQ(Call("distance_to_object", self, {1}), 21);
  EXPECT_FLOAT_EQ(Call("distance_to_object", self, {-3}), 21);
  EXPECT_FLOAT_EQ(Call("distance_to_object", self, {1.0 * q->id}), 21);
  // 1000000 is the answer when there is no candidate, as also for object 9 below, which does not
  // exist.
  EXPECT_FLOAT_EQ(Call("distance_to_object", self, {-1}), 1000000) << "the caller is no candidate";
  EXPECT_FLOAT_EQ(Call("distance_to_object", self, {9}), 1000000);
  // The point is level with the box, so only x counts: 13 - 9 = 4.
  EXPECT_FLOAT_EQ(Call("distance_to_point", self, {13, 4}), 4);
  // The small excess over 48 checks that snapping allows a tolerance.
  self->SetPosition(32, 48.0004f);
  EXPECT_EQ(Call("place_snapped", self, {16, 16}), 1);
  // A grid size of 0 leaves that axis unchecked. Below, 48 is no multiple of 20 and 32 is no
  // multiple of 24, so both fail.
  EXPECT_EQ(Call("place_snapped", self, {0, 0}), 1);
  EXPECT_EQ(Call("place_snapped", self, {16, 20}), 0);
  EXPECT_EQ(Call("place_snapped", self, {24, 0}), 0);
}

TEST_F(InstanceBuiltinsTest, ActivationWithinOneStageCancelsOut) {
  AddObject(0, AddBlock(10, 10));
  CInstance* self = Make(0, 0, 0);
  CInstance* a = Make(0, 100, 100);
  CInstance* b = Make(0, 300, 300);
  Call("instance_deactivate_all", self, {1});
  // The flags change at once, while the room's active and deactivated lists are brought in line by
  // Run_ApplyInstanceChanges.
  EXPECT_TRUE(a->deactivated && b->deactivated);
  EXPECT_FALSE(self->deactivated);
  Call("instance_activate_all", self, {});
  Run_ApplyInstanceChanges();
  EXPECT_EQ(room.active.count, 3);
  EXPECT_EQ(room.deactivated.count, 0);

  // Outside the region (95..135 x 95..135): b and, its box touching the edge at 94+1, nothing else.
  CInstance* edge = Make(0, 126, 95);  // box 126..135 touches the right edge
  // The region is left, top, width, height; the 0 selects instances outside it and the final 1
  // spares the caller. a spans 100..109 and stays, b at 300 goes.
  Call("instance_deactivate_region", self, {95, 95, 40, 40, 0, 1});
  Run_ApplyInstanceChanges();
  EXPECT_TRUE(b->deactivated);
  EXPECT_FALSE(a->deactivated);
  EXPECT_FALSE(edge->deactivated);
  EXPECT_FALSE(self->deactivated) << "notme keeps the caller active";
  EXPECT_EQ(room.deactivated.count, 1);
  // Self, a and edge are counted; the deactivated b is left out, and its id no longer counts as
  // existing.
  EXPECT_EQ(Call("instance_number", self, {0}), 3);
  EXPECT_EQ(Call("instance_exists", self, {1.0 * b->id}), 0);

  Call("instance_activate_object", self, {0});
  EXPECT_EQ(Call("instance_exists", self, {0}), 1);
  Run_ApplyInstanceChanges();
  EXPECT_EQ(room.deactivated.count, 0);
  Call("instance_deactivate_object", self, {1.0 * b->id});
  // No changes are applied between the two calls, so the activation must find b while its
  // deactivation is still pending. The region 295..305 overlaps b's box, which starts at 300.
  Call("instance_activate_region", self, {295, 295, 10, 10, 1});
  Run_ApplyInstanceChanges();
  EXPECT_FALSE(b->deactivated);
}

TEST_F(InstanceBuiltinsTest, InstanceCopyGetsANewIdAndOptionallyItsCreateEvent) {
  AddObject(0, AddBlock(10, 10));
  CInstance* self = Make(0, 12, 34);
  self->SetHSpeed(3);
  // The argument 0 asks for a copy without its create event, which is why create_done is still
  // false at the end.
  const double copy = Call("instance_copy", self, {0});
  CInstance* c = InstanceHash::Find(static_cast<int32_t>(copy));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, self);
  EXPECT_EQ(c->id, static_cast<int32_t>(copy));
  EXPECT_EQ(c->x, 12);
  EXPECT_EQ(c->hspeed, 3);
  EXPECT_FALSE(c->create_done);
}

}  // namespace
