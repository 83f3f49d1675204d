// The input state of the game. The window procedure writes the raw state at any moment; at the
// start of each step IO_Update copies it into the step state, which the built-ins, the built-in
// variables and the keyboard and mouse event stages read. The step state is also the unit of
// input recording ("-record") and playback ("-playback").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/joystick.h"

class IBuffer;
class IniFile;

constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_STRING_UNITS = 1025;  // 1024 characters and the terminating 0
constexpr int32_t IO_STRING_MAX = 1024;
constexpr int32_t IO_MOUSE_DEVICES = 5;
constexpr int32_t IO_MOUSE_BUTTONS = 3;
constexpr int32_t IO_TOUCH_POINTS = 128;
constexpr int32_t IO_VIRTUAL_KEY_SLOTS = 128;
constexpr int32_t IO_VIRTUAL_KEY_SAVE_TAG = 851;
constexpr int32_t IO_RECORD_BLOCK_SIZE = 2939;

// What the game sees during a step; also one recorded block.
struct InputStepState {
  uint16_t lastChar;
  uint16_t keyboardString[IO_STRING_UNITS];
  int32_t lastKey;
  int32_t currentKey;
  uint8_t keysHeld[IO_KEY_COUNT];
  uint8_t keysReleased[IO_KEY_COUNT];
  uint8_t keysPressed[IO_KEY_COUNT];
  int32_t lastButton[IO_MOUSE_DEVICES];
  int32_t currentButton[IO_MOUSE_DEVICES];
  // Entry device * 3 + button - 1.
  uint8_t buttonsHeld[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS];
  uint8_t buttonsReleased[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS];
  uint8_t buttonsPressed[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS];
  uint8_t wheelUp[IO_MOUSE_DEVICES];
  uint8_t wheelDown[IO_MOUSE_DEVICES];
  int32_t cursorScreenX, cursorScreenY;
  int32_t mouseX, mouseY;  // device 0, window client pixels
};

// What the window procedure writes between steps.
struct InputRawState {
  uint8_t keysHeld[IO_KEY_COUNT];
  uint8_t keysPressed[IO_KEY_COUNT];
  uint8_t keysReleased[IO_KEY_COUNT];
  int32_t currentKey, lastKey;
  uint16_t lastChar;
  uint16_t keyboardString[IO_STRING_UNITS];
  int32_t stringLength;
  int32_t mouseX, mouseY;
  int32_t currentButton, lastButton;
  uint8_t buttonsHeld[IO_MOUSE_BUTTONS], buttonsPressed[IO_MOUSE_BUTTONS], buttonsReleased[IO_MOUSE_BUTTONS];
  uint8_t wheelUp, wheelDown;
};

struct TouchPoint {
  uint32_t flags;  // top bit: a new touch
  int32_t x, y;
  int32_t reserved[2];
};

struct VirtualKeySlot {
  int16_t flags;  // bit 0 active, bit 1 visible
  int16_t index;
  int32_t x, y, right, bottom, width, height, u, v;
  int32_t key;     // 0..255; 0: acts as a mouse button
  int32_t button;  // 1..3
};

// Calls out of the input update into other areas, filled at start-up.
struct InputHooks {
  void (*pollGamepads)() = nullptr;     // each step without playback
  void (*releaseGamepads)() = nullptr;  // at IO_End
  // The GUI size of the display (-1 in a dimension: the window's client size).
  void (*guiSize)(int32_t* width, int32_t* height) = nullptr;
  // Reads joystick `index` for the joystick events (null: the platform's joysticks).
  bool (*readJoystick)(int32_t index, platform::JoystickPosition* out) = nullptr;
};

