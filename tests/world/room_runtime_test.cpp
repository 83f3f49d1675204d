// Run-time rooms: depth filing, activation, the purge and the change lists, tiles, and the room
// flow through persistent rooms, carried instances and restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/instance_lifecycle.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"

namespace {

class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Run_EarlyInit();
    Object_Init();
    for (int32_t i = 0; i < 3; ++i) Object_Insert(i, new CObject());
    Object_SetCount(3);
    Room_SetCurrent(&room);
  }
  void TearDown() override {
    Room_SetCurrent(nullptr);
    room.Reset();
    World_FreeAll();
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (CInstance* i = room.active.first; i; i = i->next) ids.push_back(i->id);
    return ids;
  }
  CInstance* Make(float depth) {
    CInstance* i = room.CreateInstance(0, 0, 0);
    i->depth = depth;
    room.Unlink(i);
    room.InsertByDepth(i);
    return i;
  }
  CRoom room;
};

TEST_F(RoomTest, EqualDepthsKeepTheOrderOfFiling) {
  LastInstanceId = 100000;
  Make(0), Make(0), Make(0), Make(-5), Make(10);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100004, 100001, 100002, 100003, 100005}));
}

// The checked build stops at a broken list: an instance taken out of a list that does not hold
// it, or an active list out of depth order once the stage's changes are filed.
TEST_F(RoomTest, BrokenInstanceListsStopTheCheckedBuild) {
  CInstance* a = Make(0);
  Make(1);
  EXPECT_DEATH(RoomInstanceList_Unlink(&room.deactivated, a), "only the list that holds it");
  a->filed_depth = 5;  // moved without being re-filed
  EXPECT_DEATH(Run_ApplyInstanceChanges(), "ascends by filed depth");
  a->filed_depth = 0;
}

TEST_F(RoomTest, DepthChangesApplyAtTheEndOfTheStage) {
  LastInstanceId = 100000;
  CInstance* a = Make(0);
  Make(1);
  a->SetDepth(2);
  EXPECT_EQ(Ids().front(), 100001);  // not yet
  Run_ApplyInstanceChanges();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100002, 100001}));
  EXPECT_EQ(DepthChangeList.count, 0);
}

// Many instances re-filed in one stage (merged in, not walked in one by one) land exactly where
// filing them one after another from the end puts them: after every unchanged instance of equal
// depth, the changed ones in the order they changed. Depths repeat, and -0 equals 0; a NaN depth
// (in the list or among the changes) takes the walk, which must still give that order.
TEST_F(RoomTest, ManyDepthChangesFileAsOneByOneFromTheEnd) {
  struct Case {
    int changed;  // of 400, in a shuffled order
    bool nan;
  };
  for (const Case& c : {Case{3, false}, Case{400, false}, Case{250, false}, Case{250, true}}) {
    SCOPED_TRACE(testing::Message() << c.changed << (c.nan ? " with NaN" : ""));
    room.Reset();
    std::mt19937 random(c.changed);
    auto someDepth = [&] {
      const float depths[] = {-3, -0.0f, 0, 1, 2.5f, 7};
      return depths[random() % 6];
    };
    std::vector<CInstance*> all;
    for (int k = 0; k < 400; ++k) all.push_back(Make(someDepth()));
    std::shuffle(all.begin(), all.end(), random);
    // The model: ids in list order with their filed depths.
    std::vector<std::pair<int32_t, float>> model;
    for (CInstance* i = room.active.first; i; i = i->next) model.emplace_back(i->id, i->filed_depth);
    std::vector<std::pair<int32_t, float>> changes;
    for (int k = 0; k < c.changed; ++k) {
      const float d = c.nan && k == c.changed / 2 ? std::nanf("") : someDepth();
      all[static_cast<size_t>(k)]->SetDepth(d);
      changes.emplace_back(all[static_cast<size_t>(k)]->id, d);
    }
    for (const auto& [id, d] : changes)
      model.erase(std::find_if(model.begin(), model.end(), [id = id](const auto& e) { return e.first == id; }));
    for (const auto& change : changes) {
      auto after = model.end();
      while (after != model.begin() && std::prev(after)->second > change.second) --after;
      model.insert(after, change);
    }
    Run_ApplyInstanceChanges();
    std::vector<int32_t> expected;
    for (const auto& e : model) expected.push_back(e.first);
    EXPECT_EQ(Ids(), expected);
  }
}

TEST_F(RoomTest, DeactivationMovesBetweenListsAndBackInPlace) {
  LastInstanceId = 100000;
  Make(0), Make(1);
  CInstance* b = InstanceHash::Find(100002);
  CObject* o = Object_Data(0);
  b->deactivated = true;
  InstanceList_AddUnique(&ActivationChangeList, b);
  Run_ApplyInstanceChanges();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100001}));
  EXPECT_EQ(room.deactivated.count, 1);
  EXPECT_EQ(o->instances.count, 1);
  EXPECT_EQ(InstanceHash::Find(100002), b);  // still known by id
  // Deactivated and activated again within one stage: nothing moves.
  CInstance* a = InstanceHash::Find(100001);
  a->deactivated = true;
  a->deactivated = false;
  b->deactivated = false;
  InstanceList_AddUnique(&ActivationChangeList, a);
  InstanceList_AddUnique(&ActivationChangeList, b);
  Run_ApplyInstanceChanges();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100001, 100002}));
  EXPECT_EQ(o->instances.count, 2);
}

