/*
 * Reads game devices through SDL in two views: two legacy joysticks addressed by device index, and
 * pad slots that hold game controllers. Both keep their open handles in one shared state, and
 * their queries start the SDL subsystems on first use. Each query first updates SDL and drops
 * handles whose device was unplugged, so hot-plugging needs no event handling here. Shutdown
 * closes the handles and clears the started flag, after which a later query can start afresh.
 */
#include "platform/joystick.h"

#include <SDL.h>

#include <array>

#include "platform/display.h"

namespace platform {
namespace {

struct JoystickState {
  bool started = false;
  std::array<SDL_GameController*, PAD_SLOTS> pads{};
  std::array<SDL_Joystick*, 2> legacy{};
};

JoystickState& State() {
  static JoystickState s;
  return s;
}

// Opens legacy joystick `index` (0 or 1) afresh when it went away.
SDL_Joystick* Legacy(int32_t index) {
  if (index < 0 || index > 1 || !Joystick_EnsureStarted()) return nullptr;
  SDL_JoystickUpdate();
  // A reference into the state, so that closing and reopening below update the stored handle.
  SDL_Joystick*& j = State().legacy[size_t(index)];
  if (j != nullptr && !SDL_JoystickGetAttached(j)) {
    SDL_JoystickClose(j);
    j = nullptr;
  }
  // The index counts the devices attached now, so a missing second joystick gives null and is
  // tried again on the next call.
  if (j == nullptr && index < SDL_NumJoysticks()) j = SDL_JoystickOpen(index);
  return j;
}

// Keeps the pad slots in step with the attached controllers: a slot keeps its controller while
// it stays attached; a new controller takes the lowest free slot.
void RefreshPads() {
  JoystickState& s = State();
  SDL_GameControllerUpdate();
  // Detached controllers are closed first, so their slots are free for the new ones found below.
  for (SDL_GameController*& c : s.pads) {
    if (c != nullptr && !SDL_GameControllerGetAttached(c)) {
      SDL_GameControllerClose(c);
      c = nullptr;
    }
  }
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Device indexes shift as devices come and go, so open controllers are recognised by instance
    // id, which stays the same while a device is attached.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    bool open = false;
    for (SDL_GameController* c : s.pads)
      if (c != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) open = true;
    if (open) continue;
    for (SDL_GameController*& c : s.pads) {
      if (c == nullptr) {
        // A failed open leaves the slot null, to be tried again at the next refresh. With no free
        // slot the controller is left unopened.
        c = SDL_GameControllerOpen(i);
        break;
      }
    }
  }
}

SDL_GameController* Pad(int32_t slot) {
  if (slot < 0 || slot >= PAD_SLOTS || !Joystick_EnsureStarted()) return nullptr;
  RefreshPads();
  return State().pads[size_t(slot)];
}

// SDL's Y axis grows downwards, and the pad state wants up positive. Negating -32768 gives 32768,
// which does not fit 16 bits, so it becomes 32767.
int16_t FlipY(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

}  // namespace

bool Joystick_EnsureStarted() {
  JoystickState& s = State();
  if (s.started) return true;
  Display_AvoidLaunchingSessionBus();
  // On failure the flag stays false, so the next query tries again.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
  s.started = true;
  return true;
}

bool Joystick_GetCaps(int32_t index, JoystickCaps* out) {
  SDL_Joystick* j = Legacy(index);
  if (j == nullptr) return false;
  const char* name = SDL_JoystickName(j);
  out->name = name ? name : "";
  out->axes = SDL_JoystickNumAxes(j);
  out->buttons = SDL_JoystickNumButtons(j);
  out->hats = SDL_JoystickNumHats(j);
  return true;
}

bool Joystick_GetPosition(int32_t index, JoystickPosition* out) {
  SDL_Joystick* j = Legacy(index);
  if (j == nullptr) return false;
  *out = JoystickPosition();
  int axes = SDL_JoystickNumAxes(j);
  // Shifts SDL's signed range to unsigned: -32768 becomes 0, a centred 0 becomes 32768 and 32767
  // becomes 65535.
  for (int a = 0; a < 6 && a < axes; ++a) out->axes[a] = uint32_t(int32_t(SDL_JoystickGetAxis(j, a)) + 32768);
  int buttons = SDL_JoystickNumButtons(j);
  for (int b = 0; b < 32 && b < buttons; ++b)
    if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
  if (SDL_JoystickNumHats(j) > 0) {
    // Directions in hundredths of a degree, clockwise from up. A centred hat matches no row, so
    // pov keeps its default.
    static constexpr struct {
      Uint8 hat;
      int32_t pov;
    } kHats[] = {{SDL_HAT_UP, 0},          {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
                 {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},  {SDL_HAT_LEFTDOWN, 22500},
                 {SDL_HAT_LEFT, 27000},    {SDL_HAT_LEFTUP, 31500}};
    Uint8 hat = SDL_JoystickGetHat(j, 0);
    for (const auto& h : kHats)
      if (h.hat == hat) out->pov = h.pov;
  }
  return true;
}

bool Pad_GetState(int32_t slot, PadState* out) {
  SDL_GameController* c = Pad(slot);
  if (c == nullptr) return false;
  // The position in this table is the bit number in the result: A, at position 12, sets 0x1000.
  // The two invalid entries keep bits 10 and 11 clear.
  static constexpr SDL_GameControllerButton kButtons[16] = {
      SDL_CONTROLLER_BUTTON_DPAD_UP,       SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
      SDL_CONTROLLER_BUTTON_DPAD_RIGHT,    SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
      SDL_CONTROLLER_BUTTON_LEFTSTICK,     SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
      SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,       SDL_CONTROLLER_BUTTON_INVALID,
      SDL_CONTROLLER_BUTTON_A,             SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
      SDL_CONTROLLER_BUTTON_Y,
  };
  *out = PadState();
  for (int bit = 0; bit < 16; ++bit)
    if (kButtons[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kButtons[bit]))
      out->buttons |= uint16_t(1u << bit);
  // Triggers run 0..32767; as bytes they keep their top bits.
  out->leftTrigger = uint8_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7);
  // Seven bits are dropped to fit a byte: 32767 gives 255 and 16384 gives 128.
  out->rightTrigger = uint8_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >> 7);
  out->thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  out->thumbLY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  out->thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  out->thumbRY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  return true;
}

std::string Pad_GetName(int32_t slot) {
  SDL_GameController* c = Pad(slot);
  const char* name = c ? SDL_GameControllerName(c) : nullptr;
  return name ? name : "";
}

void Pad_SetVibration(int32_t slot, uint16_t left, uint16_t right) {
  // Neither starts SDL nor refreshes the slots, so only a controller that an earlier pad query
  // opened can rumble.
  if (slot < 0 || slot >= PAD_SLOTS || !State().started) return;
  // The rumble stops by itself after 1000 milliseconds unless another call replaces it; zero
  // strengths stop it at once.
  if (SDL_GameController* c = State().pads[size_t(slot)]) SDL_GameControllerRumble(c, left, right, 1000);
}

void Joystick_Shutdown() {
  JoystickState& s = State();
  if (!s.started) return;
  for (SDL_GameController*& c : s.pads) {
    if (c != nullptr) SDL_GameControllerClose(c);
    c = nullptr;
  }
  for (SDL_Joystick*& j : s.legacy) {
    if (j != nullptr) SDL_JoystickClose(j);
    j = nullptr;
  }
  // Comes after the closes above, because the handles belong to the subsystems being shut down.
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  s.started = false;
}

}  // namespace platform
