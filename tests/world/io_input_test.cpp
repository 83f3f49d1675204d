// The window procedure and the input state: SDL events are translated into messages, pumped,
// and copied into the step state, as the runner does between and at the start of steps.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/run_globals.h"
#include "data/game_data.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "platform/platform_clock.h"
#include "platform/test_seams.h"
#include "platform/window_events.h"
#include "world/io_input.h"
#include "world/main_window_proc.h"

namespace {

using namespace platform;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ClearMessages();
    IO_SetRecordFile("", false);
    IO_State().recording = false;
    IO_Init();
    IO_DeleteAllVirtualKeys();
    IO_State().virtualKeyCount = IO_VIRTUAL_KEY_SLOTS;
    g_RunGlobals.running = true;
    g_Graphics.fullScreen = false;
    g_Graphics.resetRequest = false;
    MainWindow_SetHooks(MainWindowHooks());
    IO_Update();  // the first snapshot starts the raw state from the step state
  }
  void TearDown() override {
    IO_End();
    Window_ClearMessages();
  }

  static void Key(SDL_Scancode sc, SDL_Keycode sym, bool down, uint16_t mods = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mods;
    e.key.repeat = repeat ? 1 : 0;
    Window_TranslateSdlEvent(&e);
  }
  static void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    Window_TranslateSdlEvent(&e);
  }
  static void Button(int sdlButton, bool down, int x = 0, int y = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = uint8_t(sdlButton);
    e.button.x = x;
    e.button.y = y;
    Window_TranslateSdlEvent(&e);
  }
  static void Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    Window_TranslateSdlEvent(&e);
  }
  // One step's input: pump, then the input update.
  static void Step() {
    ProcessMessages();
    IO_Update();
  }
  static std::string Typed() { return IO_GetKeyboardString(); }
};

// Step states compare by their recorded form (the struct has padding).
bool SameStep(const InputStepState& a, const InputStepState& b) {
  uint8_t x[IO_RECORD_BLOCK_SIZE], y[IO_RECORD_BLOCK_SIZE];
  IO_EncodeBlock(a, x);
  IO_EncodeBlock(b, y);
  for (int i = 0; i < IO_RECORD_BLOCK_SIZE; ++i)
    if (x[i] != y[i]) {
      ADD_FAILURE() << "step states differ at byte " << i;
      return false;
    }
  return true;
}

TEST_F(InputTest, KeysTranslateToVirtualKeyCodes) {
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    int32_t vk;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 'A'},           {SDL_SCANCODE_Z, SDLK_z, 'Z'},
      {SDL_SCANCODE_0, SDLK_0, '0'},           {SDL_SCANCODE_7, SDLK_7, '7'},
      // An AZERTY layout: the symbol decides letters.
      {SDL_SCANCODE_Q, SDLK_a, 'A'},           {SDL_SCANCODE_F1, SDLK_F1, 0x70},
      {SDL_SCANCODE_F12, SDLK_F12, 0x7B},      {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
      {SDL_SCANCODE_UP, SDLK_UP, 38},          {SDL_SCANCODE_RETURN, SDLK_RETURN, 13},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13}, {SDL_SCANCODE_SPACE, SDLK_SPACE, 32},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},  {SDL_SCANCODE_KP_5, SDLK_KP_5, 0x65},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 46},  {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0xBA},
  };
  for (const Case& c : cases) {
    Key(c.sc, c.sym, true);
    Step();
    EXPECT_TRUE(IO_KeyPressed(c.vk)) << c.vk;
    EXPECT_EQ(IO_GetLastKey(), c.vk);
    Key(c.sc, c.sym, false);
    Step();
    EXPECT_TRUE(IO_KeyReleased(c.vk)) << c.vk;
    EXPECT_FALSE(IO_KeyDown(c.vk));
  }
  // A key with no code is dropped.
  Key(SDL_SCANCODE_AUDIOMUTE, SDLK_AUDIOMUTE, true);
  Step();
  EXPECT_EQ(IO_GetCurrentKey(), 0);
}

