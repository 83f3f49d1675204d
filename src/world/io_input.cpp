/*
 * Keeps keyboard, mouse and wheel input in two copies within the world state. The window callbacks
 * write the raw copy whenever events arrive; once per step IO_Update moves it into the step copy,
 * or plays back a recorded frame instead, and most queries read the step copy so that answers hold
 * still during a step. Held flags are levels that persist, while pressed and released flags last
 * one step. Setters that must outlive the next snapshot therefore write both copies. IO_Init opens
 * the record file chosen by IO_SetRecordFile, and IO_End closes it.
 */
#include "world/io_input.h"
#include "world/world_state.h"

#include <cstring>

#include "platform/display.h"
#include "platform/file_system.h"
#include "platform/utf8_decode.h"
#include "platform/window.h"

namespace {

bool KeyInRange(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
bool ButtonInRange(int32_t button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }
bool DeviceInRange(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }
// Buttons count from 1, and each device has its own run of IO_MOUSE_BUTTONS entries. Both
// arguments must be checked first.
int32_t ButtonEntry(int32_t button, int32_t device) { return device * IO_MOUSE_BUTTONS + button - 1; }

// The code a window key lands on; -1 when the key or its mapped code is out of range.
int32_t MappedCode(int32_t key) {
  if (!KeyInRange(key)) return -1;
  int32_t code = IO_State().keyMap[key];
  // IO_SetKeyMap stores any code, so the result is checked here before it is used as an index.
  return KeyInRange(code) ? code : -1;
}

// Stops at IO_STRING_MAX even when no terminating zero is found.
int32_t StringLength(const uint16_t* units) {
  int32_t n = 0;
  while (n < IO_STRING_MAX && units[n] != 0) ++n;
  return n;
}

// The step arrays hold all devices and are cleared entry by entry; the raw arrays hold only device
// 0's buttons and can be wiped whole.
void ClearButtonsOfDevice0(InputState& s) {
  s.step.currentButton[0] = s.step.lastButton[0] = 0;
  s.step.wheelUp[0] = s.step.wheelDown[0] = 0;
  for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
    int32_t e = ButtonEntry(b, 0);
    s.step.buttonsHeld[e] = s.step.buttonsPressed[e] = s.step.buttonsReleased[e] = 0;
  }
  s.raw.currentButton = s.raw.lastButton = 0;
  s.raw.wheelUp = s.raw.wheelDown = 0;
  std::memset(s.raw.buttonsHeld, 0, sizeof s.raw.buttonsHeld);
  std::memset(s.raw.buttonsPressed, 0, sizeof s.raw.buttonsPressed);
  std::memset(s.raw.buttonsReleased, 0, sizeof s.raw.buttonsReleased);
}

}  // namespace

void IO_InitState(InputState* state) {
  for (int32_t i = 0; i < IO_KEY_COUNT; ++i) state->keyMap[i] = i;
  state->virtualKeyCount = IO_VIRTUAL_KEY_SLOTS;
  for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) state->virtualKeys[i].index = int16_t(i);
}

InputState& IO_State() { return World_State().input; }

void IO_GuiSize(int32_t windowWidth, int32_t windowHeight, int32_t* width, int32_t* height) {
  *width = *height = -1;
  if (IO_State().hooks.guiSize) IO_State().hooks.guiSize(width, height);
  // The hook may fill in one size, both or neither; whatever is still negative falls back to the
  // window's.
  if (*width < 0) *width = windowWidth;
  if (*height < 0) *height = windowHeight;
}

// ---- Window side ----

void IO_OnKeyDown(int32_t key, bool repeat) {
  int32_t code = MappedCode(key);
  if (code < 0) return;
  InputRawState& r = IO_State().raw;
  r.lastKey = code;
  r.currentKey = code;
  // Auto-repeat never counts as a new press. It does set the held flag below, so a key cleared by
  // IO_KeyClear while still down reads as held again, without a press.
  if (r.keysHeld[code] == 0 && !repeat) r.keysPressed[code] = 1;
  r.keysHeld[code] = 1;
}

void IO_OnKeyUp(int32_t key) {
  int32_t code = MappedCode(key);
  if (code < 0) return;
  InputRawState& r = IO_State().raw;
  // With A held and then B pressed, releasing A leaves B as the current key.
  if (code == r.currentKey) r.currentKey = 0;
  // A press not yet copied to a step stays: a tap inside one frame is one press and one release.
  r.keysHeld[code] = 0;
  r.keysReleased[code] = 1;
}

