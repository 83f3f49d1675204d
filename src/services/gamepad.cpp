/*
 * Gives scripts access to game controllers through a table of built-ins backed by a fixed set of
 * CGamepad objects. Poll copies the platform's readings into the pads, and the built-ins fetch a
 * pad with Gamepad_Get and read the stored values. One GamepadState is shared by all of it,
 * reached through Started where the joystick back end is needed and through State where it must
 * not be started. InitGamepadFunctions has to run before a pad can be used, because it creates
 * them; Gamepad_Quit drops them. Gamepad_MapButton and Gamepad_MapAxis turn script constants into
 * raw indices before a pad sees them.
 */
#include "services/gamepad.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "platform/joystick.h"

namespace {

constexpr int32_t kPads = 4;
constexpr int32_t kButtons = 16;
constexpr int32_t kAxes = 4;
// Flags that share one integer with the raw index. kAxisBit selects the other kind of input: an
// axis read as a button, or a button read as an axis. So 0x3001 read as a button is the negative
// side of axis 1. kNegateBit is acted on only by AxisValue.
constexpr int32_t kAxisBit = 0x1000, kNegativeBit = 0x2000, kIgnoredBit = 0x4000, kNegateBit = 0x8000;

// InitGamepadFunctions resets every field here except pollingAllowed, so a setting made before
// initialisation still holds after it.
struct GamepadState {
  std::vector<std::unique_ptr<CGamepad>> pads;
  bool started = false;  // the back end was asked to start (supported says whether it did)
  bool supported = false;
  bool pollingAllowed = true;
  bool reportedMissing = false;
  int32_t probe = 0;  // round-robin slot probed this poll
};

GamepadState& State() {
  static GamepadState s;
  return s;
}

// Declared early because Started runs the first poll, while the body stands after the pad methods.
void Poll(GamepadState& s);

// The joystick back end starts, and the pads are first polled, when a pad is first needed
// rather than at registration: starting it costs more than the rest of a script's start-up.
// That first poll runs whatever the game data's feature word says, as it did at registration.
GamepadState& Started() {
  GamepadState& s = State();
  if (!s.started) {
    // Set before the outcome is known, so a back end that fails to start is not asked again on
    // each call.
    s.started = true;
    s.supported = platform::Joystick_EnsureStarted();
    if (s.supported) Poll(s);
  }
  return s;
}

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

void DescribePad(int32_t i, CGamepad* pad) {
  std::string name = platform::Pad_GetName(i);
  if (!name.empty()) pad->SetDescription(name.c_str());
}

// Turns one platform reading into the floats a pad stores. Slots 10 and 11 are overwritten by the
// triggers, so those lines must follow the loop; a trigger at 128 gives 0.5, just enough for the
// default threshold. A stick at 16384 also gives 0.5. Update copies as many values as the pad
// holds, so a pad must not be made larger than kButtons and kAxes.
void ReadPad(int32_t i, CGamepad* pad, const platform::PadState& st) {
  float buttons[kButtons];
  for (int bit = 0; bit < kButtons; ++bit) buttons[bit] = (st.buttons >> bit) & 1u ? 1.0f : 0.0f;
  buttons[10] = st.leftTrigger * (1.0f / 256.0f);
  buttons[11] = st.rightTrigger * (1.0f / 256.0f);
  float axes[kAxes] = {st.thumbLX / 32768.0f, st.thumbLY / 32768.0f, st.thumbRX / 32768.0f, st.thumbRY / 32768.0f};
  pad->Update(buttons, axes);
  // Sent with each reading, so a level set by a script takes effect at the next poll. SetVibration
  // keeps levels within 0..1, which makes the product fit 16 bits: 0.5 becomes 32767.
  platform::Pad_SetVibration(i, uint16_t(pad->vibrationLeft * 65535.0f), uint16_t(pad->vibrationRight * 65535.0f));
}

// ---- Built-ins ----

#define PAD_ROUTINE(name) void name(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args)

int32_t I(const ScriptValue* args, int i) { return qv::RoundToInt32(args[i].real); }

// Callers store their default result first, so a call with too few arguments reports the error and
// returns that default.
bool EnoughArguments(int argc, int needed) {
  if (argc >= needed) return true;
  Error_Display("Wrong number of arguments to function or script.", false);
  return false;
}

void ReportMissing() {
  GamepadState& s = Started();
  if (s.supported || s.reportedMissing) return;
  // Limits the message to one until InitGamepadFunctions clears the flag; scripts may run these
  // checks every step.
  s.reportedMissing = true;
  Error_Display("xinput1_3.dll not found. Gamepad support disabled", false);
}

PAD_ROUTINE(F_GamepadIsSupported) { SetReal(result, Started().supported); }
// Counts slots, not connected pads: 4 after initialisation, 0 after Gamepad_Quit. It uses State,
// so asking does not start the back end.
PAD_ROUTINE(F_GamepadGetDeviceCount) { SetReal(result, double(State().pads.size())); }

PAD_ROUTINE(F_GamepadIsConnected) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 1)) return;
  CGamepad* p = Gamepad_Get(I(args, 0));
  SetReal(result, p != nullptr && p->Connected());
}

