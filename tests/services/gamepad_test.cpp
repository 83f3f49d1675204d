// Gamepads: the pad's button and axis rules, and pads read from a virtual game controller.
#include <SDL.h>
#include <gtest/gtest.h>

#include "core/error_report.h"
#include "services/gamepad.h"
#include "support/builtin_call.h"

namespace {

using qvtest::Val;

// Checks gamepad code at two levels. The first tests use the mapping functions and a hand-fed
// CGamepad, so expected values follow from plain arithmetic. The later ones attach a virtual SDL
// controller, whose inputs reach the built-ins through Gamepad_Update. Registration of the
// built-ins and the settings of each pad slot are shared by the whole process, so the start-up
// test skips itself if registration has already happened, and the fixture registers only when
// needed.
constexpr int32_t gp_face1 = 32769, gp_face4 = 32772, gp_shoulderl = 32773, gp_shoulderlb = 32775,
                  gp_select = 32777, gp_start = 32778, gp_padu = 32781, gp_padr = 32784, gp_axislh = 32785,
                  gp_axislv = 32786, gp_axisrv = 32788;

// Constants map to pad indices, while small numbers and side-coded values such as 0x3001 pass
// through unchanged. Constants that are no button, such as gp_axislh or 40000, give 0, which is
// also the index of gp_padu.
TEST(Gamepad, ButtonAndAxisMapping) {
  struct Case {
    int32_t value, button;
  } buttons[] = {{gp_face1, 12}, {gp_face4, 15}, {gp_shoulderl, 8}, {gp_shoulderlb, 10}, {gp_select, 5},
                 {gp_start, 4},  {gp_padu, 0},   {gp_padr, 3},      {gp_axislh, 0},      {40000, 0},
                 {7, 7},         {0x3001, 0x3001}};
  for (const Case& c : buttons) EXPECT_EQ(Gamepad_MapButton(c.value), c.button) << c.value;
  EXPECT_EQ(Gamepad_MapAxis(gp_axislh), 0);
  // The vertical axes carry the 0x8000 bit along with their index (1 and 3); AxisValue reads that
  // bit as a request to flip the sign.
  EXPECT_EQ(Gamepad_MapAxis(gp_axislv), 0x8001);
  EXPECT_EQ(Gamepad_MapAxis(gp_axisrv), 0x8003);
  EXPECT_EQ(Gamepad_MapAxis(33000), 0);
}

TEST(Gamepad, DeadZoneThresholdAndAxisSides) {
  CGamepad pad(16, 4);
  pad.SetConnected(true);
  float buttons[16] = {};
  float axes[4] = {-0.3f, 0.6f, 0, 0};
  buttons[3] = 0.7f;
  pad.Update(buttons, axes);
  // Set after Update, yet it still shapes the results below: the dead zone is applied when an axis
  // is read, not when the state is stored.
  pad.deadZone = 0.2f;
  // What lies beyond the dead zone is stretched back to the full range: (-0.3 + 0.2) / (1 - 0.2) =
  // -0.125.
  EXPECT_NEAR(pad.AxisValue(0), -0.125f, 1e-6);
  // Axis 1 holds 0.6, so (0.6 - 0.2) / 0.8 = 0.5, and the 0x8000 bit makes it -0.5.
  EXPECT_NEAR(pad.AxisValue(0x8001), -0.5f, 1e-6);
  // An axis side read as a button ignores the dead zone: the full 0.3 comes back, not 0.125.
  EXPECT_NEAR(pad.ButtonValue(0x3000), 0.3f, 1e-6);  // axis 0, negative side
  EXPECT_EQ(pad.ButtonValue(0x1000), 0.0f);          // positive side of a negative axis
  // The comparison includes the threshold itself, so 0.3 against 0.3 counts as down. It is also
  // made at reading time, which is why raising the threshold to 0.5 releases the button without
  // another Update.
  pad.threshold = 0.3f;
  EXPECT_TRUE(pad.ButtonDown(0x3000));
  EXPECT_TRUE(pad.ButtonPressed(0x3000));
  pad.threshold = 0.5f;
  EXPECT_FALSE(pad.ButtonDown(0x3000));
  // Out-of-range indices read nothing.
  for (int32_t i : {-1, 16, 0x1009, 0x3007, 99999}) {
    EXPECT_FALSE(pad.ButtonDown(i)) << i;
    EXPECT_EQ(pad.ButtonValue(i), 0.0f) << i;
  }
  EXPECT_EQ(pad.AxisValue(4), 0.0f);
  // For AxisValue 0x1000 marks a button index, whereas for ButtonValue it marks the positive side
  // of an axis. Button 3 was set to 0.7, and no dead zone is taken off.
  EXPECT_NEAR(pad.AxisValue(0x1003), 0.7f, 1e-6);  // a button read as an axis
  // Index 0x20 is button 32, beyond the 16 this pad has.
  EXPECT_EQ(pad.AxisValue(0x1020), 0.0f);
  // Each motor strength is clamped to 0..1 separately.
  pad.SetVibration(-2, 3);
  EXPECT_EQ(pad.vibrationLeft, 0.0f);
  EXPECT_EQ(pad.vibrationRight, 1.0f);
}

// Registration leaves the joystick back end stopped (it is slow to start); the first question
// about pads starts it.
TEST(Gamepad, BackEndStartsAtTheFirstQuestion) {
  // The check that SDL's controller subsystem is stopped only means something before any pad
  // question has been asked in this process.
  if (qvtest::BuiltinId("gamepad_is_supported") >= 0) GTEST_SKIP() << "registered by an earlier test";
  InitGamepadFunctions();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  EXPECT_EQ(qvtest::CallBuiltin("gamepad_is_supported").real(), 1);
  EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
}

// A virtual game controller; rumble requests are kept.
struct VirtualPad {
  // Static because the rumble callback is a lambda without captures and ignores its user pointer.
  // The values are therefore shared by all pads and outlive them.
  static inline Uint16 rumbleLeft = 0, rumbleRight = 0;
  int device = -1;
  SDL_Joystick* joystick = nullptr;

  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual Pad";
    desc.Rumble = [](void*, Uint16 l, Uint16 r) {
      rumbleLeft = l;
      rumbleRight = r;
      return 0;
    };
    device = SDL_JoystickAttachVirtualEx(&desc);
    if (device >= 0) joystick = SDL_JoystickOpen(device);
  }
  ~VirtualPad() { Detach(); }
  // Closes the handle before detaching the device, then resets both fields, so the destructor does
  // nothing more after an explicit call.
  void Detach() {
    if (joystick) SDL_JoystickClose(joystick);
    joystick = nullptr;
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    device = -1;
  }
  void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
  void Axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick, a, v); }
};