void IO_OnChar(uint16_t unit) {
  InputRawState& r = IO_State().raw;
  r.lastChar = unit;
  // Surrogates would make the string invalid UTF-8: characters beyond U+FFFF never enter it.
  if (unit >= 0xD800 && unit <= 0xDFFF) return;
  // A full string starts again from its last character, leaving room for the new unit and its
  // terminator.
  if (r.stringLength >= IO_STRING_MAX - 1) {
    uint16_t last = r.keyboardString[r.stringLength - 1];
    std::memset(r.keyboardString, 0, sizeof r.keyboardString);
    r.keyboardString[0] = last;
    r.stringLength = 1;
  }
  // Backspace removes the last unit and does nothing on an empty string.
  if (unit == 8) {
    if (r.stringLength > 0) r.keyboardString[--r.stringLength] = 0;
    return;
  }
  // Other control characters update lastChar above but are not added to the string.
  if (unit < 32) return;
  r.keyboardString[r.stringLength++] = unit;
  r.keyboardString[r.stringLength] = 0;
}

void IO_OnButtonDown(int32_t button) {
  if (!ButtonInRange(button)) return;
  InputRawState& r = IO_State().raw;
  r.lastButton = button;
  r.currentButton = button;
  // Only the change from up to down is a press; a second down event without a release adds none.
  if (r.buttonsHeld[button - 1] == 0) r.buttonsPressed[button - 1] = 1;
  r.buttonsHeld[button - 1] = 1;
}

void IO_OnButtonUp(int32_t button) {
  if (!ButtonInRange(button)) return;
  InputRawState& r = IO_State().raw;
  r.currentButton = 0;
  r.buttonsHeld[button - 1] = 0;  // a click inside one frame keeps its press, as a key tap does
  r.buttonsReleased[button - 1] = 1;
}

// A flag, not a count: several notches within one step are reported as one.
void IO_OnWheelUp() { IO_State().raw.wheelUp = 1; }
void IO_OnWheelDown() { IO_State().raw.wheelDown = 1; }

void IO_OnMouseMove(int32_t x, int32_t y) {
  IO_State().raw.mouseX = x;
  IO_State().raw.mouseY = y;
}

// ---- Step side ----

void IO_SetHooks(const InputHooks& hooks) { IO_State().hooks = hooks; }

// Must run once per step, before anything asks for input. The one-step flags are cleared first
// because the snapshot merges into them with OR and would otherwise keep old presses.
void IO_Update() {
  InputState& s = IO_State();
  std::memset(s.step.keysPressed, 0, sizeof s.step.keysPressed);
  std::memset(s.step.keysReleased, 0, sizeof s.step.keysReleased);
  std::memset(s.step.buttonsPressed, 0, sizeof s.step.buttonsPressed);
  std::memset(s.step.buttonsReleased, 0, sizeof s.step.buttonsReleased);
  std::memset(s.step.wheelUp, 0, sizeof s.step.wheelUp);
  std::memset(s.step.wheelDown, 0, sizeof s.step.wheelDown);
  // Playback replaces the live sources entirely: no snapshot, gamepad poll or virtual key update
  // happens in that step.
  if (s.playback) {
    IO_PlaybackFrame();
  } else {
    IO_TakeInputSnapshot();
    if (s.hooks.pollGamepads) s.hooks.pollGamepads();
    IO_UpdateVirtualKeys();
  }
  // Comes last, after the live sources have all added to the step.
  if (s.recording) IO_RecordFrame();
}

