// Keyboard, mouse and legacy joystick built-ins. They read and write the step's input state;
// keyboard_check_direct, Num Lock and the key-press built-ins go to the window's keyboard, the
// joystick built-ins to the joystick at the moment of the call.
#include "core/builtin_result.h"
#include "core/registration_table.h"
#include "world/input_builtins.h"

#include <cmath>
#include <iterator>

#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "platform/joystick.h"
#include "platform/platform_clock.h"
#include "platform/window_events.h"
#include "world/io_input.h"
#include "world/io_mouse.h"
#include "world/main_window_proc.h"

namespace {

// The two instance parameters stay unnamed, so no routine written with this macro can depend on
// which instance called it.
#define INPUT_ROUTINE(name) void name(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args)

// An argument the script left out reads as 0.0 instead of reaching past the end of args.
// keyboard_check called without arguments therefore tests key 0.
double R(int argc, const ScriptValue* args, int i) { return i < argc ? args[i].real : 0.0; }
int32_t I(int argc, const ScriptValue* args, int i) { return qv::RoundToInt32(R(argc, args, i)); }

// Key 0: no key in the array; key 1: any key; 2..255 that key; anything else 0.
bool KeyTest(int32_t key, bool (*test)(int32_t)) {
  // Both special keys share one scan that stops at the first key that passes the test. With only
  // key 65 down, any becomes true at k = 65, so key 1 gives true and key 0 gives false.
  if (key == 0 || key == 1) {
    bool any = false;
    for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = test(k);
    return key == 0 ? !any : any;
  }
  // The range check comes first, so test is not called with a negative key or one past the key
  // array.
  return key >= 2 && key < IO_KEY_COUNT && test(key);
}

// Button 1..3 that button; -1 any of them; 0 none of them; anything else false.
bool ButtonTest(int32_t button, int32_t device, bool (*test)(int32_t, int32_t)) {
  // The device index is handed on unchecked; range handling for it is left to the IO functions
  // behind test.
  if (button >= 1 && button <= IO_MOUSE_BUTTONS) return test(button, device);
  if (button == -1 || button == 0) {
    // The three buttons are written out here, so a change of IO_MOUSE_BUTTONS has to be carried
    // into this line by hand.
    bool any = test(1, device) || test(2, device) || test(3, device);
    return button == -1 ? any : !any;
  }
  return false;
}

INPUT_ROUTINE(F_KeyboardCheck) { SetReal(result, KeyTest(I(argc, args, 0), IO_KeyDown)); }
INPUT_ROUTINE(F_KeyboardCheckPressed) { SetReal(result, KeyTest(I(argc, args, 0), IO_KeyPressed)); }
INPUT_ROUTINE(F_KeyboardCheckReleased) { SetReal(result, KeyTest(I(argc, args, 0), IO_KeyReleased)); }
// This one goes round KeyTest and the step's state, so keys 0 and 1 do not get their "none" and
// "any" meanings from this file; the number goes to the window as it is.
INPUT_ROUTINE(F_KeyboardCheckDirect) { SetReal(result, platform::Window_KeyDownAsync(I(argc, args, 0))); }

INPUT_ROUTINE(F_KeyboardGetNumlock) { SetReal(result, platform::Window_GetNumLock()); }

INPUT_ROUTINE(F_KeyboardSetNumlock) {
  // 0.5 is the line between off and on, so 0.4 turns the lock off and 1 turns it on.
  bool wanted = R(argc, args, 0) >= 0.5;
  // Nothing is sent when the lock already has the wanted state. Otherwise a script that sets it in
  // every step would flood the queue with key messages.
  if (platform::Window_GetNumLock() != wanted) {
    platform::Window_SetNumLock(wanted);
    // The down and up messages are posted after the state changes, so the game also sees a Num
    // Lock key stroke when the queue is next pumped.
    platform::Window_PostMessage(platform::WM_KEYDOWN, platform::VK_NUMLOCK, platform::KEY_EXTENDED_BIT);
    platform::Window_PostMessage(platform::WM_KEYUP, platform::VK_NUMLOCK, platform::KEY_EXTENDED_BIT);
  }
  SetReal(result, 0);
}

// A synthesized key reaches the game through the pump as a real one would: its character joins
// keyboard_string and keyboard_check_direct sees it down.
INPUT_ROUTINE(F_KeyboardKeyPress) {
  // The cast keeps the low eight bits, so 321 (256 + 65) presses key 65. Only the down half is
  // sent; the script has to send the release itself.
  platform::Window_SynthesizeKey(uint8_t(I(argc, args, 0)), true);
  SetReal(result, 0);
}

INPUT_ROUTINE(F_KeyboardKeyRelease) {
  platform::Window_SynthesizeKey(uint8_t(I(argc, args, 0)), false);
  SetReal(result, 0);
}

INPUT_ROUTINE(F_KeyboardSetMap) {
  IO_SetKeyMap(I(argc, args, 0), I(argc, args, 1));
  SetReal(result, 0);
}
INPUT_ROUTINE(F_KeyboardGetMap) { SetReal(result, IO_GetKeyMap(I(argc, args, 0))); }
INPUT_ROUTINE(F_KeyboardUnsetMap) {
  IO_ResetKeyMap();
  SetReal(result, 0);
}

INPUT_ROUTINE(F_KeyboardClear) {
  // Pumped before clearing, so that messages already waiting reach the input state and are cleared
  // with it. In the other order a press queued earlier would turn up again after the clear.
  ProcessMessages();
  IO_KeyClear(I(argc, args, 0));
  SetReal(result, 0);
}

// The mouse_* family is the device family fixed to device 0; both go through ButtonTest and so
// share its special button numbers.
INPUT_ROUTINE(F_MouseCheckButton) { SetReal(result, ButtonTest(I(argc, args, 0), 0, IO_ButtonDown)); }
INPUT_ROUTINE(F_MouseCheckButtonPressed) { SetReal(result, ButtonTest(I(argc, args, 0), 0, IO_ButtonPressed)); }
INPUT_ROUTINE(F_MouseCheckButtonReleased) { SetReal(result, ButtonTest(I(argc, args, 0), 0, IO_ButtonReleased)); }
INPUT_ROUTINE(F_MouseWheelUp) { SetReal(result, IO_WheelUp(0)); }
INPUT_ROUTINE(F_MouseWheelDown) { SetReal(result, IO_WheelDown(0)); }

INPUT_ROUTINE(F_MouseClear) {
  ProcessMessages();
  // The test for -1 uses the truncating conversion while the single-button path below rounds.
  // Button 0 has no "none" meaning here, unlike in ButtonTest.
  if (qv::TruncToInt32(R(argc, args, 0)) == -1) {
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_ButtonClear(b, 0);
  } else {
    IO_ButtonClear(I(argc, args, 0), 0);
  }
  SetReal(result, 0);
}

INPUT_ROUTINE(F_IoClear) {
  // As in the other clears, waiting messages are taken in first so that they do not survive the
  // clear.
  ProcessMessages();
  IO_Clear();
  SetReal(result, 0);
}

// Lets window messages in without ending the step, so a script loop that calls it can see input
// change while it runs.
INPUT_ROUTINE(F_IoHandle) {
  ProcessMessages();
  SetReal(result, 0);
}

INPUT_ROUTINE(F_Nothing) { SetReal(result, 0); }

// The waits block the game until a press arrives, and end when the run is told to stop.
INPUT_ROUTINE(F_KeyboardWait) {
  // The reset has to come before the first pump; after it, the reset could wipe out a press the
  // pump had just delivered.
  IO_SetLastKey(0);
  ProcessMessages();
  // The running test matters because the pump can also bring the request to stop; without it the
  // wait would go on with nobody left to press a key. The sleep keeps the loop from using a whole
  // processor and delays the answer to a press by roughly 50 ms at most.
  while (IO_GetRawLastKey() == 0 && g_RunGlobals.running) {
    Platform_SleepMillisecondsReal(50);
    ProcessMessages();
  }
  SetReal(result, 0);
}

INPUT_ROUTINE(F_MouseWait) {
  InputState& s = IO_State();
  // Both copies of device 0's last button are reset: the step's, and the raw one that belongs to
  // the live input. The loop below watches the raw value, because the step's state belongs to a
  // step that does not end while this routine blocks.
  s.step.lastButton[0] = 0;
  s.raw.lastButton = 0;
  ProcessMessages();
  while (IO_GetRawLastButton() == 0 && g_RunGlobals.running) {
    Platform_SleepMillisecondsReal(50);
    ProcessMessages();
  }
  SetReal(result, 0);
}

// ---- Device mouse (registered with the platform services) ----

INPUT_ROUTINE(F_DeviceMouseCheckButton) { SetReal(result, ButtonTest(I(argc, args, 1), I(argc, args, 0), IO_ButtonDown)); }
// Scripts pass the device first and the button second, while ButtonTest takes the button first,
// hence the swapped argument numbers.
INPUT_ROUTINE(F_DeviceMouseCheckButtonPressed) {
  SetReal(result, ButtonTest(I(argc, args, 1), I(argc, args, 0), IO_ButtonPressed));
}
INPUT_ROUTINE(F_DeviceMouseCheckButtonReleased) {
  SetReal(result, ButtonTest(I(argc, args, 1), I(argc, args, 0), IO_ButtonReleased));
}
INPUT_ROUTINE(F_DeviceMouseX) { SetReal(result, IO_MouseRoomX(I(argc, args, 0))); }
INPUT_ROUTINE(F_DeviceMouseY) { SetReal(result, IO_MouseRoomY(I(argc, args, 0))); }

// ---- Legacy joysticks: exactly 2 is the second, anything else the first ----

int32_t JoystickIndex(int argc, const ScriptValue* args) { return R(argc, args, 0) == 2.0 ? 1 : 0; }

// A stick counts as present when its position can be read; the position itself is thrown away.
INPUT_ROUTINE(F_JoystickExists) {
  platform::JoystickPosition p;
  SetReal(result, platform::Joystick_GetPosition(JoystickIndex(argc, args), &p));
}

// A stick whose capabilities cannot be read gives an empty name, and in the same way 0 axes, 0
// buttons and no hat in the routines below.
INPUT_ROUTINE(F_JoystickName) {
  platform::JoystickCaps c;
  SetText(result, platform::Joystick_GetCaps(JoystickIndex(argc, args), &c) ? c.name.c_str() : "");
}

INPUT_ROUTINE(F_JoystickAxes) {
  platform::JoystickCaps c;
  SetReal(result, platform::Joystick_GetCaps(JoystickIndex(argc, args), &c) ? c.axes : 0);
}

INPUT_ROUTINE(F_JoystickButtons) {
  platform::JoystickCaps c;
  SetReal(result, platform::Joystick_GetCaps(JoystickIndex(argc, args), &c) ? c.buttons : 0);
}

INPUT_ROUTINE(F_JoystickHasPov) {
  platform::JoystickCaps c;
  SetReal(result, platform::Joystick_GetCaps(JoystickIndex(argc, args), &c) && c.hats > 0);
}

INPUT_ROUTINE(F_JoystickCheckButton) {
  platform::JoystickPosition p;
  int32_t button = I(argc, args, 1);
  bool down = false;
  // The range check keeps the shift within 0..31, since shifting a 32-bit value further is
  // undefined. Button 3 is bit 2: with p.buttons = 4, (4 >> 2) & 1 gives 1.
  if (button >= 1 && button <= 32 && platform::Joystick_GetPosition(JoystickIndex(argc, args), &p))
    down = (p.buttons >> (button - 1)) & 1u;
  SetReal(result, down);
}

// Maps a raw axis to about -1..1: 0 gives -1, 32767 gives 0 and 65535 gives about 1.00003. Full
// deflection therefore goes slightly past 1.
double AxisValue(uint32_t p) { return double(float(p)) / 32767.0 - 1.0; }

// The shared body of the six axis routines; axis is the index into p.axes. An unreadable stick
// gives 0.0, the same as a centred one, so scripts need joystick_exists to tell them apart.
void JoystickAxis(ScriptValue& result, int argc, ScriptValue* args, int axis) {
  platform::JoystickPosition p;
  SetReal(result, platform::Joystick_GetPosition(JoystickIndex(argc, args), &p) ? AxisValue(p.axes[axis]) : 0.0);
}

INPUT_ROUTINE(F_JoystickXpos) { JoystickAxis(result, argc, args, 0); }
INPUT_ROUTINE(F_JoystickYpos) { JoystickAxis(result, argc, args, 1); }
INPUT_ROUTINE(F_JoystickZpos) { JoystickAxis(result, argc, args, 2); }
INPUT_ROUTINE(F_JoystickRpos) { JoystickAxis(result, argc, args, 3); }
INPUT_ROUTINE(F_JoystickUpos) { JoystickAxis(result, argc, args, 4); }
INPUT_ROUTINE(F_JoystickVpos) { JoystickAxis(result, argc, args, 5); }

INPUT_ROUTINE(F_JoystickPov) {
  platform::JoystickPosition p;
  double pov = -1;
  if (platform::Joystick_GetPosition(JoystickIndex(argc, args), &p)) {
    // The hat angle comes in hundredths of a degree, so 9000 becomes 90. A centred hat is 65535 in
    // the Windows joystick interface; that gives 655.35, which is over 360 and becomes -1, the
    // same answer as for an unreadable stick.
    pov = p.pov / 100.0;
    if (pov > 360.0) pov = -1;
  }
  SetReal(result, pov);
}

INPUT_ROUTINE(F_JoystickDirection) {
  platform::JoystickPosition p;
  if (!platform::Joystick_GetPosition(JoystickIndex(argc, args), &p)) {
    // 101 is what JoystickDirectionKey gives for a centred stick, so an unreadable stick looks
    // like one at rest.
    SetReal(result, 101);
    return;
  }
  SetReal(result, JoystickDirectionKey(p.axes[0], p.axes[1]));
}

// The input half of the interaction family, in registration order.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kInputFunctions[] = {
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"joystick_exists", F_JoystickExists, 1},
    {"joystick_direction", F_JoystickDirection, 1},
    {"joystick_name", F_JoystickName, 1},
    {"joystick_axes", F_JoystickAxes, 1},
    {"joystick_buttons", F_JoystickButtons, 1},
    {"joystick_has_pov", F_JoystickHasPov, 1},
    {"joystick_check_button", F_JoystickCheckButton, 2},
    {"joystick_xpos", F_JoystickXpos, 1},
    {"joystick_ypos", F_JoystickYpos, 1},
    {"joystick_zpos", F_JoystickZpos, 1},
    {"joystick_rpos", F_JoystickRpos, 1},
    {"joystick_upos", F_JoystickUpos, 1},
    {"joystick_vpos", F_JoystickVpos, 1},
    {"joystick_pov", F_JoystickPov, 1},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"io_handle", F_IoHandle, 0},
    {"device_mouse_dbclick_enable", F_Nothing, 0},
    {"keyboard_wait", F_KeyboardWait, 0},
    {"mouse_wait", F_MouseWait, 0},
};

