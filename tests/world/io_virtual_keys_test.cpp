// Virtual keys: buttons from the options file, their effect on the step state, and their
// saved-game form.
#include <gtest/gtest.h>

#include <cstring>

#include "core/buffer.h"
#include "core/constants.h"
#include "data/ini_file.h"
#include "gfx/graphics_device.h"
#include "world/io_input.h"

namespace {

// Drives virtual keys through loading from options text, pressing by touch and saving to a buffer.
// The tests share the global input state, so the fixture empties the slots and bits before
// starting input and ends input afterwards. Touches are written into the first touch entry and
// take effect at the next update, which turns them into key and button states. Saved records are
// read back from the buffer's start, and a refused read must leave the slots as they were.
class VirtualKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // Constants outlive a single test, so they are registered only when a lookup shows they are
    // missing.
    if (Code_Constant_LookupIgnoreCase("mb_left") == nullptr) Code_Constant_RegisterBuiltIns();
    IO_DeleteAllVirtualKeys();
    IO_State().virtualKeyCount = IO_VIRTUAL_KEY_SLOTS;
    IO_State().virtualKeyBits = 0;
    IO_Init();
  }
  void TearDown() override { IO_End(); }
  static int32_t Load(const char* text) {
    IniFile ini;
    ini.LoadFromString(text);
    return IO_LoadVirtualButtons(&ini);
  }
  // A touch at a GUI point; with no window the GUI and window sizes are those the hook gives.
  static void Touch(int32_t x, int32_t y) {
    IO_State().touch[0] = {0x80000000u, x, y, {0, 0}};
  }
};

TEST_F(VirtualKeys, OptionsFileButtons) {
  // Four buttons are asked for but three are stored. Names match in either case, right and bottom
  // are position plus size (10 + 30 = 40, 20 + 40 = 60), and a key that names no constant, such as
  // zebra, falls back to its first character.
  EXPECT_EQ(Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\nTEXTURE=pad.png\n"
                 "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=vk_left\n"
                 "[IO_BUTTON_1]\nKEY=MB_LEFT\nBUTTON=mb_left\n"
                 "[IO_BUTTON_2]\nKEY=MB_ANY\nBUTTON=MB_ANY\n"
                 "[IO_BUTTON_3]\nKEY=zebra\n"),
            3);
  const InputState& s = IO_State();
  EXPECT_EQ(s.virtualKeyTexture, "pad.png");
  EXPECT_EQ(s.virtualKeys[0].key, 37);
  EXPECT_EQ(s.virtualKeys[0].right, 40);
  EXPECT_EQ(s.virtualKeys[0].bottom, 60);
  EXPECT_EQ(s.virtualKeys[0].flags, 1);
  EXPECT_EQ(s.virtualKeys[1].key, 0);
  EXPECT_EQ(s.virtualKeys[1].button, 1);
  // MB_ANY is no single button: that button is skipped and its slot stays free.
  EXPECT_EQ(s.virtualKeys[2].key, 'z');
  EXPECT_EQ(s.virtualKeys[3].flags, 0);
}

TEST_F(VirtualKeys, TouchesPressHoldAndReleaseKeysAndButtons) {
  static const auto gui = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
  InputHooks hooks;
  hooks.guiSize = gui;
  IO_SetHooks(hooks);
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nX=0\nY=0\nW=100\nH=100\nKEY=vk_space\n"
       "[IO_BUTTON_1]\nX=200\nY=0\nW=100\nH=100\nKEY=MB_x\nBUTTON=MB_LEFT\n");
  // A minimised window has no size to map a touch from: nothing responds, the touch is used up.
  Touch(50, 50);
  IO_Update();
  EXPECT_FALSE(IO_KeyDown(32));
  EXPECT_EQ(IO_State().touch[0].flags, 0u);
  // A window of half the GUI size: touches scale up.
  g_Graphics.clientWidth = 320;
  g_Graphics.clientHeight = 240;
  // Window point (25, 25) doubles to GUI point (50, 50), inside the 100 x 100 space button.
  Touch(25, 25);
  IO_Update();
  EXPECT_TRUE(IO_KeyPressed(32));
  Touch(26, 26);
  IO_Update();
  EXPECT_TRUE(IO_KeyDown(32));
  EXPECT_FALSE(IO_KeyPressed(32));
  // Scaled, this is GUI point (240, 20), inside the second button, which spans 200 to 300. One
  // update therefore releases the key and presses the mouse button.
  Touch(120, 10);  // slides onto the mouse button
  IO_Update();
  EXPECT_TRUE(IO_KeyReleased(32));
  EXPECT_TRUE(IO_ButtonPressed(1, 0));
  // The previous update used up the touch, so an update without a new one counts as lifting the
  // finger.
  IO_Update();
  EXPECT_TRUE(IO_ButtonReleased(1, 0));
  // The client size is global and would otherwise carry over into later tests.
  g_Graphics = GraphicsDeviceState();
  IO_SetHooks(InputHooks());
}