class VirtualGamepad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("gamepad_is_supported") < 0) InitGamepadFunctions();
  }
  // Clears error text left by an earlier test, which the message checks could otherwise match.
  void SetUp() override { Error_ResetState(); }
  static double Call(const char* name, std::vector<Val> args = {}) { return qvtest::CallBuiltin(name, std::move(args)).real(); }
  // Polls until pad 0 is connected (an empty slot is probed every fourth poll).
  static bool PollUntilConnected() {
    // Four polls are enough to include one probe of an empty slot, wherever in the cycle the loop
    // begins.
    for (int i = 0; i < 4; ++i) {
      Gamepad_Update();
      if (Call("gamepad_is_connected", {0}) == 1) return true;
    }
    return false;
  }
};

TEST_F(VirtualGamepad, ConnectReadDisconnect) {
  ASSERT_EQ(Call("gamepad_is_supported"), 1);
  // This is the number of slots, not of attached pads: it is 4 while slot 0 is still empty.
  EXPECT_EQ(Call("gamepad_get_device_count"), 4);
  EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
  EXPECT_EQ(Call("gamepad_button_count", {0}), 0);
  VirtualPad pad;
  ASSERT_GE(pad.device, 0) << SDL_GetError();
  // The inputs are set before the first poll, so the poll that connects the pad already sees them.
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);  // pushed down
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  ASSERT_TRUE(PollUntilConnected());
  EXPECT_EQ(qvtest::CallBuiltin("gamepad_get_description", {0}).text(), "Virtual Pad");
  EXPECT_EQ(Call("gamepad_button_count", {0}), 16);
  // Held at connection: pressed in that poll.
  EXPECT_EQ(Call("gamepad_button_check_pressed", {0, gp_face1}), 1);
  EXPECT_GT(Call("gamepad_axis_value", {0, gp_axislv}), 0.99);
  // A full trigger reads 255/256 = 0.99609375, slightly under 1.
  EXPECT_NEAR(Call("gamepad_button_value", {0, gp_shoulderlb}), 0.99609375, 1e-6);

  Call("gamepad_set_axis_deadzone", {0, 0.5});
  // -8192 / 32768 = -0.25, which is less than the 0.5 dead zone and so reads as exactly 0.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -8192);  // a quarter up: inside the dead zone
  Call("gamepad_set_vibration", {0, 0.5, 2});
  Gamepad_Update();
  EXPECT_EQ(Call("gamepad_button_check_pressed", {0, gp_face1}), 0);
  EXPECT_EQ(Call("gamepad_button_check", {0, gp_face1}), 1);
  EXPECT_EQ(Call("gamepad_axis_value", {0, gp_axislv}), 0);
  // 0.5 * 65535 = 32767.5 loses its fraction; the right motor's 2 is clamped to 1 and gives 65535.
  EXPECT_EQ(VirtualPad::rumbleLeft, 32767);
  EXPECT_EQ(VirtualPad::rumbleRight, 65535);
  pad.Button(SDL_CONTROLLER_BUTTON_A, false);
  Gamepad_Update();
  EXPECT_EQ(Call("gamepad_button_check_released", {0, gp_face1}), 1);

  // Held at disconnection: never reported released.
  pad.Button(SDL_CONTROLLER_BUTTON_B, true);
  Gamepad_Update();
  pad.Detach();
  Gamepad_Update();
  EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
  // 32770 is the constant after gp_face1, the B button held just above.
  EXPECT_EQ(Call("gamepad_button_check_released", {0, 32770}), 0);
  EXPECT_EQ(qvtest::CallBuiltin("gamepad_get_description", {0}).text(), "");
  EXPECT_EQ(Call("gamepad_get_axis_deadzone", {0}), 0.5);  // settings survive
}

TEST_F(VirtualGamepad, BadArgumentsAndDevices) {
  EXPECT_EQ(Call("gamepad_is_connected", {7}), 0);
  EXPECT_EQ(Call("gamepad_get_button_threshold", {-1}), 0);
  Call("gamepad_set_button_threshold", {0, 1.5});
  EXPECT_EQ(qvtest::LastErrorText().find("Button threshold is outside the accepted range") != std::string::npos, true);
  // The refused 1.5 left the earlier value in place.
  EXPECT_EQ(Call("gamepad_get_button_threshold", {0}), 0.5);
  // Slot 1 has no pad attached, but the range of the value is checked all the same.
  Call("gamepad_set_axis_deadzone", {1, -0.1});
  EXPECT_NE(qvtest::LastErrorText().find("Axis dead zone is outside the accepted range"), std::string::npos);
  Error_ResetState();
  EXPECT_EQ(Call("gamepad_button_check", {0}), 0);
  EXPECT_NE(qvtest::LastErrorText().find("Wrong number of arguments"), std::string::npos);
}

}  // namespace
