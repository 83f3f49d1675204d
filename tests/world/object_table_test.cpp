// Object types and time lines as loaded from the game data: inherited events, the per-event
// lists and collision pairs, parent cycles, damaged records; time-line moment look-ups; and the
// dispatch rules that depend on them (alarms, recursion depth).
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_data.h"
#include "qvpack/model.h"
#include "support/capture_console.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/resource_load.h"
#include "world/timeline.h"

namespace {

void On(qvpack::Object* o, int type, int subtype) {
  qvpack::Action a;
  a.codeText = "";
  o->events[static_cast<size_t>(type)].push_back({static_cast<uint32_t>(subtype), {a}});
}

class ObjectTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ObjectLists_Free();
    Object_Free();
    TimeLine_Free();
    GameData_Release();
  }
  // Writes the game, runs the header pass, then the object and time-line loaders.
  bool Load(const qvpack::GameData& g) {
    file_ = qvpack::Write(g);
    return LoadBytes();
  }
  bool LoadBytes() {
    if (!Code_Load(file_.data(), static_cast<uint32_t>(file_.size()))) return false;
    GameDataView view(file_.data(), static_cast<uint32_t>(file_.size()));
    const GameDataChunk* objt = GameData_FindChunk(ChunkTag("OBJT"));
    const GameDataChunk* tmln = GameData_FindChunk(ChunkTag("TMLN"));
    return objt && tmln && Object_Load(view, *objt) && TimeLine_Load(view, *tmln);
  }
  static qvpack::GameData Game(int objects) {
    qvpack::GameData g;
    g.header.roomOrder = {0};
    g.writeCode = false;
    g.rooms.resize(1);
    g.objects.resize(static_cast<size_t>(objects));
    for (int i = 0; i < objects; ++i) g.objects[static_cast<size_t>(i)].name = "o" + std::to_string(i);
    return g;
  }
  std::vector<uint8_t> file_;
};

TEST_F(ObjectTableTest, EventsAreInheritedAndCollisionsServeDescendants) {
  // 0 grandparent (step), 1 parent of 2, 2 child; 3 collides with 1; 4 a child of 3.
  qvpack::GameData g = Game(5);
  On(&g.objects[0], 3, 0);
  On(&g.objects[0], 2, 12);
  g.objects[1].parent = 0;
  g.objects[2].parent = 1;
  On(&g.objects[3], 4, 1);
  On(&g.objects[2], 4, 3);
  g.objects[4].parent = 3;
  ASSERT_TRUE(Load(g));

  const CObject* found = nullptr;
  EXPECT_NE(Object_Data(2)->HasEvent(3, 0, &found), nullptr);
  EXPECT_EQ(found->index, 0);  // event_object is the grandparent
  EXPECT_TRUE(Object_Data(2)->HasAncestor(0));
  EXPECT_FALSE(Object_Data(0)->HasAncestor(0));
  // 3 has a handler for 1: it serves 2 (a child of 1); 4 inherits it from 3.
  EXPECT_NE(Object_Data(3)->HasEvent(4, 2), nullptr);
  EXPECT_NE(Object_Data(4)->HasEvent(4, 2), nullptr);

  ObjectLists_Build();
  int32_t n = 0;
  const int32_t* step = ObjectLists_Get(3, 0, &n);
  EXPECT_EQ(std::vector<int32_t>(step, step + n), (std::vector<int32_t>{0, 1, 2}));
  ObjectLists_Get(2, 12, &n);  // alarm 12 is scanned too
  EXPECT_EQ(n, 3);
  const ObjectPair* pairs = ObjectLists_Pairs(&n);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int32_t i = 0; i < n; ++i) got.emplace_back(pairs[i].first, pairs[i].second);
  // In the order found: 2's handler for 3 also serves 4; 3 and 2 handle each other (one pair);
  // 4 inherits 3's handler for 1.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {2, 4}, {1, 3}, {1, 4}}));
}

TEST_F(ObjectTableTest, ParentCyclesAreCutWhenLinked) {
  qvpack::GameData g = Game(3);
  g.objects[0].parent = 1;
  g.objects[1].parent = 2;
  g.objects[2].parent = 0;
  On(&g.objects[0], 3, 0);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  ASSERT_TRUE(Load(g));
  EXPECT_NE(log.text.find("parent cycle"), std::string::npos);
  EXPECT_EQ(Object_Data(1)->HasEvent(3, 1), nullptr);  // the look-up ends
  EXPECT_FALSE(Object_Data(0)->HasAncestor(99));
  ObjectLists_Build();
}

TEST_F(ObjectTableTest, DamagedRecordsFailTheLoadWithALine) {
  qvpack::GameData g = Game(1);
  On(&g.objects[0], 3, 0);
  g.objects[0].events[3][0].subtype = 100000;  // beyond the object index space
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_FALSE(Load(g));
  EXPECT_NE(log.text.find("Bad game data: OBJT"), std::string::npos);
  EXPECT_EQ(Object_Data(0), nullptr);
}

TEST_F(ObjectTableTest, FindVisitsBucketsInOrderAndAddNamesTheNewObject) {
  Object_Init();
  for (int32_t index : {515, 3}) {
    auto* o = new CObject();
    o->SetName("same");
    Object_Insert(index, o);
  }
  Object_SetCount(516);
  EXPECT_EQ(Object_Find("same"), 515);  // bucket 3 holds 515 first
  EXPECT_EQ(Object_Find("none"), -1);
  EXPECT_EQ(Object_Add(), 516);
  EXPECT_STREQ(Object_Name(516), "__newobject516");
}

TEST_F(ObjectTableTest, TimeLineMomentsAreFoundOnRealPositions) {
  qvpack::GameData g = Game(1);
  qvpack::TimeLine tl;
  tl.name = "tl";
  qvpack::Action a;
  a.codeText = "";
  tl.moments = {{10, {a}}, {20, {a}}};
  g.timeLines = {tl};
  ASSERT_TRUE(Load(g));
  CTimeLine* t = TimeLine_Data(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(TimeLine_Find("tl"), 0);
  struct Case {
    double at;
    int32_t from, upTo;
  } cases[] = {{10, 0, 0}, {10.5, 1, 0}, {21, 2, 1}, {9.9, 0, -1}, {20, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(t->FindMomentFrom(c.at), c.from) << c.at;
    EXPECT_EQ(t->FindMomentUpTo(c.at), c.upTo) << c.at;
  }
  CTimeLine empty;
  empty.AddMoment(5, 0);
  empty.AddMoment(3, 0);
  empty.AddMoment(7, 0);
  empty.DeleteMoment(5);
  empty.DeleteMoment(4);
  EXPECT_EQ(empty.GetMomentCount(), 2);
  EXPECT_EQ(empty.GetMomentTime(0), 3);
  EXPECT_EQ(empty.GetMomentTime(1), 7);
  EXPECT_TRUE(TimeLine_Delete(0));
  EXPECT_STREQ(TimeLine_Name(0), "<undefined>");
}

}  // namespace