void IO_TakeInputSnapshot() {
  InputState& s = IO_State();
  InputRawState& r = s.raw;
  InputStepState& t = s.step;
  // The first snapshot fills the raw copy from the step copy. The code below overwrites the step
  // copy from the raw one, so values already in the step copy would otherwise be lost.
  if (!s.snapshotTaken) {
    s.snapshotTaken = true;
    r.lastChar = t.lastChar;
    std::memcpy(r.keyboardString, t.keyboardString, sizeof r.keyboardString);
    r.keyboardString[IO_STRING_MAX] = 0;
    r.stringLength = StringLength(r.keyboardString);
    r.mouseX = t.mouseX;
    r.mouseY = t.mouseY;
    std::memcpy(r.keysHeld, t.keysHeld, sizeof r.keysHeld);
    r.currentKey = t.currentKey;
    r.lastKey = t.lastKey;
    r.currentButton = t.currentButton[0];
    r.lastButton = t.lastButton[0];
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) r.buttonsHeld[b - 1] = t.buttonsHeld[ButtonEntry(b, 0)];
  }
  int cx = 0, cy = 0;
  // The pointer's screen position is read only once the window (and so the display) exists.
  if (platform::Window_Exists() && platform::Display_GetCursorPosition(&cx, &cy)) {
    t.cursorScreenX = cx;
    t.cursorScreenY = cy;
  }
  t.lastChar = r.lastChar;
  std::memcpy(t.keyboardString, r.keyboardString, sizeof t.keyboardString);
  t.mouseX = s.pointerX[0] = r.mouseX;
  t.mouseY = s.pointerY[0] = r.mouseY;
  // Held flags are replaced because they are levels, while presses and releases are merged below.
  // A key tapped between two steps arrives as not held, but both pressed and released.
  std::memcpy(t.keysHeld, r.keysHeld, sizeof t.keysHeld);
  t.currentKey = r.currentKey;
  t.lastKey = r.lastKey;
  for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
    t.keysPressed[k] |= r.keysPressed[k];
    t.keysReleased[k] |= r.keysReleased[k];
  }
  t.currentButton[0] = r.currentButton;
  t.lastButton[0] = r.lastButton;
  for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
    int32_t e = ButtonEntry(b, 0);
    t.buttonsHeld[e] = r.buttonsHeld[b - 1];
    t.buttonsPressed[e] |= r.buttonsPressed[b - 1];
    t.buttonsReleased[e] |= r.buttonsReleased[b - 1];
  }
  t.wheelUp[0] = r.wheelUp;
  t.wheelDown[0] = r.wheelDown;
  // Cleared once handed over, so a press reaches exactly one step. The raw held flags stay, as
  // only a release or an explicit clear ends them.
  std::memset(r.keysPressed, 0, sizeof r.keysPressed);
  std::memset(r.keysReleased, 0, sizeof r.keysReleased);
  std::memset(r.buttonsPressed, 0, sizeof r.buttonsPressed);
  std::memset(r.buttonsReleased, 0, sizeof r.buttonsReleased);
  r.wheelUp = r.wheelDown = 0;
}

void IO_Clear() {
  InputState& s = IO_State();
  // Whole strings are cleared: the units past the end are recorded too.
  std::memset(s.step.keyboardString, 0, sizeof s.step.keyboardString);
  std::memset(s.raw.keyboardString, 0, sizeof s.raw.keyboardString);
  s.raw.stringLength = 0;
  IO_KeyClearAll();
  ClearButtonsOfDevice0(s);
}

void IO_Init() {
  InputState& s = IO_State();
  std::memset(s.touch, 0, sizeof s.touch);
  // Clears strings, keys and device 0's buttons in both copies, so input from before the restart
  // is not seen after it.
  IO_Clear();
  IO_ResetKeyMap();
  // A stream left from an earlier call is closed before a new one may be opened.
  if (s.recordFile != nullptr) {
    platform::Stream_Close(s.recordFile);
    s.recordFile = nullptr;
  }
  s.playbackEnded = false;
  if ((s.recording || s.playback) && !s.recordFileName.empty()) {
    // Playback wins when both are set, and the mode below follows from it: reading for playback, a
    // new file for recording.
    if (s.playback) s.recording = false;
    s.recordFile = platform::Stream_Open(s.recordFileName.c_str(), s.playback ? "rb" : "w+b");
    if (s.recordFile != nullptr) platform::Stream_SetUnbuffered(s.recordFile);
  }
  // A file that cannot be opened leaves recording and playback without effect.
  if (s.recordFile == nullptr) s.recording = s.playback = false;
  // The options file may have filled slots already; only the slot numbers are (re)set here.
  for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) s.virtualKeys[i].index = int16_t(i);
}

// Only stores the name and the mode; the file is opened in IO_Init, so this has to be called
// before it. A null name is stored as an empty one, for which IO_Init opens nothing.
void IO_SetRecordFile(const char* fileName, bool playback) {
  InputState& s = IO_State();
  s.recordFileName = fileName ? fileName : "";
  s.playback = playback;
  s.recording = !playback;
}

