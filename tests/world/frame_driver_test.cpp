// The frame driver on the virtual clock: pacing to the room speed, the repair of a speed of 0,
// the frame count per second, and a room change asked for during the step (no present, the new
// room entered in the same frame).
#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "core/run_globals.h"
#include "gfx/recording_fixture.h"
#include "platform/platform_clock.h"
#include "platform/test_seams.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"
#include "world/world_hooks.h"

namespace {

int32_t g_changeTo = ROOM_CHANGE_NONE;

class FrameDriverTest : public RecordingGraphics {
 protected:
  // The frame presents on a recording device, open for the whole suite: the overlay keeps the
  // textures it made on it.
  static void SetUpTestSuite() { Open(64, 48); }
  static void TearDownTestSuite() { Close(); }

  void SetUp() override {
    TestSeams_ForTest().virtualClock = true;
    if (!Platform_ClockIsVirtual()) GTEST_SKIP() << "the virtual clock is not in force";
    Run_EarlyInit();
    Object_Init();
    Room_Insert(0, new CRoom());
    Room_Insert(1, new CRoom());
    const int32_t order[] = {0, 1};
    Room_SetOrder(order, 2);
    // The platform services' step asks for the room change, early in the step.
    WorldHooks hooks;
    hooks.platformTick = [] {
      if (g_changeTo != ROOM_CHANGE_NONE) Run_SetRoomChangeCode(g_changeTo);
      g_changeTo = ROOM_CHANGE_NONE;
    };
    World_SetHooks(hooks);
    g_RunGlobals.running = true;
    g_RunGlobals.automaticDraw = true;
    StartGame();
    Clock_Init();
    Run_ResetFrameTiming();
  }
  void TearDown() override {
    World_SetHooks(WorldHooks{});
    World_FreeAll();
    TestSeams_ForTest().virtualClock = false;
  }
};

TEST_F(FrameDriverTest, FramesArePacedToTheRoomSpeedWithoutDrift) {
  Room_Current()->speed = 30;
  const uint64_t start = Clock_Microseconds();
  for (int i = 0; i < 30; ++i) Run_Frame();
  // The first frame waits its whole budget; 30 frames take one second (give or take rounding).
  const uint64_t elapsed = Clock_Microseconds() - start;
  EXPECT_GE(elapsed, 999000u);
  EXPECT_LE(elapsed, 1001000u);
  EXPECT_EQ(g_RunState.step_counter, 30);
}

TEST_F(FrameDriverTest, ASpeedOfZeroBecomesOneStepASecond) {
  Room_Current()->speed = 0;
  const uint64_t start = Clock_Microseconds();
  EXPECT_EQ(Run_Frame(), 1);
  EXPECT_EQ(Room_Current()->speed, 1);
  EXPECT_GE(Clock_Microseconds() - start, 999000u);
}

TEST_F(FrameDriverTest, FpsChangesOncePerWholeSecond) {
  Room_Current()->speed = 10;
  for (int i = 0; i < 9; ++i) Run_Frame();
  EXPECT_EQ(g_RunState.fps, 0);
  for (int i = 0; i < 12; ++i) Run_Frame();
  EXPECT_GE(g_RunState.fps, 9);
  EXPECT_LE(g_RunState.fps, 11);
}

TEST_F(FrameDriverTest, ARoomChangeInTheStepIsNotPresentedAndTakesEffectInTheFrame) {
  const int presents = g_recording->presents;
  g_changeTo = 1;
  Run_Frame();
  EXPECT_EQ(g_recording->presents, presents);
  EXPECT_EQ(g_RunState.current_room_index, 1);
  EXPECT_EQ(g_RunState.new_room, ROOM_CHANGE_NONE);
  EXPECT_EQ(g_RunState.step_counter, 0);  // the step stopped early
  Run_Frame();
  EXPECT_EQ(g_recording->presents, presents + 1);

  g_changeTo = ROOM_CHANGE_END_GAME;
  Run_Frame();
  EXPECT_FALSE(g_RunGlobals.running);
  EXPECT_EQ(Run_ExitCode(), 0);
}

}  // namespace