TEST_F(InputTest, HeldKeyIsPressedOnceAndRepeatsAreIgnored) {
  Key(SDL_SCANCODE_D, SDLK_d, true);
  Step();
  EXPECT_TRUE(IO_KeyPressed('D'));
  for (int i = 0; i < 3; ++i) {
    Key(SDL_SCANCODE_D, SDLK_d, true, KMOD_NONE, true);
    Step();
    EXPECT_FALSE(IO_KeyPressed('D'));
    EXPECT_TRUE(IO_KeyDown('D'));
  }
}

TEST_F(InputTest, PressAndReleaseBetweenStepsReportsOnePressAndOneRelease) {
  Key(SDL_SCANCODE_W, SDLK_w, true);
  Key(SDL_SCANCODE_W, SDLK_w, false);
  Button(SDL_BUTTON_LEFT, true);
  Button(SDL_BUTTON_LEFT, false);
  Step();
  EXPECT_TRUE(IO_KeyPressed('W'));
  EXPECT_TRUE(IO_KeyReleased('W'));
  EXPECT_FALSE(IO_KeyDown('W'));
  EXPECT_TRUE(IO_ButtonPressed(1, 0));
  EXPECT_TRUE(IO_ButtonReleased(1, 0));
  EXPECT_EQ(IO_GetMouseLastButton(0), 1);
  Step();
  EXPECT_FALSE(IO_KeyPressed('W'));
  EXPECT_FALSE(IO_KeyReleased('W'));
  EXPECT_FALSE(IO_ButtonReleased(1, 0));
}

TEST_F(InputTest, ShiftCtrlAltSendGenericThenSideCodes) {
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, KMOD_LSHIFT);
  Step();
  EXPECT_TRUE(IO_KeyDown(VK_SHIFT));
  EXPECT_TRUE(IO_KeyDown(VK_LSHIFT));
  EXPECT_TRUE(IO_KeyDown(VK_RSHIFT));
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, KMOD_RSHIFT);
  Step();
  EXPECT_TRUE(IO_KeyReleased(VK_LSHIFT));
  EXPECT_FALSE(IO_KeyReleased(VK_RSHIFT));
  EXPECT_TRUE(IO_KeyDown(VK_RSHIFT));
  Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
  Step();
  EXPECT_TRUE(IO_KeyReleased(VK_RSHIFT));

  Key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, true);
  Key(SDL_SCANCODE_LALT, SDLK_LALT, true, KMOD_RCTRL);
  Step();
  EXPECT_TRUE(IO_KeyPressed(VK_CONTROL));
  EXPECT_TRUE(IO_KeyPressed(VK_RCONTROL));
  EXPECT_FALSE(IO_KeyPressed(VK_LCONTROL));
  EXPECT_TRUE(IO_KeyPressed(VK_MENU));
  EXPECT_TRUE(IO_KeyPressed(VK_LMENU));
  EXPECT_FALSE(IO_KeyPressed(VK_RMENU));
}

TEST_F(InputTest, AltEnterSwitchesFullScreenOnlyWhenAllowed) {
  // The game data's option, as a loaded file sets it (the state outlives the const view).
  bool& allowed = const_cast<GameOptions&>(GameData_Options()).altEnter;
  const bool before = allowed;
  allowed = false;
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, KMOD_LALT);
  Step();
  EXPECT_FALSE(g_Graphics.fullScreen);
  EXPECT_FALSE(g_Graphics.resetRequest);
  EXPECT_TRUE(IO_KeyPressed(VK_RETURN));
  EXPECT_EQ(Typed(), "");  // Alt+Enter types nothing
  allowed = true;
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, KMOD_LALT, true);
  Step();
  EXPECT_TRUE(g_Graphics.fullScreen);
  EXPECT_TRUE(g_Graphics.resetRequest);
  allowed = before;
}