TEST_F(RoomTest, PurgeDeletesDestroyedInstancesActiveOrDeactivated) {
  LastInstanceId = 100000;
  CInstance* a = Make(0);
  CInstance* b = Make(0);
  Make(0);
  b->deactivated = true;
  InstanceList_AddUnique(&ActivationChangeList, b);
  Run_ApplyInstanceChanges();
  a->SetMarkedDestroyed(true);
  b->SetMarkedDestroyed(true);
  room.PurgeDestroyed();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100003}));
  EXPECT_EQ(room.deactivated.count, 0);
  EXPECT_EQ(InstanceHash::Count(), 1);
  EXPECT_EQ(Object_Data(0)->instances.count, 1);
}

// The purge looks for marked instances only while some exist: every way an instance gains or
// loses the mark must keep that count, or a marked instance would outlive its step.
TEST_F(RoomTest, PurgeFindsInstancesMarkedInEveryWay) {
  LastInstanceId = 100000;
  CInstance* a = Make(0);
  CInstance* b = Make(0);
  CInstance* c = Make(0);
  Make(0);
  room.PurgeDestroyed();
  EXPECT_EQ(Instance_MarkedCount(), 0);
  a->SetMarkedDestroyed(true);
  a->SetMarkedDestroyed(true);  // counted once
  room.DeleteInstance(a);       // leaves while marked
  b->SetMarkedDestroyed(true);
  b->SetMarkedDestroyed(false);
  EXPECT_EQ(Instance_MarkedCount(), 0);
  {
    // A copy takes the mark with the rest of the state.
    CInstance marked(0, 0, 1, 0);
    marked.SetMarkedDestroyed(true);
    c->CopyFrom(&marked, true);
    c->id = 100003;
    EXPECT_EQ(Instance_MarkedCount(), 2);
  }
  room.PurgeDestroyed();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100002, 100004}));
  EXPECT_EQ(Instance_MarkedCount(), 0);
}

TEST_F(RoomTest, DeletingAnInstanceWithPendingChangesLeavesTheListsClean) {
  CInstance* a = Make(0);
  a->ChangeObject(1);
  InstanceList_AddUnique(&ActivationChangeList, a);
  a->SetMarkedDestroyed(true);
  room.PurgeDestroyed();
  EXPECT_EQ(ObjectChangeList.count, 0);
  EXPECT_EQ(DepthChangeList.count, 0);
  EXPECT_EQ(ActivationChangeList.count, 0);
  EXPECT_EQ(Object_Data(0)->instances.count, 0);
  EXPECT_EQ(Object_Data(1)->instances.count, 0);
}

// Activated again in the same stage as its depth or object changes: the instance still sits in
// the deactivated list, and the activation files it at its new depth.
TEST_F(RoomTest, ChangesOfAnInstanceActivatedInTheSameStageKeepBothListsWhole) {
  LastInstanceId = 100000;
  CInstance* a = Make(0);
  CInstance* b = Make(5);
  Make(10);
  for (CInstance* i : {a, b}) {
    i->deactivated = true;
    InstanceList_AddUnique(&ActivationChangeList, i);
  }
  Run_ApplyInstanceChanges();
  ASSERT_EQ(room.deactivated.count, 2);
  for (CInstance* i : {a, b}) {
    i->deactivated = false;
    InstanceList_AddUnique(&ActivationChangeList, i);
  }
  a->SetDepth(20);
  b->ChangeObject(1);
  b->SetDepth(-1);
  Run_ApplyInstanceChanges();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100002, 100003, 100001}));
  EXPECT_EQ(room.active.count, 3);
  EXPECT_EQ(room.deactivated.count, 0);
  EXPECT_EQ(room.deactivated.first, nullptr);
  EXPECT_EQ(Object_Data(0)->instances.count, 2);
  EXPECT_EQ(Object_Data(1)->instances.count, 1);
}

TEST_F(RoomTest, TilesAreFoundAndDeletedWithTheirEdgeRules) {
  RoomTile t;
  t.width = 32;
  t.height = 32;
  t.depth = 0;
  int32_t first = room.AddTile(t);
  EXPECT_EQ(room.FindTileAt(31, 0, false), first);
  EXPECT_EQ(room.FindTileAt(32, 0, false), -1);
  EXPECT_EQ(room.FindTileAt(0, 0, true), -1);  // depth 0 is the background side
  room.DeleteTile(-1);
  room.DeleteTile(room.tile_count);
  EXPECT_EQ(room.tile_count, 1);
  room.DeleteTilesAt(32, 32, true);  // edges included, depth 0 on both sides
  EXPECT_EQ(room.tile_count, 0);
  EXPECT_EQ(room.tiles, nullptr);

  t.depth = 10;
  room.AddTile(t);
  t.depth = 20;
  int32_t last = room.AddTile(t);
  int32_t id = room.tiles[last].id;
  room.SortTiles();
  EXPECT_EQ(room.tiles[0].depth, 20);
  EXPECT_EQ(room.FindTileIndex(id), 0);
}