constexpr BuiltinEntry kDeviceMouseFunctions[] = {
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
};

// The same five routines under their alias names. A routine added to or removed from the table
// above needs the same change here, or the two sets drift apart.
constexpr BuiltinEntry kDeviceMouseAliases[] = {
    {"Nimbic_MouseCheckButton", F_DeviceMouseCheckButton, 2},
    {"Nimbic_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
    {"Nimbic_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
    {"Nimbic_MouseX", F_DeviceMouseX, 1},
    {"Nimbic_MouseY", F_DeviceMouseY, 1},
};

}  // namespace

// The row comes from y, where small values mean up, and the column from x. Centred (32767, 32767)
// gives 100 + 1 = 101; fully left gives 100 + 0 = 100; up and right (65535, 0) gives 103 + 2 =
// 105. Values from 20000 to 44000 form the dead zone on both axes.
int32_t JoystickDirectionKey(uint32_t x, uint32_t y) {
  int32_t base = y <= 19999 ? 103 : y <= 44000 ? 100 : 97;
  int32_t column = x < 20000 ? 0 : x <= 44000 ? 1 : 2;
  return base + column;
}

void InitInputFunctions() { Builtin_RegisterAll(kInputFunctions); }

void InitDeviceMouseFunctions(bool aliases) {
  // One call registers one of the two sets, not both. The explicit span gives both branches a
  // common type even if the tables come to differ in length.
  Builtin_RegisterAll(aliases ? std::span<const BuiltinEntry>(kDeviceMouseAliases) : kDeviceMouseFunctions);
}
