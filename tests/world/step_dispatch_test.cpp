// A stage pass looks each listed object's handler up once; what a handler changes during the
// pass (parent links, an instance's object) must still reach the instances served after it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/run_globals.h"
#include "script/code_object.h"
#include "script/compiled_code.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/object.h"
#include "world/run_state.h"

namespace {

// (instance id, event_object) of every handler run, in order.
std::vector<std::pair<int32_t, int32_t>> g_runs;
// What the handler of object 0 does to the world once, before recording.
void (*g_firstAction)(CInstance* self) = nullptr;

void Record(CInstance* self, CInstance*) {
  if (auto action = std::exchange(g_firstAction, nullptr)) action(self);
  g_runs.emplace_back(self->id, g_EventContext.object_index);
}

const CompiledCodeEntry kHandlers[] = {{"record", Record}};

class StepDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_runs.clear();
    g_firstAction = nullptr;
    Object_Init();
    Code_SetCompiledTable(kHandlers, 1);
    // 0 and 1 handle the step; 2 inherits 0's.
    for (int32_t k = 0; k < 3; ++k) {
      auto* o = new CObject();
      o->parent_index = k == 2 ? 0 : -1;
      if (k < 2) o->AddEvent(3, 0)->code = new CCode(0, false);
      Object_Insert(k, o);
    }
    Code_SetCompiledTable(nullptr, 0);
    Object_SetCount(3);
    Object_LinkParents();
    ObjectLists_Build();
  }
  void TearDown() override {
    for (CInstance* i : made) delete i;
    InstanceList_Clear(&ObjectChangeList);
    InstanceList_Clear(&DepthChangeList);
    ObjectLists_Free();
    Object_Free();
    g_RunState = RunState{};
  }
  CInstance* Make(int32_t id, int32_t object) {
    made.push_back(new CInstance(0, 0, id, object, true));
    return made.back();
  }
  std::vector<CInstance*> made;
};

TEST_F(StepDispatch, AParentRelinkedByAHandlerReachesTheRestOfThePass) {
  Make(100001, 2);
  Make(100002, 2);
  g_firstAction = [](CInstance*) {
    Object_Data(2)->parent_index = 1;
    Object_LinkParents();
  };
  Run_StepEvents(0);
  using Run = std::pair<int32_t, int32_t>;
  EXPECT_EQ(g_runs, (std::vector<Run>{{100001, 0}, {100002, 1}}));
}

TEST_F(StepDispatch, AnInstanceChangedEarlierInTheStageRunsItsNewObjectsHandler) {
  Make(100001, 0);
  CInstance* second = Make(100002, 0);
  Make(100003, 0);
  g_firstAction = [](CInstance*) {
    // The object lists follow at the end of the stage; the handler is the new object's now.
    Object_Data(0)->instances.head->next->instance->ChangeObject(2);
  };
  Run_StepEvents(0);
  using Run = std::pair<int32_t, int32_t>;
  EXPECT_EQ(g_runs, (std::vector<Run>{{100001, 0}, {100002, 0}, {100003, 0}}));
  EXPECT_EQ(second->object, Object_Data(2));

  // With the step's handler gone from object 2's chain, the changed instance runs nothing.
  g_runs.clear();
  g_firstAction = [](CInstance*) {
    Object_Data(2)->parent_index = -1;
    Object_LinkParents();
  };
  Run_StepEvents(0);
  EXPECT_EQ(g_runs, (std::vector<Run>{{100001, 0}, {100003, 0}}));
}

TEST_F(StepDispatch, APendingRoomChangeStopsTheRestOfThePass) {
  Make(100001, 0);
  Make(100002, 0);
  g_firstAction = [](CInstance*) { g_RunState.new_room = 3; };
  Run_StepEvents(0);
  using Run = std::pair<int32_t, int32_t>;
  EXPECT_EQ(g_runs, (std::vector<Run>{{100001, 0}}));
}

// The keyboard stage serves every key code up to 255: the modifier keys of one side (160-165)
// and the punctuation keys (186-223) lie above 128.
TEST_F(StepDispatch, KeysAbove128RaiseTheirEvents) {
  Code_SetCompiledTable(kHandlers, 1);
  Object_Data(1)->AddEvent(9, 186)->code = new CCode(0, false);
  Object_Data(1)->AddEvent(5, 160)->code = new CCode(0, false);
  Code_SetCompiledTable(nullptr, 0);
  ObjectLists_Build();
  Make(100001, 1);
  // Both keys go down between steps: each is pressed and held in the step that follows.
  IO_OnKeyDown(186, false);
  IO_OnKeyDown(160, false);
  IO_Update();
  Run_KeyboardEvents();
  IO_Clear();
  using Run = std::pair<int32_t, int32_t>;
  EXPECT_EQ(g_runs, (std::vector<Run>{{100001, 1}, {100001, 1}}));
}

}  // namespace
