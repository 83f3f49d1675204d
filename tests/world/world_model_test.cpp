#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "world/event_context.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "support/capture_console.h"

namespace {

class WorldModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Object_Init();
    World_RegisterCoreInterface();
    Room_SetCurrent(&room);
  }
  void TearDown() override {
    room.active = RoomInstanceList{};  // the test owns its instances, not the room
    for (CInstance* i : made) {
      if (i->object) i->object->RemoveInstance(i);
      delete i;
    }
    InstanceHash::Clear();
    InstanceList_Free(&ObjectChangeList);
    Room_SetCurrent(nullptr);
    World_RegisterInterface(nullptr);
    Object_Free();
    Instance_SetSlotCount(0);
    Code_Variable_ReleaseNames();
  }
  CObject* AddObject(int32_t index, int32_t parent) {
    auto* o = new CObject();
    o->parent_index = parent;
    o->depth = index;
    Object_Insert(index, o);
    Object_LinkParents();
    return o;
  }
  // Created, filed in the room's active list, linked into its object and the id hash.
  CInstance* Make(int32_t id, int32_t object) {
    auto* i = new CInstance(1, 2, id, object);
    made.push_back(i);
    if (i->object) i->object->AddInstance(i);
    RoomInstanceList_Append(&room.active, i);
    InstanceHash::Add(id, i);
    return i;
  }
  CRoom room;
  std::vector<CInstance*> made;
};

}  // namespace

TEST_F(WorldModelTest, ConstructionTakesTheObjectDefaultsAndAStore) {
  CObject* o = AddObject(4, -100);
  o->flags = OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT;
  o->sprite_index = 7;
  CInstance plain(10.5f, -3, 100001, 4);
  EXPECT_TRUE(plain.solid);
  EXPECT_FALSE(plain.visible);
  EXPECT_TRUE(plain.persistent);
  EXPECT_EQ(plain.sprite_index, 7);
  EXPECT_EQ(plain.depth, 4);
  EXPECT_EQ(plain.xstart, 10.5f);
  EXPECT_EQ(plain.alarm[11], -1);
  EXPECT_EQ(plain.variable_list, nullptr);  // made at first use
  EXPECT_NE(plain.Variables(), nullptr);
  EXPECT_EQ(plain.Variables(), plain.variable_list);
  EXPECT_EQ(plain.value_slots, nullptr);
  EXPECT_EQ(plain.Slot(0), nullptr);

  Instance_SetSlotCount(45);
  CInstance slotted(0, 0, 100002, -1);
  EXPECT_EQ(slotted.object_index, 0);
  EXPECT_EQ(slotted.Variables(), nullptr);
  ASSERT_NE(slotted.Slot(44), nullptr);
  EXPECT_EQ(slotted.Slot(44)->kind, VALUE_REAL);
  EXPECT_EQ(slotted.Slot(45), nullptr);
}

TEST_F(WorldModelTest, HashFindsAndRemovesInOneBucket) {
  CInstance a(0, 0, 100000, 0), b(0, 0, 100512, 0);
  InstanceHash::Add(100000, &a);
  InstanceHash::Add(100512, &b);  // same bucket
  EXPECT_EQ(InstanceHash::Find(100512), &b);
  InstanceHash::Remove(100000);
  EXPECT_EQ(InstanceHash::Find(100000), nullptr);
  EXPECT_EQ(InstanceHash::Find(100512), &b);
  EXPECT_EQ(InstanceHash::Count(), 1);

  InstanceHash::Remove(100512);
}

// The hash grows past its first buckets as instances join, and still answers the first instance
// added under a repeated id (a kept room's and the current room's may share one).
TEST_F(WorldModelTest, HashGrowsAndKeepsTheFirstOfARepeatedId) {
  CInstance first(0, 0, 100000, 0), second(0, 0, 100000, 0);
  InstanceHash::Add(100000, &first);
  InstanceHash::Add(100000, &second);
  std::vector<std::unique_ptr<CInstance>> more;
  for (int32_t id = 100001; id <= 103000; ++id) {
    more.push_back(std::make_unique<CInstance>(0, 0, id, 0));
    InstanceHash::Add(id, more.back().get());
  }
  EXPECT_EQ(InstanceHash::Count(), 3002);
  EXPECT_GE(InstanceHash::BucketCount(), 3002);
  EXPECT_EQ(InstanceHash::Find(100000), &first);
  for (const auto& i : more) ASSERT_EQ(InstanceHash::Find(i->id), i.get());
  EXPECT_TRUE(InstanceHash::RemoveInstance(100000, &first));
  EXPECT_EQ(InstanceHash::Find(100000), &second);
  EXPECT_EQ(InstanceHash::Find(103001), nullptr);
  InstanceHash::Clear();
  EXPECT_EQ(InstanceHash::Find(100001), nullptr);
}

