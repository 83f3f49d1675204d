// The keyboard, mouse, joystick, window and display built-ins over the input state.
#include <gtest/gtest.h>

#include "core/run_globals.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "platform/window_events.h"
#include "support/builtin_call.h"
#include "world/input_builtins.h"
#include "world/io_input.h"
#include "world/main_window_proc.h"
#include "world/window_builtins.h"

namespace {

using qvtest::Val;

// Gives each test freshly initialised input state with an empty message queue. Graphics and window
// state are not reset here, so a test that changes them has to restore them before it ends.
class InputBuiltins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A negative id means the built-ins are not registered yet, so they are registered only when
    // the lookup fails.
    if (qvtest::BuiltinId("keyboard_check") < 0) {
      InitInputFunctions();
      InitWindowFunctions();
    }
  }
  void SetUp() override {
    platform::Window_ClearMessages();
    IO_Init();
    IO_Update();
    // The wait test leaves this false, so it is set again before each test.
    g_RunGlobals.running = true;
  }
  void TearDown() override { IO_End(); }
  static double Call(const char* name, std::vector<Val> args = {}) { return qvtest::CallBuiltin(name, std::move(args)).real(); }
};

// Code 0 stands for no key and 1 for any key, so holding A flips both answers. Codes outside the
// table, such as 256 and -1, answer 0, and 65.4 counts as 65.
TEST_F(InputBuiltins, KeyboardCheckNoKeyAnyKeyAndRange) {
  EXPECT_EQ(Call("keyboard_check", {0}), 1);
  EXPECT_EQ(Call("keyboard_check", {1}), 0);
  IO_OnKeyDown('A', false);
  // The key event reaches the checks only after this update.
  IO_Update();
  struct Case {
    const char* name;
    double key, want;
  } cases[] = {
      {"keyboard_check", 0, 0},         {"keyboard_check", 1, 1},          {"keyboard_check", 65, 1},
      {"keyboard_check", 65.4, 1},      {"keyboard_check", 256, 0},        {"keyboard_check", -1, 0},
      {"keyboard_check_pressed", 1, 1}, {"keyboard_check_pressed", 65, 1}, {"keyboard_check_released", 0, 1},
      {"keyboard_check_released", 65, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, {c.key}), c.want) << c.name << " " << c.key;
}

TEST_F(InputBuiltins, KeyMapAndKeyPressGoThroughThePump) {
  Call("keyboard_set_map", {65, 66});
  EXPECT_EQ(Call("keyboard_get_map", {65}), 66);
  Call("keyboard_set_map", {67, -3});  // a code outside the arrays: the key does nothing
  Call("keyboard_key_press", {65});
  Call("keyboard_key_press", {67});
  ProcessMessages();
  IO_Update();
  EXPECT_EQ(Call("keyboard_check_pressed", {66}), 1);
  EXPECT_EQ(Call("keyboard_check", {65}), 0);
  Call("keyboard_key_release", {65});
  // The map is dropped after the release is queued but before it is pumped. The release therefore
  // arrives as 65, and 66, pressed through the map, stays down until it is cleared.
  Call("keyboard_unset_map");
  ProcessMessages();
  IO_Update();
  EXPECT_EQ(Call("keyboard_check_released", {65}), 1);
  EXPECT_EQ(Call("keyboard_check", {66}), 1);  // released under its old mapping's key
  Call("keyboard_clear", {66});
  EXPECT_EQ(Call("keyboard_check", {66}), 0);
  Call("keyboard_clear", {-5});
}

TEST_F(InputBuiltins, MouseButtonTestsAndClear) {
  IO_OnButtonDown(2);
  IO_Update();
  EXPECT_EQ(Call("mouse_check_button", {-1}), 1);
  EXPECT_EQ(Call("mouse_check_button", {0}), 0);
  EXPECT_EQ(Call("mouse_check_button", {2}), 1);
  EXPECT_EQ(Call("mouse_check_button", {4}), 0);
  EXPECT_EQ(Call("mouse_check_button_pressed", {-1}), 1);
  Call("mouse_clear", {-0.6});  // truncated 0, rounded -1: clears nothing
  EXPECT_EQ(Call("mouse_check_button", {2}), 1);
  Call("mouse_clear", {20});
  Call("mouse_clear", {-1.5});  // truncated -1: all three buttons
  EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
  EXPECT_EQ(Call("mouse_check_button", {0}), 1);
  IO_Update();
  EXPECT_EQ(Call("mouse_check_button", {2}), 0);  // the raw state was cleared too
}

TEST_F(InputBuiltins, WaitsEndOnPressOrWhenTheRunStops) {
  // The message is queued before the call because the wait pumps messages itself and would
  // otherwise have nothing to end it.
  platform::Window_PostMessage(platform::WM_KEYDOWN, 'J', 0);
  Call("keyboard_wait");
  EXPECT_EQ(IO_GetRawLastKey(), 'J');
  platform::Window_PostMessage(platform::WM_CLOSE, 0, 0);
  Call("mouse_wait");
  EXPECT_FALSE(g_RunGlobals.running);
}