void IO_End() {
  InputState& s = IO_State();
  if (s.hooks.releaseGamepads) s.hooks.releaseGamepads();
  if (s.recordFile != nullptr) platform::Stream_Close(s.recordFile);
  s.recordFile = nullptr;
  // Both flags drop with the stream, so a later IO_Update neither plays nor records.
  s.recording = s.playback = false;
  IO_DeleteAllVirtualKeys();
}

// ---- Queries and setters ----

bool IO_KeyDown(int32_t key) { return KeyInRange(key) && IO_State().step.keysHeld[key] != 0; }
// True only during the step in which the press arrived, since the next IO_Update clears the flag.
bool IO_KeyPressed(int32_t key) { return KeyInRange(key) && IO_State().step.keysPressed[key] != 0; }
bool IO_KeyReleased(int32_t key) { return KeyInRange(key) && IO_State().step.keysReleased[key] != 0; }

void IO_KeyClear(int32_t key) {
  if (!KeyInRange(key)) return;
  InputState& s = IO_State();
  s.step.keysHeld[key] = s.step.keysPressed[key] = s.step.keysReleased[key] = 0;
  // The raw copy is cleared as well; otherwise the next snapshot would bring the held flag back.
  s.raw.keysHeld[key] = s.raw.keysPressed[key] = s.raw.keysReleased[key] = 0;
}

void IO_KeyClearAll() {
  InputState& s = IO_State();
  s.step.lastKey = s.step.currentKey = 0;
  s.step.lastChar = 0;
  s.raw.lastKey = s.raw.currentKey = 0;
  s.raw.lastChar = 0;
  std::memset(s.step.keysHeld, 0, sizeof s.step.keysHeld);
  std::memset(s.step.keysPressed, 0, sizeof s.step.keysPressed);
  std::memset(s.step.keysReleased, 0, sizeof s.step.keysReleased);
  std::memset(s.raw.keysHeld, 0, sizeof s.raw.keysHeld);
  std::memset(s.raw.keysPressed, 0, sizeof s.raw.keysPressed);
  std::memset(s.raw.keysReleased, 0, sizeof s.raw.keysReleased);
}

int32_t IO_GetLastKey() { return IO_State().step.lastKey; }
int32_t IO_GetCurrentKey() { return IO_State().step.currentKey; }
int32_t IO_GetLastChar() { return IO_State().step.lastChar; }
int32_t IO_GetRawLastKey() { return IO_State().raw.lastKey; }

void IO_SetLastKey(int32_t code) {
  if (!KeyInRange(code)) return;
  InputState& s = IO_State();
  s.step.lastKey = s.raw.lastKey = code;
  // The next snapshot then reports no current key unless another key goes down first.
  s.raw.currentKey = 0;
}

void IO_SetCurrentKey(int32_t code) {
  // Written to the step copy only, so the next snapshot replaces it with the raw value.
  if (KeyInRange(code)) IO_State().step.currentKey = code;
}

void IO_SetLastChar(int32_t byte) {
  // The byte is sign-extended: 0x41 stays 0x0041, but 0xE9 becomes 0xFFE9.
  uint16_t unit = uint16_t(int16_t(int8_t(uint8_t(byte))));
  IO_State().step.lastChar = IO_State().raw.lastChar = unit;
}

// Encodes the string as UTF-8 into one shared buffer. The next call overwrites it, so a caller
// that keeps the text must copy it.
const char* IO_GetKeyboardString() {
  // Room for every unit as three bytes and the terminator.
  static char text[IO_STRING_MAX * 3 + 1];
  const uint16_t* units = IO_State().step.keyboardString;
  char* out = text;
  for (int32_t i = 0; i < IO_STRING_MAX && units[i] != 0; ++i) {
    uint32_t c = units[i];
    // One byte below 0x80, two below 0x800, otherwise three: 0xE9 becomes C3 A9 and 0x20AC becomes
    // E2 82 AC.
    if (c < 0x80) {
      *out++ = char(c);
    } else if (c < 0x800) {
      *out++ = char(0xC0 | (c >> 6));
      *out++ = char(0x80 | (c & 0x3F));
    } else {
      *out++ = char(0xE0 | (c >> 12));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
    }
  }
  *out = 0;
  return text;
}