TEST_F(WorldModelTest, ChangeListsAndEventContext) {
  CInstance a(0, 0, 100000, 0), b(0, 0, 100512, 0);
  EXPECT_EQ(InstanceList_AddUnique(&ObjectChangeList, &a), 0);
  EXPECT_EQ(InstanceList_AddUnique(&ObjectChangeList, &b), 1);
  EXPECT_EQ(InstanceList_AddUnique(&ObjectChangeList, &a), 0);
  EXPECT_EQ(ObjectChangeList.capacity, 32);
  EXPECT_TRUE(InstanceList_Remove(&ObjectChangeList, &a));
  EXPECT_EQ(ObjectChangeList.items[0], &b);

  EventContext saved = EventContext_Enter(3, 1, 5);
  WorldEventInfo info;
  World().currentEvent(&info);
  EXPECT_EQ(info.type, 3);
  EXPECT_EQ(info.objectIndex, 5);
  EventContext_Leave(saved);
  EXPECT_EQ(g_EventContext.depth, saved.depth);
}

// Membership is a bit per list in the instance: each list keeps its own, a cleared or freed list
// lets its members go, and a deleted instance leaves every list that held it.
TEST_F(WorldModelTest, ChangeListsKeepTheirMembersApart) {
  CInstance a(0, 0, 100001, 0), b(0, 0, 100002, 0);
  EXPECT_EQ(InstanceList_AddUnique(&DepthChangeList, &a), 0);
  EXPECT_EQ(InstanceList_AddUnique(&ObjectChangeList, &a), 0);
  EXPECT_EQ(InstanceList_AddUnique(&DepthChangeList, &b), 1);
  EXPECT_EQ(InstanceList_AddUnique(&DepthChangeList, &b), 1);
  EXPECT_FALSE(InstanceList_Contains(&ActivationChangeList, &a));
  EXPECT_FALSE(InstanceList_Remove(&ActivationChangeList, &a));

  InstanceList_Clear(&DepthChangeList);
  EXPECT_FALSE(InstanceList_Contains(&DepthChangeList, &a));
  EXPECT_TRUE(InstanceList_Contains(&ObjectChangeList, &a));
  EXPECT_EQ(InstanceList_AddUnique(&DepthChangeList, &b), 0);
  EXPECT_EQ(InstanceList_AddUnique(&DepthChangeList, &a), 1);
  EXPECT_TRUE(InstanceList_Remove(&DepthChangeList, &b));
  EXPECT_EQ(DepthChangeList.items[0], &a);
  EXPECT_FALSE(InstanceList_Contains(&DepthChangeList, &b));

  {
    CInstance gone(0, 0, 100003, 0);
    InstanceList_AddUnique(&DepthChangeList, &gone);
    InstanceList_AddUnique(&ActivationChangeList, &gone);
  }
  EXPECT_EQ(DepthChangeList.count, 1);
  EXPECT_EQ(ActivationChangeList.count, 0);

  InstanceList_Free(&DepthChangeList);
  EXPECT_FALSE(InstanceList_Contains(&DepthChangeList, &a));
  EXPECT_EQ(InstanceList_AddUnique(&DepthChangeList, &a), 0);
  InstanceList_Free(&DepthChangeList);
}

