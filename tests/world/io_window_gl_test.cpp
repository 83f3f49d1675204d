// Input through a real game window: events pushed into SDL's queue and read by the pump, and
// keys, text and clicks sent by xdotool as a player's would arrive.
// qv-test-link: world
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/run_globals.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/graphics_window.h"
#include "platform/window.h"
#include "platform/window_events.h"
#include "support/own_display.h"
#include "world/io_input.h"
#include "world/io_mouse.h"
#include "world/main_window_proc.h"

namespace {

using qvtest::HaveXdotool;
using qvtest::Shell;
using qvtest::StartOwnDisplay;

class WindowInput : public ::testing::Test {
 protected:
  // Text of characters beyond ASCII needs a UTF-8 locale when the keyboard starts, as a
  // player's desktop has.
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C.UTF-8", 0);
    StartOwnDisplay();
  }

  void SetUp() override {
    title_ = "qv-input-" + std::to_string(getpid());
    ASSERT_TRUE(GR_Startup_OpenWindow(320, 240, 0, title_.c_str()));
    GR_Startup_PresentFrame(0);  // the first present shows the window
    IO_Init();
    IO_Update();
    g_RunGlobals.running = true;
  }
  void TearDown() override {
    IO_End();
    GR_Window_ResetState();
    GR_Startup_Close();
  }
  // Pumps and updates until the condition holds (at most a few seconds).
  static bool Until(const std::function<bool()>& condition, int seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      ProcessMessages();
      IO_Update();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The X window id of the game window, focused.
  std::string FocusWindow() {
    std::string id = Shell("xdotool search --sync --name '^" + title_ + "$' | head -n 1");
    if (!id.empty()) Shell("xdotool windowfocus --sync " + id);
    return id;
  }
  std::string title_;
};

TEST_F(WindowInput, PushedEventsGoThroughThePump) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(platform::Window_Handle());
  e.key.keysym.scancode = SDL_SCANCODE_LEFT;
  e.key.keysym.sym = SDLK_LEFT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::snprintf(t.text.text, sizeof t.text.text, "%s", "ok");
  ASSERT_EQ(SDL_PushEvent(&t), 1);
  ProcessMessages();
  IO_Update();
  EXPECT_TRUE(IO_KeyPressed(37));
  EXPECT_EQ(std::string(IO_GetKeyboardString()), "ok");
}

TEST_F(WindowInput, WindowSizeRequests) {
  EXPECT_EQ(GR_Window_GetWidth(), 320);
  EXPECT_EQ(GR_Window_GetHeight(), 240);
  g_Graphics.resetRequest = g_Graphics.keepPosition = false;
  GR_Window_SetSize(320, 240);  // the current size: no reset
  EXPECT_FALSE(g_Graphics.resetRequest);
  GR_Window_SetSize(400, 300);
  EXPECT_TRUE(g_Graphics.resetRequest);
  EXPECT_TRUE(g_Graphics.keepPosition);
  EXPECT_EQ(g_Graphics.pendingWindowWidth, 400);
  g_Graphics.resetRequest = false;
  GR_Window_SetCaption("Traitor House");
  EXPECT_STREQ(SDL_GetWindowTitle(platform::Window_Handle()), "Traitor House");
}

TEST_F(WindowInput, TypedTextAndHeldKeysArriveAsAPlayersWould) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  std::string id = FocusWindow();
  ASSERT_FALSE(id.empty());
  // Typed in the background while the pump runs, as a player types into a running game.
  Shell("xdotool type --delay 100 'Ann ' >/dev/null 2>&1 &");
  ASSERT_TRUE(Until([] { return std::string(IO_GetKeyboardString()) == "Ann "; })) << IO_GetKeyboardString();
  // xdotool types a character missing from the keyboard map by mapping a spare key for a moment;
  // a lookup made after it restores the map finds nothing, so the character is offered again.
  bool typed = false;
  for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
    Shell("xdotool type --delay 100 'é' >/dev/null 2>&1 &");
    typed = Until([] { return std::string(IO_GetKeyboardString()) == "Ann é"; }, 3);
  }
  EXPECT_TRUE(typed) << IO_GetKeyboardString();
  Shell("xdotool keydown x");
  EXPECT_TRUE(Until([] { return IO_KeyDown('X'); }));
  EXPECT_TRUE(platform::Window_KeyDownAsync('X'));
  Shell("xdotool keyup x");
  EXPECT_TRUE(Until([] { return !IO_KeyDown('X'); }));
  EXPECT_FALSE(platform::Window_KeyDownAsync('X'));
}

TEST_F(WindowInput, ClickLandsOnTheRoomPointThroughAScaledView) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  std::string id = FocusWindow();
  ASSERT_FALSE(id.empty());
  // A 160 x 120 view at (500, 300) shown over the whole 320 x 240 window.
  g_Graphics.clientWidth = 320;
  g_Graphics.clientHeight = 240;
  GR_Window_SetDrawnView(0, 0, 0, 320, 240, 500, 300, 160, 120, 0, 0);
  Shell("xdotool mousemove --window " + id + " 100 60");
  Shell("xdotool click 1");
  ASSERT_TRUE(Until([] { return IO_GetMouseLastButton(0) == 1 && IO_GetMouseButton(0) == 0; }))
      << IO_GetMouseLastButton(0) << " " << IO_GetMouseButton(0) << " " << IO_State().raw.mouseX << ","
      << IO_State().raw.mouseY << " " << Shell("xdotool getmouselocation");
  EXPECT_EQ(IO_MouseRoomX(0), 550);
  EXPECT_EQ(IO_MouseRoomY(0), 330);
}

}  // namespace