void IO_SetKeyboardString(const char* utf8) {
  InputState& s = IO_State();
  int32_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
  while (*p != 0 && n < IO_STRING_MAX) {
    uint32_t c = 0;
    // A character that cannot be decoded is left out. The loop relies on the decoder moving p
    // forward even when it returns false.
    if (!Utf8_NextBmpChar(&p, &c) || c == 0) continue;
    s.step.keyboardString[n++] = uint16_t(c);
  }
  // The rest of the array is zeroed too, so no units of a longer earlier string remain behind the
  // new one.
  for (int32_t i = n; i < IO_STRING_UNITS; ++i) s.step.keyboardString[i] = 0;
  s.raw.stringLength = n;
  // Copied to the raw side so that the next snapshot keeps this text and typing continues after
  // it.
  std::memcpy(s.raw.keyboardString, s.step.keyboardString, sizeof s.raw.keyboardString);
}

bool IO_ButtonDown(int32_t button, int32_t device) {
  // The range checks must come first: they guard the array index in the last operand.
  return ButtonInRange(button) && DeviceInRange(device) && IO_State().step.buttonsHeld[ButtonEntry(button, device)];
}
bool IO_ButtonPressed(int32_t button, int32_t device) {
  return ButtonInRange(button) && DeviceInRange(device) && IO_State().step.buttonsPressed[ButtonEntry(button, device)];
}
bool IO_ButtonReleased(int32_t button, int32_t device) {
  return ButtonInRange(button) && DeviceInRange(device) &&
         IO_State().step.buttonsReleased[ButtonEntry(button, device)];
}

void IO_ButtonClear(int32_t button, int32_t device) {
  if (!ButtonInRange(button) || !DeviceInRange(device)) return;
  InputState& s = IO_State();
  int32_t e = ButtonEntry(button, device);
  s.step.buttonsHeld[e] = s.step.buttonsPressed[e] = s.step.buttonsReleased[e] = 0;
  // Only device 0 has raw buttons, so other devices are cleared in the step copy alone.
  if (device == 0) s.raw.buttonsHeld[button - 1] = s.raw.buttonsPressed[button - 1] = s.raw.buttonsReleased[button - 1] = 0;
}

int32_t IO_GetMouseButton(int32_t device) { return DeviceInRange(device) ? IO_State().step.currentButton[device] : 0; }
int32_t IO_GetMouseLastButton(int32_t device) { return DeviceInRange(device) ? IO_State().step.lastButton[device] : 0; }
int32_t IO_GetRawLastButton() { return IO_State().raw.lastButton; }

void IO_SetMouseButton(int32_t button, int32_t device) {
  // For device 0 this lasts until the next snapshot, which copies the raw button over it.
  if (ButtonInRange(button) && DeviceInRange(device)) IO_State().step.currentButton[device] = button;
}

void IO_SetMouseLastButton(int32_t button, int32_t device) {
  if (ButtonInRange(button) && DeviceInRange(device)) IO_State().step.lastButton[device] = button;
}

bool IO_WheelUp(int32_t device) { return DeviceInRange(device) && IO_State().step.wheelUp[device] != 0; }
bool IO_WheelDown(int32_t device) { return DeviceInRange(device) && IO_State().step.wheelDown[device] != 0; }

// A key out of range is returned as it is, as if mapped to itself.
int32_t IO_GetKeyMap(int32_t key) { return KeyInRange(key) ? IO_State().keyMap[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t code) {
  // The code is not checked. Mapping a key to -1 makes MappedCode reject it, which switches the
  // key off.
  if (KeyInRange(key)) IO_State().keyMap[key] = code;
}

void IO_ResetKeyMap() {
  for (int32_t i = 0; i < IO_KEY_COUNT; ++i) IO_State().keyMap[i] = i;
}

bool IO_GetPointer(int32_t device, int32_t* x, int32_t* y) {
  // On false the outputs are left untouched, so the caller must test the result before using them.
  if (!DeviceInRange(device)) return false;
  *x = IO_State().pointerX[device];
  *y = IO_State().pointerY[device];
  return true;
}

// Reads the raw copy, so it gives the latest reported position even between two steps, unlike
// IO_GetPointer.
int32_t IO_GetWindowMouseX() { return IO_State().raw.mouseX; }
int32_t IO_GetWindowMouseY() { return IO_State().raw.mouseY; }