TEST_F(WorldModelTest, VariablesReachInstancesThroughTheWorld) {
  AddObject(1, -100);
  AddObject(2, 1);  // child of 1
  CInstance* parentOne = Make(100001, 1);
  CInstance* child = Make(100002, 2);
  CInstance* gone = Make(100003, 1);
  gone->SetMarkedDestroyed(true);

  int32_t hp = Code_Variable_Resolve("hp");
  ScriptValue three = ScriptValue_Real(3);
  EXPECT_TRUE(Variable_SetOnTarget(1, hp, -1, &three));
  ScriptValue out{};
  EXPECT_TRUE(child->Variables()->Get(hp, -1, &out));
  EXPECT_EQ(out.real, 3);
  EXPECT_EQ(gone->Variables()->Count(), 0);

  ScriptValue five = ScriptValue_Real(5);
  parentOne->Variables()->Set(hp, -1, &five);
  ASSERT_TRUE(Variable_GetOnTarget(TARGET_ALL, hp, -1, &out));
  EXPECT_EQ(out.real, 5);
  ASSERT_TRUE(Variable_GetOnTarget(2, hp, -1, &out));
  EXPECT_EQ(out.real, 3);

  child->object->RemoveInstance(child);
  EXPECT_EQ(Object_Data(1)->family.count, 2);
  EXPECT_EQ(Object_Data(2)->instances.count, 0);
  child->object = nullptr;
}

// The batched family walk gives what the cursor walk and isActive give, in the same order, and
// counts past a short buffer without writing beyond it; a table without it gets one made of
// the cursor walk.
TEST_F(WorldModelTest, AFamilysActiveInstancesInOneCallAsTheCursorWalksThem) {
  AddObject(1, -100);
  AddObject(2, 1);
  Make(100001, 1);
  Make(100002, 2);
  Make(100003, 1)->SetMarkedDestroyed(true);
  Make(100004, 2)->deactivated = true;
  Make(100005, 1);
  auto byCursor = [](int32_t object) {
    std::vector<CInstance*> out;
    InstanceCursor cursor;
    for (CInstance* i = World().familyFirst(object, &cursor); i; i = World().familyNext(&cursor))
      if (World().isActive(i)) out.push_back(i);
    return out;
  };
  const WorldInterface full = World();
  WorldInterface cursorOnly = full;
  cursorOnly.familyActive = nullptr;
  const WorldInterface* tables[] = {&full, &cursorOnly};
  for (const WorldInterface* table : tables) {
    World_RegisterInterface(table);
    for (int32_t object : {1, 2, 7}) {
      const std::vector<CInstance*> want = byCursor(object);
      CInstance* got[8] = {};
      ASSERT_EQ(World().familyActive(object, got, 8), static_cast<int32_t>(want.size())) << object;
      EXPECT_EQ(std::vector<CInstance*>(got, got + want.size()), want) << object;
      CInstance* one[2] = {nullptr, nullptr};
      EXPECT_EQ(World().familyActive(object, one, 1), static_cast<int32_t>(want.size()));
      EXPECT_EQ(one[1], nullptr);
    }
  }
}

// The ids of a list from head to tail, checked against its back links, tail and count.
std::vector<int32_t> ListIds(const ObjectInstanceList& list) {
  std::vector<int32_t> ids;
  const ObjectInstanceNode* last = nullptr;
  for (const ObjectInstanceNode* n = list.head; n; last = n, n = n->next) {
    EXPECT_EQ(n->prev, last);
    ids.push_back(n->instance->id);
  }
  EXPECT_EQ(list.tail, last);
  EXPECT_EQ(list.count, static_cast<int32_t>(ids.size()));
  return ids;
}

// Instances of a three-deep chain (3 under 2 under 1) leave in reverse and in shuffled order:
// after each, every own and family list holds the rest in the order they joined.
TEST_F(WorldModelTest, InstancesLeaveEveryListInAnyOrder) {
  for (uint32_t seed : {0u, 1u, 2u}) {
    AddObject(1, -100);
    AddObject(2, 1);
    AddObject(3, 2);
    std::vector<CInstance*> live;
    for (int32_t k = 0; k < 60; ++k) live.push_back(Make(100001 + k, 1 + (k * 7 % 3)));
    std::vector<CInstance*> order = live;
    if (seed == 0)
      std::reverse(order.begin(), order.end());
    else
      std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (CInstance* gone : order) {
      live.erase(std::find(live.begin(), live.end(), gone));
      made.erase(std::find(made.begin(), made.end(), gone));
      RoomInstanceList_Unlink(&room.active, gone);
      InstanceHash::RemoveInstance(gone->id, gone);
      delete gone;
      for (int32_t object = 1; object <= 3; ++object) {
        std::vector<int32_t> own, family;
        for (CInstance* i : live) {
          if (i->object_index == object) own.push_back(i->id);
          if (i->object_index >= object) family.push_back(i->id);
        }
        ASSERT_EQ(ListIds(Object_Data(object)->instances), own) << seed << " " << object;
        ASSERT_EQ(ListIds(Object_Data(object)->family), family) << seed << " " << object;
      }
    }
    Object_Free();
  }
}