TEST_F(VirtualKeys, SavedFormRoundTripsAndRefusesBadRecords) {
  Load("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=5\nW=10\nKEY=A\n");
  Buffer_Standard saved(16, BUFFER_GROW, 1);
  IO_WriteVirtualKeys(&saved);
  IO_DeleteAllVirtualKeys();
  saved.Seek(0, 0);
  ASSERT_TRUE(IO_ReadVirtualKeys(&saved));
  EXPECT_EQ(IO_State().virtualKeys[0].key, 'A');
  EXPECT_EQ(IO_State().virtualKeys[0].right, 15);
  EXPECT_EQ(IO_State().virtualKeys[0].flags, 1);

  struct Bad {
    const char* why;
    int32_t tag, count, key, button;
    bool truncate;
  } bad[] = {{"wrong tag", 850, 1, 65, 0, false},   {"count above 128", 851, 129, 65, 0, false},
             {"negative count", 851, -1, 65, 0, false}, {"key beyond 255", 851, 1, 256, 0, false},
             {"negative key", 851, 1, -2, 0, false}, {"button 4", 851, 1, 0, 4, false},
             {"torn record", 851, 2, 65, 0, true}};
  // Each case breaks one thing in an otherwise well-formed buffer: a tag and a count, then records
  // of two 16-bit and ten 32-bit values.
  for (const Bad& b : bad) {
    Buffer_Standard buf(16, BUFFER_GROW, 1);
    buf.WriteReal(BUFFER_S32, b.tag);
    buf.WriteReal(BUFFER_S32, b.count);
    buf.WriteReal(BUFFER_S16, 1);
    buf.WriteReal(BUFFER_S16, 0);
    for (int i = 0; i < 8; ++i) buf.WriteReal(BUFFER_S32, 1);
    buf.WriteReal(BUFFER_S32, b.key);
    buf.WriteReal(BUFFER_S32, b.button);
    // The torn case promises two records but holds one good one, so a reader that stored records
    // as it went would be caught by the comparison below.
    if (!b.truncate) {
      // Writes the remaining records in full, so that a count of 129 is refused for the count
      // itself and not for running out of data. Index 8 of the ten values is the key.
      for (int i = 1; i < b.count && i < 200; ++i) {
        buf.WriteReal(BUFFER_S16, 1);
        buf.WriteReal(BUFFER_S16, int16_t(i));
        for (int j = 0; j < 10; ++j) buf.WriteReal(BUFFER_S32, j == 8 ? b.key : 0);
      }
    }
    buf.Seek(0, 0);
    // Slot 0 still holds the button from the round trip, with left edge 5, while the bad records
    // carry 1 there, so a partial load would show.
    VirtualKeySlot before = IO_State().virtualKeys[0];
    int32_t countBefore = IO_State().virtualKeyCount;
    EXPECT_FALSE(IO_ReadVirtualKeys(&buf)) << b.why;
    EXPECT_EQ(std::memcmp(&before, &IO_State().virtualKeys[0], sizeof before), 0) << b.why;
    EXPECT_EQ(IO_State().virtualKeyCount, countBefore) << b.why;
  }
}

}  // namespace