PAD_ROUTINE(F_GamepadGetDescription) {
  // The result becomes a valid empty string before any early return, and that string is released
  // before the description replaces it.
  ScriptValue_Free(&result);
  result = ScriptValue_String("");
  if (!EnoughArguments(argc, 1)) return;
  CGamepad* p = Gamepad_Get(I(args, 0));
  if (p != nullptr && p->Connected()) {
    ScriptValue_Free(&result);
    result = ScriptValue_String(p->Description().c_str());
  }
}

PAD_ROUTINE(F_GamepadGetButtonThreshold) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 1)) return;
  if (CGamepad* p = Gamepad_Get(I(args, 0))) SetReal(result, p->threshold);
}

PAD_ROUTINE(F_GamepadSetButtonThreshold) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 2)) return;
  CGamepad* p = Gamepad_Get(I(args, 0));
  if (p == nullptr) return;
  double v = args[1].real;
  // A rejected value leaves the old threshold in place; 0 and 1 themselves are accepted.
  if (v < 0 || v > 1) Error_Display("Button threshold is outside the accepted range", false);
  else p->threshold = float(v);
}

PAD_ROUTINE(F_GamepadGetAxisDeadzone) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 1)) return;
  if (CGamepad* p = Gamepad_Get(I(args, 0))) SetReal(result, p->deadZone);
}

PAD_ROUTINE(F_GamepadSetAxisDeadzone) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 2)) return;
  CGamepad* p = Gamepad_Get(I(args, 0));
  if (p == nullptr) return;
  double v = args[1].real;
  // Affects only values that come from the axes, including an axis read as a button. Buttons and
  // triggers ignore it.
  if (v < 0 || v > 1) Error_Display("Axis dead zone is outside the accepted range", false);
  else p->deadZone = float(v);
}

PAD_ROUTINE(F_GamepadButtonCount) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 1)) return;
  CGamepad* p = Gamepad_Get(I(args, 0));
  if (p != nullptr && p->Connected()) SetReal(result, p->ButtonCount());
}

PAD_ROUTINE(F_GamepadAxisCount) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 1)) return;
  CGamepad* p = Gamepad_Get(I(args, 0));
  if (p != nullptr && p->Connected()) SetReal(result, p->AxisCount());
}

// The checking built-ins: report a missing back end once, then read the (disconnected) pad.
template <typename Read>
void CheckedButton(ScriptValue& result, int argc, ScriptValue* args, Read read) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 2)) return;
  ReportMissing();
  CGamepad* p = Gamepad_Get(I(args, 0));
  // A pad that is not connected is still read; its values were cleared, so they are 0.
  if (p != nullptr) SetReal(result, read(*p, I(args, 1)));
}

PAD_ROUTINE(F_GamepadButtonCheck) {
  CheckedButton(result, argc, args, [](const CGamepad& p, int32_t b) { return double(p.ButtonDown(Gamepad_MapButton(b))); });
}
PAD_ROUTINE(F_GamepadButtonCheckPressed) {
  CheckedButton(result, argc, args, [](const CGamepad& p, int32_t b) { return double(p.ButtonPressed(Gamepad_MapButton(b))); });
}
PAD_ROUTINE(F_GamepadButtonCheckReleased) {
  CheckedButton(result, argc, args, [](const CGamepad& p, int32_t b) { return double(p.ButtonReleased(Gamepad_MapButton(b))); });
}
PAD_ROUTINE(F_GamepadButtonValue) {
  CheckedButton(result, argc, args, [](const CGamepad& p, int32_t b) { return double(p.ButtonValue(Gamepad_MapButton(b))); });
}
PAD_ROUTINE(F_GamepadAxisValue) {
  CheckedButton(result, argc, args, [](const CGamepad& p, int32_t a) { return double(p.AxisValue(Gamepad_MapAxis(a))); });
}

PAD_ROUTINE(F_GamepadSetVibration) {
  SetReal(result, 0);
  if (!EnoughArguments(argc, 3)) return;
  ReportMissing();
  if (CGamepad* p = Gamepad_Get(I(args, 0))) p->SetVibration(float(args[1].real), float(args[2].real));
}