// Parents relinked while instances are in the lists: at the refile each family list loses the
// instances no longer below it and a new ancestor's gains them at its tail (by object, then by
// their order in their object's list), while the places an instance keeps stay. A deleted object takes its own instances out of every list and leaves no
// node of its own in the others' chains; whatever is deleted after touches none of it.
TEST_F(WorldModelTest, FamilyListsFollowRelinkedAndDeletedObjects) {
  AddObject(1, -100);
  AddObject(2, 1);
  AddObject(3, 2);
  AddObject(4, -100);
  Make(100001, 3);
  Make(100002, 2);
  Make(100003, 4);
  Make(100004, 3);
  Object_Data(3)->parent_index = 4;  // 3 now under 4, no longer under 2 and 1
  Object_LinkParents();
  EXPECT_EQ(ListIds(Object_Data(2)->family), (std::vector<int32_t>{100001, 100002, 100004}));  // until the refile
  Object_RefileFamilies();
  EXPECT_EQ(ListIds(Object_Data(1)->family), (std::vector<int32_t>{100002}));
  EXPECT_EQ(ListIds(Object_Data(2)->family), (std::vector<int32_t>{100002}));
  EXPECT_EQ(ListIds(Object_Data(3)->family), (std::vector<int32_t>{100001, 100004}));
  EXPECT_EQ(ListIds(Object_Data(4)->family), (std::vector<int32_t>{100003, 100001, 100004}));

  Object_Data(4)->parent_index = 2;  // 4 (with 3) under 2 and 1: they gain 3's, then 4's instances
  Object_LinkParents();
  Object_RefileFamilies();
  EXPECT_EQ(ListIds(Object_Data(1)->family), (std::vector<int32_t>{100002, 100001, 100004, 100003}));
  EXPECT_EQ(ListIds(Object_Data(4)->family), (std::vector<int32_t>{100003, 100001, 100004}));

  EXPECT_TRUE(Object_Delete(4));  // its own 100003 leaves every list; 3's instances only its list
  EXPECT_EQ(Object_Data(3)->parent, nullptr);
  EXPECT_EQ(ListIds(Object_Data(1)->family), (std::vector<int32_t>{100002, 100001, 100004}));
  Object_RefileFamilies();  // 3 has no parent now
  EXPECT_EQ(ListIds(Object_Data(1)->family), (std::vector<int32_t>{100002}));
  EXPECT_EQ(ListIds(Object_Data(3)->family), (std::vector<int32_t>{100001, 100004}));
  for (CInstance* i : made)
    if (i->object_index == 4) i->object = nullptr;
  for (CInstance* i : made) {
    RoomInstanceList_Unlink(&room.active, i);
    InstanceHash::RemoveInstance(i->id, i);
    delete i;
  }
  made.clear();
  for (int32_t object : {1, 2, 3}) {
    EXPECT_EQ(Object_Data(object)->family.count, 0) << object;
    EXPECT_EQ(Object_Data(object)->instances.count, 0) << object;
  }
}

TEST_F(WorldModelTest, AFatalErrorEndsTheRunThroughTheRunState) {
  qvtest::CaptureConsole log(&Core_ErrorLog());
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  g_RunState = RunState{};
  Error_Display("stop", true);
  EXPECT_TRUE(Core_ErrorState().abort);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_FATAL);
  EXPECT_TRUE(g_RunState.quit_requested);
  EXPECT_EQ(log.text, "ERROR!!! :: stop\n");
  Error_ResetState();
  g_RunState = RunState{};
}