// Keys injected from outside the window system (scripted input) go through the same rules:
// Alt held by an injected Alt makes Enter the full-screen command, and Backspace types.
TEST_F(InputTest, InjectedKeysTranslateAsRealOnes) {
  bool& allowed = const_cast<GameOptions&>(GameData_Options()).altEnter;
  const bool before = allowed;
  allowed = true;
  Text("ab");
  Window_InjectKey(VK_MENU, true, 0);
  Window_InjectKey(VK_RETURN, true, 0);
  Step();
  EXPECT_TRUE(g_Graphics.fullScreen);
  EXPECT_TRUE(IO_KeyDown(VK_MENU));
  Window_InjectKey(VK_RETURN, false, 0);
  Window_InjectKey(VK_MENU, false, 0);
  Window_InjectKey(VK_BACK, true, 0);
  Step();
  EXPECT_FALSE(IO_KeyDown(VK_MENU));
  EXPECT_EQ(Typed(), "a");
  allowed = before;
}

TEST_F(InputTest, TypingFillsKeyboardString) {
  Text("Né");
  Text("\xF0\x9F\x98\x80");  // beyond U+FFFF: never enters the string
  Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
  Text("o!");
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);  // 13 is below 32: no change
  Key(SDL_SCANCODE_C, SDLK_c, true, KMOD_LCTRL);
  Step();
  EXPECT_EQ(Typed(), "No!");
  EXPECT_EQ(IO_GetLastChar(), 3);  // Ctrl+C
  // Backspace on an empty string changes nothing.
  for (int i = 0; i < 5; ++i) Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true, KMOD_NONE, i > 0);
  Step();
  EXPECT_EQ(Typed(), "");
}

TEST_F(InputTest, KeyboardStringLimits) {
  std::string long2000(2000, 'x');
  IO_SetKeyboardString(long2000.c_str());
  EXPECT_EQ(Typed().size(), 1024u);
  // The raw string follows the written one: typing goes on from it.
  std::string s1023(1022, 'a');
  s1023 += 'b';
  IO_SetKeyboardString(s1023.c_str());
  IO_OnChar('c');  // the 1024th character first cuts the string to its last character
  Step();
  EXPECT_EQ(Typed(), "bc");
  IO_SetKeyboardString("a\xF0\x9F\x98\x80z\xC3");  // no character beyond U+FFFF, no torn byte
  EXPECT_EQ(Typed(), "az");
  IO_SetKeyboardString(nullptr);
  EXPECT_EQ(Typed(), "");
}

TEST_F(InputTest, SettersAndIndicesStayInRange) {
  IO_OnKeyDown('K', false);
  Step();
  IO_SetLastKey(300);
  EXPECT_EQ(IO_GetLastKey(), 'K');
  IO_SetLastKey(65);
  EXPECT_EQ(IO_GetLastKey(), 65);
  EXPECT_EQ(IO_State().raw.currentKey, 0);
  IO_SetLastChar(200);
  EXPECT_EQ(IO_GetLastChar(), 0xFFC8);

  // Negative keys, codes, buttons and devices touch nothing.
  InputState before = IO_State();
  IO_KeyClear(-5);
  IO_ButtonClear(20, 0);
  IO_ButtonClear(1, -1);
  IO_SetMouseButton(2, -3);
  IO_SetKeyMap(-1, 5);
  IO_SetKeyMap(65, -3);
  IO_OnKeyDown('A', false);
  IO_OnKeyDown(-7, false);
  IO_OnKeyUp(999);
  IO_OnButtonDown(0);
  IO_OnButtonDown(4);
  EXPECT_FALSE(IO_KeyDown(-1));
  EXPECT_FALSE(IO_ButtonDown(1, -1));
  EXPECT_EQ(IO_GetMouseButton(-1), 0);
  EXPECT_EQ(IO_GetKeyMap(-1), -1);
  EXPECT_EQ(IO_GetKeyMap(300), 300);
  EXPECT_EQ(std::memcmp(&before.raw, &IO_State().raw, sizeof before.raw), 0);
  EXPECT_TRUE(SameStep(before.step, IO_State().step));

  // A mapped key lands on its code.
  IO_SetKeyMap('A', 'B');
  IO_OnKeyDown('A', false);
  Step();
  EXPECT_TRUE(IO_KeyPressed('B'));
  EXPECT_FALSE(IO_KeyPressed('A'));
}

