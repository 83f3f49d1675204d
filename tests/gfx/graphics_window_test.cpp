// Window positions to room positions through the views drawn last, and back.
#include <gtest/gtest.h>

#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "platform/window_events.h"

namespace {

class WindowMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Graphics = GraphicsDeviceState();
    GR_Window_ResetState();
    Screen(640, 480);
  }
  void TearDown() override {
    g_Graphics = GraphicsDeviceState();
    GR_Window_ResetState();
  }
  static void Screen(int w, int h) {
    g_Graphics.screenWidth = g_Graphics.backBufferWidth = g_Graphics.clientWidth = w;
    g_Graphics.screenHeight = g_Graphics.backBufferHeight = g_Graphics.clientHeight = h;
  }
  static std::pair<int, int> Any(int mx, int my, int roomW = 0, int roomH = 0) {
    int x = -999, y = -999;
    GR_Window_WindowToRoomAnyView(mx, my, roomW, roomH, &x, &y);
    return {x, y};
  }
};

TEST_F(WindowMapping, ScaledViewMapsIntoRoom) {
  // A 320 x 240 view at (1000, 2000) shown in a 640 x 480 port.
  GR_Window_SetDrawnView(0, 0, 0, 640, 480, 1000, 2000, 320, 240, 0, 0);
  EXPECT_EQ(Any(100, 50), std::make_pair(1050, 2025));
  int x = 0, y = 0;
  GR_Window_RoomToScreen(0, 1050, 2025, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 50));
}

TEST_F(WindowMapping, TopmostContainingSlotWinsElseLowestInUse) {
  // Slot 0 covers the left half of the window, slot 1 overlaps its right part.
  GR_Window_SetDrawnView(0, 0, 0, 320, 480, 0, 0, 320, 480, 0, 0);
  GR_Window_SetDrawnView(1, 160, 0, 320, 480, 5000, 0, 320, 480, 0, 0);
  EXPECT_EQ(GR_WindowState().viewsInUse, 2);
  EXPECT_EQ(Any(200, 10), std::make_pair(5040, 10));  // inside both: slot 1
  EXPECT_EQ(Any(100, 10), std::make_pair(100, 10));   // only slot 0
  // Outside every view: the mapping of the last slot tried, the lowest in use.
  EXPECT_EQ(Any(600, 10), std::make_pair(600, 10));
  GR_Window_ClearDrawnView(0);
  GR_Window_ClearDrawnView(0);
  EXPECT_EQ(GR_WindowState().viewsInUse, 1);
  GR_Window_SetDrawnView(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0);  // beyond the table: ignored
  EXPECT_EQ(GR_WindowState().viewsInUse, 1);
}

TEST_F(WindowMapping, LetterboxBarsAreRemoved) {
  // Keep-aspect full screen: a 640 x 480 game on an 832 x 480 back buffer has 96-pixel bars.
  g_Graphics.keepAspect = true;
  g_Graphics.backBufferWidth = g_Graphics.clientWidth = 832;
  GR_Window_SetDrawnView(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, 0);
  EXPECT_EQ(Any(96, 0), std::make_pair(0, 0));
  EXPECT_EQ(Any(96 + 320, 240), std::make_pair(320, 240));
  int x = 0, y = 0;
  GR_Window_ViewMouse(0, 96 + 64, 48, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(64, 48));
}

TEST_F(WindowMapping, RotatedViewMapsBothWays) {
  // A square 100 x 100 view shown 1:1 at the window's origin, rotated by 90 degrees.
  GR_Window_SetDrawnView(0, 0, 0, 100, 100, 0, 0, 100, 100, 90, 0);
  int x = 0, y = 0;
  GR_Window_WindowToRoom(0, 100, 0, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 100));
  GR_Window_RoomToScreen(0, 100, 100, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 0));
}

TEST_F(WindowMapping, WithoutViewsScalesOntoRoom) {
  EXPECT_EQ(Any(320, 240, 1280, 960), std::make_pair(640, 480));
  EXPECT_EQ(Any(320, 240), std::make_pair(320, 240));  // no room: factors of 1
}

TEST_F(WindowMapping, ZeroSizesLeaveOutputsUnchanged) {
  GR_Window_SetDrawnView(0, 0, 0, 0, 480, 0, 0, 640, 480, 0, 0);  // port of width 0
  int x = 7, y = 8;
  GR_Window_WindowToRoom(0, 10, 10, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 8));
  // A minimised window has no client area.
  GR_Window_SetDrawnView(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, 0);
  g_Graphics.clientWidth = g_Graphics.clientHeight = 0;
  GR_Window_WindowToRoom(0, 10, 10, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 8));
  GR_Window_ClearDrawnViews();
  EXPECT_EQ(Any(10, 10), std::make_pair(-999, -999));
  // A view of no size maps a room point to itself, rounded.
  GR_Window_SetDrawnView(2, 5, 5, 100, 100, 0, 0, 0, 0, 0, 0);
  GR_Window_RoomToScreen(2, 3.6f, 4.4f, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 4));
}

TEST_F(WindowMapping, CursorKindsSelectSystemCursors) {
  using namespace platform;
  struct Case {
    int32_t kind, cursor;
  } cases[] = {{0, CURSOR_ARROW},     {-1, CURSOR_NONE},     {-2, CURSOR_ARROW},    {-3, CURSOR_CROSS},
               {-4, CURSOR_IBEAM},    {-5, CURSOR_NONE},     {-6, CURSOR_SIZE_NESW}, {-9, CURSOR_SIZE_WE},
               {-10, CURSOR_UPARROW}, {-11, CURSOR_WAIT},    {-12, CURSOR_HAND},    {-13, CURSOR_NO},
               {-18, CURSOR_NO},      {-19, CURSOR_APPSTARTING}, {-20, CURSOR_HELP}, {-21, CURSOR_HAND},
               {-22, CURSOR_SIZE_ALL}, {5, -1},              {-23, -1}};
  for (const Case& c : cases) EXPECT_EQ(GR_Window_CursorForKind(c.kind), c.cursor) << c.kind;
  GR_Window_SetCursor(-20);
  EXPECT_EQ(Window_GetSystemCursor(), CURSOR_HELP);
  GR_Window_SetCursor(5);  // remembered, changes nothing
  EXPECT_EQ(GR_Window_GetCursor(), 5);
  EXPECT_EQ(Window_GetSystemCursor(), CURSOR_HELP);
}

TEST_F(WindowMapping, ColourAndFullScreenRequest) {
  GR_Window_SetColour(0x123456);
  EXPECT_EQ(GR_WindowState().colour, 0xFF123456u);
  EXPECT_EQ(GR_Window_GetColour(), 0x123456u);
  GR_Window_SetFullScreen(true);
  EXPECT_TRUE(GR_Window_GetFullScreen());
  EXPECT_TRUE(g_Graphics.resetRequest);
}

}  // namespace