struct InputState {
  InputRawState raw;
  InputStepState step;
  int32_t pointerX[IO_MOUSE_DEVICES];  // device pointers, window client pixels
  int32_t pointerY[IO_MOUSE_DEVICES];
  int32_t keyMap[IO_KEY_COUNT];
  TouchPoint touch[IO_TOUCH_POINTS];
  bool snapshotTaken;
  // Recording and playback.
  std::string recordFileName;
  bool recording, playback;
  bool playbackEnded;
  FILE* recordFile;
  // Virtual keys.
  int32_t virtualKeyCount;  // slots in the table
  VirtualKeySlot virtualKeys[IO_VIRTUAL_KEY_SLOTS];
  std::string virtualKeyTexture;
  uint32_t virtualKeyBits;  // of the previous step
  InputHooks hooks;
};

InputState& IO_State();
// The state a new world starts from: keys map to themselves, every virtual-key slot numbered.
void IO_InitState(InputState* state);

// Window side.
void IO_OnKeyDown(int32_t key, bool repeat);
void IO_OnKeyUp(int32_t key);
void IO_OnChar(uint16_t unit);
void IO_OnButtonDown(int32_t button);
void IO_OnButtonUp(int32_t button);
void IO_OnWheelUp();
void IO_OnWheelDown();
void IO_OnMouseMove(int32_t x, int32_t y);

// Step side.
// Command line "-record FILE" / "-playback FILE": remembered for IO_Init.
void IO_SetRecordFile(const char* fileName, bool playback);
void IO_SetHooks(const InputHooks& hooks);
// The GUI size set by display_set_gui_size; a dimension below 0 takes the window's.
void IO_GuiSize(int32_t windowWidth, int32_t windowHeight, int32_t* width, int32_t* height);
void IO_Init();
void IO_Update();
void IO_TakeInputSnapshot();
void IO_Clear();
void IO_End();
void IO_RecordFrame();
void IO_PlaybackFrame();
// The recorded block of a step state, and back. Decoding sanitises the string: unit 1024 is 0
// and surrogate units are dropped.
void IO_EncodeBlock(const InputStepState& state, uint8_t out[IO_RECORD_BLOCK_SIZE]);
void IO_DecodeBlock(const uint8_t in[IO_RECORD_BLOCK_SIZE], InputStepState* state);

// Queries and setters of the built-ins. Every index is checked against its range.
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
void IO_KeyClear(int32_t key);
void IO_KeyClearAll();
int32_t IO_GetLastKey();
int32_t IO_GetCurrentKey();
int32_t IO_GetLastChar();
int32_t IO_GetRawLastKey();
void IO_SetLastKey(int32_t code);
void IO_SetCurrentKey(int32_t code);
void IO_SetLastChar(int32_t byte);
// The step's keyboard string as UTF-8 (valid until the next call).
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* utf8);
bool IO_ButtonDown(int32_t button, int32_t device);
bool IO_ButtonPressed(int32_t button, int32_t device);
bool IO_ButtonReleased(int32_t button, int32_t device);
void IO_ButtonClear(int32_t button, int32_t device);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
int32_t IO_GetRawLastButton();
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t code);
void IO_ResetKeyMap();
// Window client position of a mouse device (false for a device out of range).
bool IO_GetPointer(int32_t device, int32_t* x, int32_t* y);
// The raw mouse position the window procedure last recorded.
int32_t IO_GetWindowMouseX();
int32_t IO_GetWindowMouseY();

// Virtual keys.
int32_t IO_FindFreeVirtualKey();  // -1 when none
void IO_DeleteVirtualKey(int32_t index);
void IO_DeleteAllVirtualKeys();
void IO_WriteVirtualKeys(IBuffer* buffer);
// False (nothing changed) for a record that is not whole and valid.
bool IO_ReadVirtualKeys(IBuffer* buffer);
// The same record read aside and applied later (saved games check everything first).
struct VirtualKeyTable {
  int32_t count = 0;
  VirtualKeySlot slots[IO_VIRTUAL_KEY_SLOTS] = {};
};
bool IO_ParseVirtualKeys(IBuffer* buffer, VirtualKeyTable* out);
void IO_ApplyVirtualKeys(const VirtualKeyTable& table);
int32_t IO_LoadVirtualButtons(IniFile* ini);
void IO_UpdateVirtualKeys();
void IO_DrawVirtualKeys();