TEST_F(InputTest, MouseMessages) {
  Motion(-40, 25);  // dragged left of the window: a signed position
  Button(SDL_BUTTON_RIGHT, true);
  Button(SDL_BUTTON_MIDDLE, true);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  Window_TranslateSdlEvent(&wheel);
  Step();
  EXPECT_EQ(IO_State().step.mouseX, -40);
  EXPECT_EQ(IO_State().step.mouseY, 25);
  EXPECT_TRUE(IO_ButtonPressed(2, 0));
  EXPECT_TRUE(IO_ButtonPressed(3, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 3);
  EXPECT_TRUE(IO_WheelDown(0));
  EXPECT_FALSE(IO_WheelUp(0));
  Step();
  EXPECT_FALSE(IO_WheelDown(0));
  EXPECT_TRUE(IO_ButtonDown(2, 0));
  EXPECT_EQ(MainWindowProc(WM_MOUSEWHEEL, 0, 0), 1);  // a delta of 0 sets nothing
}

TEST_F(InputTest, FocusCloseAndPause) {
  static int pauses = 0;
  MainWindowHooks hooks;
  hooks.raisePauseEvent = [] { ++pauses; };
  MainWindow_SetHooks(hooks);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Window_TranslateSdlEvent(&e);
  ProcessMessages();
  EXPECT_FALSE(GR_Window_IsActive());
  EXPECT_EQ(pauses, 1);
  // Focus that goes to this process's own modal window raises no pause event.
  Window_SetOwnModalActive(true);
  Window_TranslateSdlEvent(&e);
  ProcessMessages();
  Window_SetOwnModalActive(false);
  EXPECT_EQ(pauses, 1);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  Window_TranslateSdlEvent(&e);
  ProcessMessages();
  EXPECT_TRUE(GR_Window_IsActive());

  // Close: WM_CLOSE, WM_DESTROY, WM_QUIT; the pump stops at the quit and clears the run flag.
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  Window_TranslateSdlEvent(&e);
  Key(SDL_SCANCODE_A, SDLK_a, true);
  ProcessMessages();
  EXPECT_FALSE(g_RunGlobals.running);
}

// Running code pumps every 4096 branches, but asks the window system at most once a
// millisecond: within that, a waiting message stays queued; after it, it is dispatched. The
// virtual clock stands still while code runs, so under it every pump asks.
TEST_F(InputTest, CodePumpAsksAtMostOnceAMillisecond) {
  const bool wasVirtual = TestSeams_Get().virtualClock;
  TestSeams_ForTest().virtualClock = false;
  ProcessMessages();
  const uint64_t asked = Platform_MonotonicMicroseconds();
  Key(SDL_SCANCODE_A, SDLK_a, true);
  ProcessMessagesFromCode();
  IO_Update();
  if (Platform_MonotonicMicroseconds() - asked < 1000) EXPECT_FALSE(IO_KeyDown('A'));
  Platform_SleepMillisecondsReal(2);
  ProcessMessagesFromCode();
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('A'));

  TestSeams_ForTest().virtualClock = true;
  ProcessMessages();
  Key(SDL_SCANCODE_B, SDLK_b, true);
  ProcessMessagesFromCode();
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('B'));
  TestSeams_ForTest().virtualClock = wasVirtual;
}