TEST_F(RoomTest, TemplateTilesStandInForRunTimeTilesOfACopyOrAnAddition) {
  auto* data = new RoomData();
  RoomStoredTile stored[2];
  stored[0].width = stored[1].width = 8;
  stored[1].x = 50;
  data->tiles = stored;
  data->tile_count = 2;
  CRoom templ;
  templ.data = data;
  templ.tile_count = 2;
  CRoom copy;
  copy.CopyFrom(&templ, false);
  ASSERT_EQ(copy.tile_count, 2);
  EXPECT_EQ(copy.tiles[1].x, 50.0f);
  templ.AddTile(RoomTile{});
  ASSERT_EQ(templ.tile_count, 3);
  EXPECT_EQ(templ.tiles[1].x, 50.0f);
  templ.data = nullptr;
  data->tiles = nullptr;
  delete data;
}

// The room flow over two templates: A (persistent, one persistent and one plain instance) and B.
class RoomFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Run_EarlyInit();
    Object_Init();
    auto* keeper = new CObject();
    keeper->flags |= OBJECT_FLAG_PERSISTENT;
    Object_Insert(0, keeper);
    Object_Insert(1, new CObject());
    Object_SetCount(2);
    for (int32_t r = 0; r < 2; ++r) {
      auto* t = new CRoom();
      auto* d = new RoomData();
      t->data = d;
      t->persistent = r == 0;
      if (r == 0) {
        d->instance_count = 2;
        d->instances = static_cast<RoomStoredInstance*>(QV_ALLOC(sizeof(RoomStoredInstance) * 2));
        new (&d->instances[0]) RoomStoredInstance{};
        new (&d->instances[1]) RoomStoredInstance{};
        d->instances[0].object = 0;
        d->instances[0].id = 100001;
        d->instances[1].object = 1;
        d->instances[1].id = 100002;
      }
      Room_Insert(r, t);
    }
    const int32_t order[] = {0, 1};
    Room_SetOrder(order, 2);
  }
  void TearDown() override { World_FreeAll(); }
};

TEST_F(RoomFlowTest, PersistentRoomsAndInstancesSurviveAndRestartRebuilds) {
  StartGame();
  CInstance* keeper = InstanceHash::Find(100001);
  ASSERT_NE(keeper, nullptr);
  keeper->x = 42;
  Run_GotoRoom(1);
  EXPECT_EQ(InstanceHash::Find(100002), nullptr);  // left behind in A, out of the hash
  ASSERT_NE(InstanceHash::Find(100001), nullptr);
  EXPECT_EQ(InstanceHash::Find(100001)->x, 42.0f);
  EXPECT_EQ(Object_Data(1)->instances.count, 0);
  Run_GotoRoom(0);
  EXPECT_EQ(Room_Current()->active.count, 2);
  EXPECT_EQ(InstanceHash::Count(), 2);
  EXPECT_EQ(InstanceHash::Find(100001)->x, 42.0f);
  EXPECT_EQ(Object_Data(1)->instances.count, 1);
  Run_EndGame();
  EXPECT_EQ(Room_Current(), nullptr);
  EXPECT_EQ(InstanceHash::Count(), 0);
  StartGame();
  EXPECT_EQ(InstanceHash::Find(100001)->x, 0.0f);  // a new game: A from its template
  Run_EndGame();
}

// A change made while a kept room ends (its room end events) is filed before the room is put
// away: the instance leaves the object lists with its room and never joins the next room.
TEST_F(RoomFlowTest, AnObjectChangePendingWhenAKeptRoomEndsStaysWithThatRoom) {
  Object_Insert(2, new CObject());
  Object_SetCount(3);
  StartGame();
  CInstance* plain = InstanceHash::Find(100002);
  ASSERT_NE(plain, nullptr);
  plain->ChangeObject(2);
  plain->SetDepth(7);
  Run_GotoRoom(1);
  EXPECT_EQ(ObjectChangeList.count, 0);
  EXPECT_EQ(DepthChangeList.count, 0);
  EXPECT_EQ(Object_Data(1)->instances.count, 0);
  EXPECT_EQ(Object_Data(2)->instances.count, 0);
  Run_ApplyInstanceChanges();  // the next stage
  EXPECT_EQ(Room_Current()->active.count, 1);
  Run_GotoRoom(0);
  EXPECT_EQ(Room_Current()->active.count, 2);
  EXPECT_EQ(Object_Data(2)->instances.count, 1);
  EXPECT_EQ(InstanceHash::Find(100002)->object_index, 2);
  Run_EndGame();
}

TEST_F(RoomFlowTest, NoCurrentRoomIsSafeForStepFrameAndRequests) {
  EXPECT_EQ(Room_Current(), nullptr);
  Run_Step();
  PerformEventAll(7, 4);
  EXPECT_EQ(Instance_Create(0, 0, 0), nullptr);
  Run_RoomEnd(false);
  Run_DrawRoom();
}

}  // namespace