// The number in an entry equals the count its routine passes to EnoughArguments, or 0 where the
// routine reads no argument. Change both together.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kGamepadFunctions[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_GamepadButtonCheck, 2},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
};

}  // namespace

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
    : previous_(size_t(buttonCount)), current_(size_t(buttonCount)), axes_(size_t(axisCount)),
      previousAxes_(size_t(axisCount)) {
  if (Core_GeneralLog())
    Core_GeneralLog()->Output("GAMEPAD: %d axis values (last) at 0x%x\n", axisCount,
                         unsigned(reinterpret_cast<uintptr_t>(previousAxes_.data())));
}

void CGamepad::Clear() {
  std::fill(previous_.begin(), previous_.end(), 0.0f);
  std::fill(current_.begin(), current_.end(), 0.0f);
  std::fill(axes_.begin(), axes_.end(), 0.0f);
  std::fill(previousAxes_.begin(), previousAxes_.end(), 0.0f);
}

void CGamepad::SetConnected(bool connected) {
  // Poll calls this with every reading, so an unchanged state has to return before Clear, or the
  // previous values would be lost. After a real change both generations are 0: with a threshold
  // above 0, a button held when the pad drops out gives no release, while one already held when it
  // connects counts as pressed.
  if (connected == connected_) return;
  connected_ = connected;
  Clear();
}

void CGamepad::SetDescription(const char* text) {
  std::string t(text ? text : "");
  if (t.size() > 511) t.resize(511);
  if (t != description_) description_ = t;
}

// Gives the deflection towards one side as a positive number, or 0 inside the dead zone or on the
// other side. With a dead zone of 0.2 and axis 1 at -0.6, index 0x3001 gives 0.6 and 0x1001 gives
// 0. Unlike AxisValue, it does not rescale what lies beyond the dead zone. The caller picks
// current or previous values, which lets the edge tests compare the two.
float CGamepad::AxisAsButton(int32_t index, const std::vector<float>& values) const {
  int32_t a = index & ~(kAxisBit | kIgnoredBit);
  if (a & kNegativeBit) {
    a &= ~kNegativeBit;
    if (a < 0 || a >= AxisCount()) return 0;
    float v = values[size_t(a)];
    return v < -deadZone ? std::fabs(v) : 0;
  }
  if (a < 0 || a >= AxisCount()) return 0;
  float v = values[size_t(a)];
  return v > deadZone ? v : 0;
}

bool CGamepad::ButtonDown(int32_t index) const {
  if (index < 0) return false;
  if (index & kAxisBit) return AxisAsButton(index, axes_) >= threshold;
  return index < ButtonCount() && current_[size_t(index)] >= threshold;
}

// True when the last Update crossed the threshold upwards, such as 0.3 then 0.7 with a threshold
// of 0.5. It stays true until the next Update, however often it is asked.
bool CGamepad::ButtonPressed(int32_t index) const {
  if (index < 0) return false;
  if (index & kAxisBit) return AxisAsButton(index, axes_) >= threshold && threshold > AxisAsButton(index, previousAxes_);
  return index < ButtonCount() && current_[size_t(index)] >= threshold && threshold > previous_[size_t(index)];
}

// The downward crossing. A value equal to the threshold still counts as down, so 0.7 then 0.5 is
// no release at 0.5, but 0.7 then 0.4 is.
bool CGamepad::ButtonReleased(int32_t index) const {
  if (index < 0) return false;
  if (index & kAxisBit) return AxisAsButton(index, axes_) < threshold && threshold <= AxisAsButton(index, previousAxes_);
  return index < ButtonCount() && current_[size_t(index)] < threshold && threshold <= previous_[size_t(index)];
}

float CGamepad::ButtonValue(int32_t index) const {
  if (index < 0) return 0;
  if (index & kAxisBit) return AxisAsButton(index, axes_);
  return index < ButtonCount() ? current_[size_t(index)] : 0;
}

float CGamepad::AxisValue(int32_t index) const {
  if (index < 0) return 0;
  // Reads a button as an axis: 0x1003 gives button 3's value, with neither dead zone nor sign
  // applied.
  if (index & kAxisBit) {
    int32_t b = index & ~kAxisBit;
    return b < ButtonCount() ? current_[size_t(b)] : 0;
  }
  float sign = 1;
  // The flag must be cleared before the range check, which would otherwise reject the index.
  if (index & kNegateBit) {
    sign = -1;
    index &= ~kNegateBit;
  }
  if (index >= AxisCount()) return 0;
  float v = axes_[size_t(index)];
  // Rescales the rest of the range so that movement starts from 0 at the edge of the dead zone
  // instead of jumping. With a dead zone of 0.2, an input of 0.6 gives (0.6 - 0.2) / 0.8 = 0.5,
  // and 1 stays 1.
  if (deadZone > 0) {
    if (std::fabs(v) < deadZone) return 0;
    float m = (std::fabs(v) - deadZone) / (1 - deadZone);
    v = v >= 0 ? m : -m;
  }
  return v * sign;
}