TEST_F(InputTest, ClearEmptiesKeysButtonsAndString) {
  Text("abc");
  Key(SDL_SCANCODE_A, SDLK_a, true);
  Button(SDL_BUTTON_LEFT, true);
  Step();
  IO_Clear();
  EXPECT_EQ(Typed(), "");
  EXPECT_FALSE(IO_KeyDown('A'));
  EXPECT_EQ(IO_GetLastKey(), 0);
  EXPECT_FALSE(IO_ButtonDown(1, 0));
  Step();  // the raw state was cleared too
  EXPECT_FALSE(IO_KeyDown('A'));
  EXPECT_FALSE(IO_ButtonDown(1, 0));
}

// ---- Recording and playback ----

std::vector<InputStepState> RecordSteps(const std::string& path, int steps) {
  std::vector<InputStepState> states;
  IO_SetRecordFile(path.c_str(), false);
  IO_Init();
  for (int i = 0; i < steps; ++i) {
    if (i == 1) IO_OnKeyDown('R', false);
    if (i == 2) IO_OnChar(0xE9);
    if (i == 3) IO_OnButtonDown(1);
    if (i == 4) IO_OnKeyUp('R');
    IO_OnMouseMove(10 * i, 5 * i);
    IO_Update();
    states.push_back(IO_State().step);
  }
  IO_End();
  return states;
}

TEST_F(InputTest, PlaybackReplaysRecordedSteps) {
  std::string path = "input.rec";
  std::vector<InputStepState> recorded = RecordSteps(path, 6);
  IO_SetRecordFile(path.c_str(), true);
  IO_Init();
  // Live input during playback is ignored.
  IO_OnKeyDown('Q', false);
  for (const InputStepState& want : recorded) {
    IO_Update();
    EXPECT_TRUE(SameStep(want, IO_State().step));
    int32_t x, y;
    IO_GetPointer(0, &x, &y);
    EXPECT_EQ(x, want.mouseX);
  }
  // Past the end: held stays held, nothing new is pressed or released.
  IO_Update();
  EXPECT_TRUE(IO_ButtonDown(1, 0));
  EXPECT_FALSE(IO_ButtonPressed(1, 0));
  EXPECT_FALSE(IO_KeyDown('Q'));
}

TEST_F(InputTest, TruncatedPlaybackEndsAtLastWholeBlock) {
  std::string path = "short.rec";
  std::vector<InputStepState> recorded = RecordSteps(path, 3);
  // Two whole blocks and a torn third.
  ASSERT_EQ(truncate(path.c_str(), IO_RECORD_BLOCK_SIZE * 2 + 100), 0);
  IO_SetRecordFile(path.c_str(), true);
  IO_Init();
  IO_Update();
  IO_Update();
  EXPECT_TRUE(SameStep(recorded[1], IO_State().step));
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('R'));
  EXPECT_FALSE(IO_KeyPressed('R'));
}

TEST_F(InputTest, DecodedBlockStringIsTerminatedAndWithoutSurrogates) {
  uint8_t block[IO_RECORD_BLOCK_SIZE];
  std::memset(block, 'A', sizeof block);  // no terminator anywhere
  block[2 + 2 * 3] = 0x00;
  block[2 + 2 * 3 + 1] = 0xD8;  // a lone high surrogate as unit 3
  InputStepState st{};
  IO_DecodeBlock(block, &st);
  EXPECT_EQ(st.keyboardString[IO_STRING_MAX], 0);
  EXPECT_EQ(st.keyboardString[3], 0x4141);
  IO_State().step = st;
  EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1024u * 3);  // the surrogate dropped, the rest kept
  uint8_t again[IO_RECORD_BLOCK_SIZE];
  IO_EncodeBlock(st, again);
  EXPECT_EQ(std::memcmp(again + 2052, block + 2052, IO_RECORD_BLOCK_SIZE - 2052), 0);
}

TEST_F(InputTest, MissingPlaybackFileLeavesLiveInput) {
  IO_SetRecordFile("no-such-file.rec", true);
  IO_Init();
  EXPECT_FALSE(IO_State().playback);
  IO_OnKeyDown('Z', false);
  IO_Update();
  EXPECT_TRUE(IO_KeyPressed('Z'));
}

}  // namespace