// The expected keys are numeric keypad codes, 97 to 105, laid out like the stick, with 101 as the
// centre. An axis below 20000 is low and one above 44000 is high, with low y meaning up: (20000,
// 19999) is centred in x and up in y, giving 104. A missing joystick reads as centred.
TEST_F(InputBuiltins, JoystickDirectionAndMissingJoystick) {
  struct Case {
    uint32_t x, y;
    int32_t key;
  } cases[] = {{32767, 32767, 101}, {0, 0, 103}, {65535, 0, 105}, {0, 65535, 97},
               {19999, 19999, 103}, {20000, 19999, 104}, {44000, 44000, 101}, {44001, 44001, 99}};
  for (const Case& c : cases) EXPECT_EQ(JoystickDirectionKey(c.x, c.y), c.key) << c.x << "," << c.y;
  EXPECT_EQ(Call("joystick_exists", {3}), 0);
  EXPECT_EQ(Call("joystick_direction", {1}), 101);
  EXPECT_EQ(Call("joystick_pov", {2}), -1);
  EXPECT_EQ(Call("joystick_check_button", {1, 33}), 0);
  EXPECT_EQ(qvtest::CallBuiltin("joystick_name", {1}).text(), "");
}

TEST_F(InputBuiltins, WindowAndDisplayBuiltins) {
  EXPECT_EQ(Call("window_get_visible"), 1);
  Call("window_set_visible", {0});
  // Asking to hide the window leaves it reported as visible.
  EXPECT_EQ(Call("window_get_visible"), 1);
  EXPECT_EQ(Call("window_get_sizeable"), 0);
  Call("window_set_colour", {255});
  EXPECT_EQ(Call("window_get_colour"), 255);
  Call("window_set_cursor", {-1});
  EXPECT_FALSE(GR_WindowState().showCursor);
  Call("window_set_cursor", {5});
  EXPECT_EQ(Call("window_get_cursor"), 5);
  EXPECT_TRUE(GR_WindowState().showCursor);
  Call("window_set_caption", {"Traitor"});
  EXPECT_EQ(qvtest::CallBuiltin("window_get_caption").text(), "Traitor");
  // A number is not accepted as a caption, and the earlier text is replaced by an empty one.
  Call("window_set_caption", {3});
  EXPECT_EQ(qvtest::CallBuiltin("window_get_caption").text(), "");

  g_Graphics.resetRequest = false;
  // A sample count of 3 ends up as 0, while 4.9 below is cut to 4. The vsync argument is cut as
  // well, so 0.9 means off, whereas fullscreen switches on from 0.5.
  Call("display_reset", {3, 1});
  EXPECT_EQ(g_Graphics.pendingMultiSample, 0u);
  EXPECT_TRUE(g_Graphics.vsync);
  EXPECT_TRUE(g_Graphics.resetRequest);
  Call("display_reset", {4.9, 0.9});
  EXPECT_EQ(g_Graphics.pendingMultiSample, 4u);
  EXPECT_FALSE(g_Graphics.vsync);
  Call("window_set_fullscreen", {0.5});
  EXPECT_EQ(Call("window_get_fullscreen"), 1);
  Call("window_set_fullscreen", {0.4});
  EXPECT_EQ(Call("window_get_fullscreen"), 0);
  // Both resets keep the changed device and window state from reaching later tests.
  g_Graphics = GraphicsDeviceState();
  GR_Window_ResetState();
}

TEST_F(InputBuiltins, MouseThroughViews) {
  // Equal screen, back buffer and client sizes keep window scaling out of the expected numbers.
  g_Graphics.screenWidth = g_Graphics.backBufferWidth = g_Graphics.clientWidth = 640;
  g_Graphics.screenHeight = g_Graphics.backBufferHeight = g_Graphics.clientHeight = 480;
  // The first rectangle is the area on screen, the second the part of the room shown in it. The
  // mouse at (200, 100) maps to x = 100 + 200 * 320 / 640 = 200 and y = 100 + 100 * 240 / 480 =
  // 150.
  GR_Window_SetDrawnView(3, 0, 0, 640, 480, 100, 100, 320, 240, 0, 0);
  IO_OnMouseMove(200, 100);
  IO_Update();
  EXPECT_EQ(Call("window_views_mouse_get_x"), 200);
  EXPECT_EQ(Call("window_views_mouse_get_y"), 150);
  EXPECT_EQ(Call("window_view_mouse_get_x", {3}), 200);
  EXPECT_EQ(Call("window_view_mouse_get_x", {2}), 0);  // slot not drawn
  EXPECT_EQ(Call("window_mouse_get_x"), 200);
  g_Graphics = GraphicsDeviceState();
  GR_Window_ResetState();
}

}  // namespace