// The lengths copied come from the pad, so the caller's arrays must hold at least ButtonCount and
// AxisCount floats. A second call with the same input makes both generations equal, which ends a
// press or release.
void CGamepad::Update(const float* buttons, const float* axes) {
  previous_ = current_;
  previousAxes_ = axes_;
  std::memcpy(current_.data(), buttons, current_.size() * sizeof(float));
  std::memcpy(axes_.data(), axes, axes_.size() * sizeof(float));
}

// Only stores the levels, which ReadPad sends. Clear leaves them alone, so they outlast a
// disconnection.
void CGamepad::SetVibration(float left, float right) {
  vibrationLeft = Clamp01(left);
  vibrationRight = Clamp01(right);
}

int32_t Gamepad_MapButton(int32_t value) {
  if (value < 0x8000) return value;
  // gp_face1 .. gp_padr, in constant order, and the bit of each in the pad's button word.
  static constexpr uint16_t kMask[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0, 0,
                                       0x0020, 0x0010, 0x0040, 0x0080, 0x0001, 0x0002, 0x0004, 0x0008};
  // 32769 gives i = 0, mask 0x1000 and so button 12; 32781 gives i = 12, mask 0x0001 and button 0.
  // Constants outside the table fall back to button 0.
  int32_t i = value - 32769;
  if (i < 0 || i >= 16) return 0;
  // The triggers have no bit in the button word. Their zero masks must be caught here, since the
  // search below needs a set bit to stop.
  if (i == 6) return 10;  // left trigger
  if (i == 7) return 11;  // right trigger
  int32_t bit = 0;
  while (((kMask[i] >> bit) & 1u) == 0) ++bit;
  return bit;
}

int32_t Gamepad_MapAxis(int32_t value) {
  if (value < 0x8000) return value;
  switch (value) {
    case 32785: return 0;
    // Axes 1 and 3 carry the negate flag, so a script sees the opposite sign of the stored value.
    case 32786: return kNegateBit | 1;
    case 32787: return 2;
    case 32788: return kNegateBit | 3;
    default: return 0;
  }
}

// The pad table keeps ownership; the pointer dies when InitGamepadFunctions or Gamepad_Quit clears
// the table.
CGamepad* Gamepad_Get(int32_t device) {
  GamepadState& s = Started();
  return device >= 0 && device < int32_t(s.pads.size()) ? s.pads[size_t(device)].get() : nullptr;
}

void InitGamepadFunctions() {
  Builtin_RegisterAll(kGamepadFunctions);
  GamepadState& s = State();
  // Clearing this makes the next Started call ask the back end again and run a first poll.
  s.started = false;
  s.supported = false;
  s.reportedMissing = false;
  s.probe = 0;
  s.pads.clear();
  for (int32_t i = 0; i < kPads; ++i) s.pads.push_back(std::make_unique<CGamepad>(kButtons, kAxes));
}

void Gamepad_SetPollingAllowed(bool allowed) { State().pollingAllowed = allowed; }

void Gamepad_Update() {
  GamepadState& s = Started();
  if (s.supported && s.pollingAllowed) Poll(s);
}

namespace {

void Poll(GamepadState& s) {
  // Advances before use, so after initialisation the slots are probed in the order 1, 2, 3, 0.
  s.probe = (s.probe + 1) % kPads;
  for (int32_t i = 0; i < int32_t(s.pads.size()); ++i) {
    CGamepad* pad = s.pads[size_t(i)].get();
    // Connected pads are read every step; each empty slot is probed every fourth.
    if (!pad->Connected() && i != s.probe) continue;
    platform::PadState st;
    if (!platform::Pad_GetState(i, &st)) {
      if (pad->Connected()) pad->SetDescription("");
      pad->SetConnected(false);
      continue;
    }
    // The name is fetched only on the change to connected, so the test has to come before
    // SetConnected.
    if (!pad->Connected()) DescribePad(i, pad);
    // Must come before ReadPad, because on a new connection it clears the values that ReadPad is
    // about to fill.
    pad->SetConnected(true);
    ReadPad(i, pad, st);
  }
}

}  // namespace

void Gamepad_Quit() {
  State().pads.clear();
  platform::Joystick_Shutdown();
}
