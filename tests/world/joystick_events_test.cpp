// The joystick stage: directions past the thresholds and held buttons of both legacy joysticks
// become mouse-type events on every instance of the objects that handle them.
#include <gtest/gtest.h>

#include "core/error_report.h"
#include "core/run_globals.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "platform/joystick.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "world/builtin_variables.h"
#include "world/event_context.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/mouse_events.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

// The fake reader's two joysticks: what each reports and whether it is plugged in.
struct FakeJoysticks {
  platform::JoystickPosition sticks[2];
  bool present[2] = {false, false};
};
FakeJoysticks g_joysticks;

bool FakeRead(int32_t index, platform::JoystickPosition* out) {
  if (!g_joysticks.present[index]) return false;
  *out = g_joysticks.sticks[index];
  return true;
}

class JoystickStage : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    savedMode = Code_BytecodeMode();
    Code_SetBytecodeMode(false);
    Run_InitGlobals();
    Variable_RegisterAllBuiltIns();
    Object_Init();
    World_RegisterCoreInterface();
    Room_SetCurrent(&room);
    InputHooks hooks;
    hooks.readJoystick = FakeRead;
    IO_SetHooks(hooks);
    g_joysticks.sticks[0] = g_joysticks.sticks[1] = platform::JoystickPosition{};
    g_joysticks.present[0] = g_joysticks.present[1] = false;
  }
  void TearDown() override {
    IO_SetHooks(InputHooks());
    room.Reset();
    Room_SetCurrent(nullptr);
    g_RunState = RunState{};
    g_EventContext = EventContext{};
    ObjectLists_Free();
    Object_Free();
    World_RegisterInterface(nullptr);
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Run_FreeGlobals();
    Code_SetBytecodeMode(savedMode);
    Error_ResetState();
  }
  // One object whose handlers add a distinct power of ten to x (first joystick) or y (second).
  CInstance* Watcher() {
    auto* o = new CObject();
    o->index = 0;
    Object_Insert(0, o);
    Object_SetCount(1);
    const struct {
      int32_t subtype;
      const char* code;
    } handlers[] = {
        {16, "x += 1"}, {17, "x += 10"}, {18, "x += 100"}, {19, "x += 1000"}, {21, "x += 10000"},
        {28, "x += 100000"}, {31, "y += 1"}, {34, "y += 10"}, {36, "y += 100"}, {43, "y += 1000"},
    };
    for (const auto& h : handlers) {
      CEvent* e = o->AddEvent(6, h.subtype);
      e->code = new CCode(h.code, false);
      EXPECT_TRUE(e->code->Compile("joystick"));
    }
    ObjectLists_Build();
    auto* i = new CInstance(0, 0, 100001, 0, true);
    RoomInstanceList_Append(&room.active, i);
    return i;
  }

  CRoom room;
  bool savedMode = true;
};

TEST_F(JoystickStage, DirectionsAndButtonsOfBothJoysticksRaiseTheirEvents) {
  CInstance* i = Watcher();
  // First joystick: left and up (just past the thresholds), buttons 1 and 8; second: down and
  // buttons 1 and 8; button 9 has no event.
  g_joysticks.present[0] = g_joysticks.present[1] = true;
  g_joysticks.sticks[0].axes[0] = 19999;
  g_joysticks.sticks[0].axes[1] = 0;
  g_joysticks.sticks[0].buttons = 0x181;
  g_joysticks.sticks[1].axes[1] = 44001;
  g_joysticks.sticks[1].buttons = 0x81;
  Run_JoystickEvents();
  EXPECT_EQ(i->x, 1 + 100 + 10000 + 100000);
  EXPECT_EQ(i->y, 10 + 100 + 1000);

  // The thresholds themselves raise nothing, and a joystick that does not answer is skipped.
  i->x = i->y = 0;
  g_joysticks.sticks[0] = platform::JoystickPosition{};
  g_joysticks.sticks[0].axes[0] = 20000;
  g_joysticks.sticks[0].axes[1] = 44000;
  g_joysticks.present[1] = false;
  Run_JoystickEvents();
  EXPECT_EQ(i->x, 0);
  EXPECT_EQ(i->y, 0);
  g_joysticks.sticks[0].axes[0] = 44001;
  Run_JoystickEvents();
  EXPECT_EQ(i->x, 10);
}

}  // namespace
