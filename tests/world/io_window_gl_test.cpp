// Input through a real game window: events pushed into SDL's queue and read by the pump, and
// keys, text and clicks sent by xdotool as a player's would arrive.
// qv-test-link: world
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/run_globals.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/graphics_window.h"
#include "platform/window.h"
#include "platform/window_events.h"
#include "world/io_input.h"
#include "world/io_mouse.h"
#include "world/main_window_proc.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Keyboard focus is shared by everything on a display: these tests start a display of their own,
// so that windows of tests running beside them cannot take the keys or clicks.
void StartOwnDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                        // ends when its last client, this process, goes
                        "-terminate", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (rc != 0 || number.empty()) {
    if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    return;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
}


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
  static bool Until(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

TEST_F(WindowInput, TypedTextAndHeldKeysArriveAsAPlayersWould) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  std::string id = FocusWindow();
  ASSERT_FALSE(id.empty());
  // Typed in the background while the pump runs, as a player types into a running game.
  Shell("xdotool type --delay 100 'Ann é' >/dev/null 2>&1 &");
  EXPECT_TRUE(Until([] { return std::string(IO_GetKeyboardString()) == "Ann é"; })) << IO_GetKeyboardString();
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
